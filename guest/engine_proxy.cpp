#include "guest/engine_proxy.h"

#include "guest/blocking_stream.h"
#include "guest/engine_client.h"
#include "guest/streams.h"
#include "shared/characters.h"
#include "shared/formatting.h"

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <regex>
#include <system_error>
#include <thread>

namespace qb::guest {

namespace http = boost::beast::http;
using boost::system::error_code;

namespace {

constexpr std::uint64_t headerLimit = std::uint64_t{1} << 20;
constexpr std::size_t readSize = std::size_t{64} * 1024;
constexpr std::uint64_t unlimited = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t interceptedBodyLimit = std::uint64_t{16} << 20;

// A body that the proxy only walks through: the parser finds where the message ends, and the
// bytes themselves pass on as they came.
struct DiscardBody {
    struct value_type {};
    class reader {
    public:
        template <bool isRequest, class Fields>
        reader(http::header<isRequest, Fields>&, value_type&)
        {
        }
        void init(const boost::optional<std::uint64_t>&, error_code& error) { error = {}; }
        template <class Buffers>
        std::size_t put(const Buffers& buffers, error_code& error)
        {
            error = {};
            return boost::asio::buffer_size(buffers);
        }
        void finish(error_code& error) { error = {}; }
    };
};

// The path that the engine routes `target` by: the path of an absolute-form target, without the
// query, percent-decoded, and without an API version ("/v1.45", "/v1.45.0").
std::string routedPath(std::string_view target)
{
    target = target.substr(0, target.find('?'));
    if (const auto scheme = target.find("://"); scheme != std::string_view::npos && target.find('/') == scheme + 1) {
        const auto path = target.find('/', scheme + 3);
        target = path == std::string_view::npos ? std::string_view("/") : target.substr(path);
    }
    std::string path;
    for (std::size_t i = 0; i < target.size(); ++i) {
        if (target[i] == '%' && i + 2 < target.size() && characters::hexValue(target[i + 1]) >= 0 &&
            characters::hexValue(target[i + 2]) >= 0) {
            path += static_cast<char>(characters::hexValue(target[i + 1]) * 16 + characters::hexValue(target[i + 2]));
            i += 2;
        } else {
            path += target[i];
        }
    }
    static const std::regex version(R"(/v[0-9.]+(/.*))");
    std::smatch match;
    if (std::regex_match(path, match, version))
        return match[1].str();
    return path;
}

// The network of "/networks/ID/connect", as the path names it.
std::string connectedNetwork(std::string_view target)
{
    const auto path = routedPath(target);
    return path.substr(10, path.size() - 10 - 8);
}

std::string answer(unsigned status, std::string_view message)
{
    const auto body = json::Value{{"message", message}}.dump();
    const char* reason = status == 400   ? " Bad Request"
                         : status == 413 ? " Payload Too Large"
                         : status == 503 ? " Service Unavailable"
                                         : " Internal Server Error";
    return "HTTP/1.1 " + std::to_string(status) + reason +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// `text`, an answer of the proxy's own, as the last on its connection.
std::string closing(std::string text)
{
    text.insert(text.find("\r\n") + 2, "Connection: close\r\n");
    return text;
}

// Ends a connection whose answer is out but whose request may not be read: a socket closed with
// unread bytes resets the connection, which fails a client still sending its request and may lose
// the answer on the way. So the stream ends after the answer, and what the client still sends is
// read and dropped until it closes its side, for a short while at most.
void closeAfterAnswer(int fd)
{
    (void)::shutdown(fd, SHUT_WR);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    char buffer[16384];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return;
        pollfd ready{fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            return;
        const auto got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return;
    }
}

const json::Value* member(const json::Value& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

json::Value* member(json::Value& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// "SOURCE:TARGET[:OPTIONS]" with an absolute source; a volume's name is no host path.
std::optional<BindRequirement> bindOfSpec(const std::string& spec)
{
    if (!spec.starts_with('/'))
        return std::nullopt;
    const auto first = spec.find(':');
    if (first == std::string::npos)
        return std::nullopt;
    const auto second = spec.find(':', first + 1);
    bool readOnly = false;
    if (second != std::string::npos) {
        const auto options = "," + spec.substr(second + 1) + ",";
        readOnly = options.find(",ro,") != std::string::npos;
    }
    return BindRequirement{.source = spec.substr(0, first), .readOnly = readOnly};
}

std::optional<std::string> pointedAt(const std::string& source, const std::vector<ShareMount>& mounts)
{
    const ShareMount* best = nullptr;
    for (const auto& share : mounts) {
        const bool inside =
            source == share.path || (source.starts_with(share.path) && source[share.path.size()] == '/');
        if (inside && (best == nullptr || share.path.size() > best->path.size()))
            best = &share;
    }
    if (best == nullptr || best->mount == best->path)
        return std::nullopt;
    return best->mount + source.substr(best->path.size());
}

// One queued answer of the engine's direction, in the order of the requests.
struct Pending {
    enum class Kind {
        engine,  // the engine answers this request
        local,   // the proxy answers it: `text`
        interim, // "100 Continue" from the proxy, before the request's real answer
        raw,     // from here on the requests are not HTTP: bytes pass as they are
    } kind = Kind::engine;
    bool head = false;
    std::string text;
};

enum class HeaderRead { complete, cleanEnd, broken };

} // namespace

struct EngineProxy::Decision {
    std::optional<std::string> localAnswer;
};

// One stream from the host and its connection to the engine: requests flow on the caller's
// thread, answers on a thread of their own, so that an answer that comes before its request has
// been sent whole still gets through.
class ProxyConnection {
public:
    ProxyConnection(const EngineProxy& proxy, int client, int engine) : proxy_(proxy), client_(client), engine_(engine)
    {
        int pipe[2];
        if (::pipe2(pipe, O_CLOEXEC | O_NONBLOCK) != 0)
            throw std::system_error(errno, std::generic_category(), "pipe2");
        wake_[0] = UniqueFd(pipe[0]);
        wake_[1] = UniqueFd(pipe[1]);
    }

    void run()
    {
        std::thread answers([this] { answerAll(); });
        requestAll();
        answers.join();
    }

private:
    template <class Parser>
    HeaderRead readHeader(int from, boost::beast::flat_buffer& buffer, Parser& parser, std::size_t& headerSize)
    {
        BlockingStream stream(from);
        for (;;) {
            if (buffer.size() > 0) {
                error_code error;
                headerSize = parser.put(buffer.data(), error);
                if (!error && parser.is_header_done())
                    return HeaderRead::complete;
                if (error && error != http::error::need_more)
                    return HeaderRead::broken;
            }
            error_code error;
            const auto got = stream.read_some(buffer.prepare(readSize), error);
            if (error)
                return buffer.size() == 0 && error == boost::asio::error::eof ? HeaderRead::cleanEnd
                                                                              : HeaderRead::broken;
            buffer.commit(got);
        }
    }

    // Passes the body that `parser` walks through from `from` to `to`, as it came. False when the
    // bytes are not HTTP or a side failed.
    template <class Parser>
    bool passBody(int from, int to, boost::beast::flat_buffer& buffer, Parser& parser)
    {
        BlockingStream stream(from);
        parser.eager(true);
        std::size_t ahead = 0; // bytes at the buffer's front that passed before the parser took them
        while (!parser.is_done()) {
            if (buffer.size() > 0) {
                error_code error;
                const auto used = parser.put(buffer.data(), error);
                const auto* bytes = static_cast<const char*>(buffer.data().data());
                if (used > ahead && !sendAll(to, {bytes + ahead, used - ahead}))
                    return false;
                ahead = ahead > used ? ahead - used : 0;
                buffer.consume(used);
                if (error && error != http::error::need_more)
                    return false;
                if (!error && used > 0)
                    continue;
                // What is left is an unfinished piece of this message, such as a chunk's closing
                // line break that the parser takes only with the next chunk's size. It passes now,
                // so that a reader who waits for it is not one chunk behind.
                if (!parser.is_done() && buffer.size() > ahead) {
                    if (!sendAll(to, {static_cast<const char*>(buffer.data().data()) + ahead, buffer.size() - ahead}))
                        return false;
                    ahead = buffer.size();
                }
            }
            error_code error;
            const auto got = stream.read_some(buffer.prepare(readSize), error);
            if (error)
                return false;
            buffer.commit(got);
        }
        return true;
    }

    bool passHeader(int to, boost::beast::flat_buffer& buffer, std::size_t size)
    {
        const bool sent = sendAll(to, {static_cast<const char*>(buffer.data().data()), size});
        buffer.consume(size);
        return sent;
    }

    // From here on bytes pass as they are, until `from` ends.
    static void passTheRest(int from, int to, boost::beast::flat_buffer& buffer)
    {
        if (buffer.size() > 0 && !sendAll(to, {static_cast<const char*>(buffer.data().data()), buffer.size()})) {
            (void)::shutdown(from, SHUT_RDWR);
            (void)::shutdown(to, SHUT_RDWR);
            return;
        }
        buffer.consume(buffer.size());
        (void)copyUntilEnd(from, to);
    }

    void push(Pending pending)
    {
        std::scoped_lock lock(mutex_);
        if (pending.kind == Pending::Kind::engine || pending.kind == Pending::Kind::local)
            ++asked_;
        queue_.push_back(std::move(pending));
        changed_.notify_all();
        wake();
    }

    // Waits until the engine's answer to the last request has begun: whether the connection
    // stays HTTP. False when it does not (upgraded, hijacked, or the engine's side ended).
    bool staysHttp()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return answered_ >= asked_ || answersEnded_; });
        return !raw_ && !answersEnded_;
    }

    void requestAll()
    {
        boost::beast::flat_buffer buffer;
        for (;;) {
            http::request_parser<DiscardBody> parser;
            parser.header_limit(headerLimit);
            parser.body_limit(unlimited);
            std::size_t headerSize = 0;
            const auto read = readHeader(client_, buffer, parser, headerSize);
            if (read == HeaderRead::cleanEnd) {
                (void)::shutdown(engine_, SHUT_WR); // the host's half-close, at a message boundary
                endRequests();
                return;
            }
            if (read == HeaderRead::broken) {
                // A request the proxy cannot read might still be one the engine reads, past the
                // checks above: it is refused, and the connection ends after the answers before it.
                push({.kind = Pending::Kind::local,
                      .head = false,
                      .text = closing(answer(400, "The request is malformed."))});
                (void)::shutdown(engine_, SHUT_WR);
                endRequests();
                return;
            }
            const auto& head = parser.get();
            const std::string_view target(head.target().data(), head.target().size());
            const auto intercept = classify({head.method_string().data(), head.method_string().size()}, target);
            bool passed = false;
            if (intercept == Intercept::none) {
                push({.kind = Pending::Kind::engine, .head = head.method() == http::verb::head, .text = {}});
                passed = passHeader(engine_, buffer, headerSize) && passBody(client_, engine_, buffer, parser);
            } else if (!handle(intercept, parser, buffer, headerSize)) {
                // What is left of the request cannot reach the engine whole, or the client wants
                // the connection closed after the proxy's own answer: the connection ends once the
                // answers before it (and that answer) are out.
                (void)::shutdown(engine_, SHUT_WR);
                endRequests();
                return;
            } else {
                passed = true;
            }
            if (!passed || !staysHttp())
                break;
        }
        push({.kind = Pending::Kind::raw, .head = false, .text = {}});
        passTheRest(client_, engine_, buffer);
        endRequests();
    }

    bool handle(Intercept intercept, http::request_parser<DiscardBody>& walked, boost::beast::flat_buffer& buffer,
                std::size_t headerSize)
    {
        http::request_parser<http::string_body> parser(std::move(walked));
        parser.body_limit(interceptedBodyLimit);
        buffer.consume(headerSize);
        auto& request = parser.get();
        if (boost::beast::iequals(request[http::field::expect], "100-continue")) {
            push({.kind = Pending::Kind::interim, .head = false, .text = "HTTP/1.1 100 Continue\r\n\r\n"});
            request.erase(http::field::expect);
        }
        BlockingStream client(client_);
        error_code error;
        // The limit was lifted while the header was read: a length above it is checked here.
        const auto length = parser.content_length();
        if (length && *length > interceptedBodyLimit)
            error = http::error::body_limit;
        else
            http::read(client, buffer, parser, error);
        if (error == http::error::body_limit)
            push({.kind = Pending::Kind::local, .head = false, .text = answer(413, "The request is too large.")});
        if (error)
            return false;
        const std::string target(request.target().data(), request.target().size());
        auto decision = proxy_.decide(intercept, target, request.body());
        if (decision.localAnswer) {
            // A client that asked for the connection to close reads the answer until its end, as
            // the engine would have given it.
            const bool last = !request.keep_alive();
            auto text = std::move(*decision.localAnswer);
            push({.kind = Pending::Kind::local, .head = false, .text = last ? closing(std::move(text)) : text});
            return !last;
        }
        push({.kind = Pending::Kind::engine, .head = false, .text = {}});
        request.erase(http::field::transfer_encoding);
        request.prepare_payload();
        BlockingStream engine(engine_);
        http::write(engine, request, error);
        return !error;
    }

    void endRequests()
    {
        std::scoped_lock lock(mutex_);
        requestsEnded_ = true;
        changed_.notify_all();
        wake();
    }

    // The next queued answer. Meanwhile the engine is watched too: when it ends an idle
    // connection (or sends what no request asked for), nothing is returned and `idleEnd` says
    // whether it ended.
    std::optional<Pending> next(boost::beast::flat_buffer& buffer, bool& idleEnd)
    {
        for (;;) {
            {
                std::scoped_lock lock(mutex_);
                if (!queue_.empty()) {
                    auto pending = std::move(queue_.front());
                    queue_.pop_front();
                    return pending;
                }
                if (requestsEnded_)
                    return std::nullopt;
            }
            std::array<pollfd, 2> ready{pollfd{engine_, POLLIN, 0}, pollfd{wake_[0].get(), POLLIN, 0}};
            if (::poll(ready.data(), ready.size(), -1) < 0 && errno != EINTR)
                return std::nullopt;
            if (ready[1].revents != 0) {
                char drained[64];
                while (::read(wake_[0].get(), drained, sizeof drained) > 0) {
                }
                continue;
            }
            if (ready[0].revents == 0)
                continue;
            {
                std::scoped_lock lock(mutex_);
                if (!queue_.empty())
                    continue; // it is the answer to a request that has just come
            }
            error_code error;
            const auto got = BlockingStream(engine_).read_some(buffer.prepare(readSize), error);
            buffer.commit(got);
            idleEnd = error == boost::asio::error::eof;
            return std::nullopt;
        }
    }

    void wake()
    {
        const char byte = 0;
        (void)::write(wake_[1].get(), &byte, 1); // a full pipe wakes the reader just as well
    }

    void answered(bool raw)
    {
        std::scoped_lock lock(mutex_);
        ++answered_;
        raw_ = raw_ || raw;
        changed_.notify_all();
    }

    void endAnswers()
    {
        std::scoped_lock lock(mutex_);
        answersEnded_ = true;
        changed_.notify_all();
    }

    void answerAll()
    {
        boost::beast::flat_buffer buffer;
        bool idleEnd = false;
        while (auto pending = next(buffer, idleEnd)) {
            if (pending->kind == Pending::Kind::raw)
                break;
            if (pending->kind != Pending::Kind::engine) {
                if (!sendAll(client_, pending->text))
                    break;
                if (pending->kind == Pending::Kind::local)
                    answered(false);
                continue;
            }
            if (!answerOne(buffer, pending->head)) {
                endAnswers();
                return;
            }
        }
        if (idleEnd) { // the engine closed a connection that waited for a request
            endAnswers();
            (void)::shutdown(client_, SHUT_WR);
            return;
        }
        // Bytes pass as they are from here on, in both directions.
        endAnswers();
        passTheRest(engine_, client_, buffer);
    }

    // Passes the engine's answer to one request. False when the connection stops being HTTP.
    bool answerOne(boost::beast::flat_buffer& buffer, bool head)
    {
        for (;;) {
            http::response_parser<DiscardBody> parser;
            parser.header_limit(headerLimit);
            parser.body_limit(unlimited);
            parser.skip(head);
            std::size_t headerSize = 0;
            const auto read = readHeader(engine_, buffer, parser, headerSize);
            if (read == HeaderRead::cleanEnd) {
                endAnswers();
                (void)::shutdown(client_, SHUT_WR);
                return false;
            }
            if (read == HeaderRead::broken) { // not HTTP: the requests pass as they are too
                answered(true);
                passTheRest(engine_, client_, buffer);
                return false;
            }
            const auto status = parser.get().result_int();
            if (status / 100 == 1 && status != 101) { // "100 Continue" and the like: the answer follows
                if (!passHeader(client_, buffer, headerSize))
                    return false;
                continue;
            }
            // Upgraded, or an answer that lasts as long as the connection (a hijacked attach).
            if (status == 101 || parser.need_eof()) {
                answered(true);
                if (passHeader(client_, buffer, headerSize))
                    passTheRest(engine_, client_, buffer);
                return false;
            }
            if (!passHeader(client_, buffer, headerSize)) {
                (void)::shutdown(engine_, SHUT_RDWR);
                (void)::shutdown(client_, SHUT_RDWR);
                return false;
            }
            // The connection stays HTTP: the next request, or the client's end, is read while the
            // body passes. So the engine sees a client leave a stream that waits for news (events,
            // followed logs, a wait) and ends it, as it would without the proxy.
            answered(false);
            if (!passBody(engine_, client_, buffer, parser)) {
                (void)::shutdown(engine_, SHUT_RDWR);
                (void)::shutdown(client_, SHUT_RDWR);
                return false;
            }
            return true;
        }
    }

    const EngineProxy& proxy_;
    int client_;
    int engine_;
    std::array<UniqueFd, 2> wake_; // a byte in it: the queue or the requests changed
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Pending> queue_;
    std::size_t asked_ = 0;
    std::size_t answered_ = 0;
    bool raw_ = false;
    bool requestsEnded_ = false;
    bool answersEnded_ = false;
};

Intercept classify(std::string_view method, std::string_view target)
{
    if (method != "POST")
        return Intercept::none;
    const auto path = routedPath(target);
    if (path == "/containers/create")
        return Intercept::createContainer;
    if (path == "/networks/create")
        return Intercept::createNetwork;
    static const std::regex connect(R"(/networks/[^/]+/connect)");
    if (std::regex_match(path.begin(), path.end(), connect))
        return Intercept::connectNetwork;
    return Intercept::none;
}

std::vector<BindRequirement> bindsOf(const json::Value& create)
{
    std::vector<BindRequirement> binds;
    const auto* hostConfig = member(create, "HostConfig");
    if (hostConfig == nullptr)
        return binds;
    if (const auto* specs = member(*hostConfig, "Binds"); specs != nullptr && specs->is_array())
        for (const auto& spec : *specs)
            if (spec.is_string())
                if (auto bind = bindOfSpec(spec.get<std::string>()))
                    binds.push_back(std::move(*bind));
    if (const auto* mounts = member(*hostConfig, "Mounts"); mounts != nullptr && mounts->is_array())
        for (const auto& mount : *mounts) {
            const auto* type = member(mount, "Type");
            const auto* source = member(mount, "Source");
            if (type == nullptr || *type != "bind" || source == nullptr || !source->is_string() ||
                !source->get<std::string>().starts_with('/'))
                continue;
            const auto* readOnly = member(mount, "ReadOnly");
            binds.push_back({.source = source->get<std::string>(),
                             .readOnly = readOnly != nullptr && readOnly->is_boolean() && readOnly->get<bool>()});
        }
    return binds;
}

std::vector<std::string> networksOf(const json::Value& create)
{
    std::vector<std::string> networks;
    const auto* hostConfig = member(create, "HostConfig");
    if (const auto* mode = hostConfig != nullptr ? member(*hostConfig, "NetworkMode") : nullptr;
        mode != nullptr && mode->is_string()) {
        const auto name = mode->get<std::string>();
        const bool own = name.empty() || name == "default" || name == "bridge" || name == "host" || name == "none" ||
                         name.starts_with("container:");
        if (!own)
            networks.push_back(name);
    }
    const auto* config = member(create, "NetworkingConfig");
    if (const auto* endpoints = config != nullptr ? member(*config, "EndpointsConfig") : nullptr;
        endpoints != nullptr && endpoints->is_object())
        for (const auto& [name, endpoint] : endpoints->items())
            if (std::find(networks.begin(), networks.end(), name) == networks.end())
                networks.push_back(name);
    return networks;
}

bool rewriteCreate(json::Value& create, const std::vector<ShareMount>& mounts, bool ipv6)
{
    bool changed = false;
    if (auto* hostConfig = member(create, "HostConfig")) {
        if (auto* specs = member(*hostConfig, "Binds"); specs != nullptr && specs->is_array())
            for (auto& spec : *specs) {
                if (!spec.is_string())
                    continue;
                const auto text = spec.get<std::string>();
                const auto bind = bindOfSpec(text);
                if (!bind)
                    continue;
                if (const auto mount = pointedAt(bind->source, mounts)) {
                    spec = *mount + text.substr(bind->source.size());
                    changed = true;
                }
            }
        if (auto* list = member(*hostConfig, "Mounts"); list != nullptr && list->is_array())
            for (auto& mount : *list) {
                auto* type = member(mount, "Type");
                auto* source = member(mount, "Source");
                if (type == nullptr || *type != "bind" || source == nullptr || !source->is_string())
                    continue;
                if (const auto pointed = pointedAt(source->get<std::string>(), mounts)) {
                    *source = *pointed;
                    changed = true;
                }
            }
    }
    if (ipv6 && create.is_object()) {
        auto& labels = create["Labels"];
        if (labels.is_null())
            labels = json::Value::object();
        if (labels.is_object() && !labels.contains(ipv6Label)) {
            labels[ipv6Label] = "enabled";
            changed = true;
        }
    }
    return changed;
}

void EngineProxy::serve(UniqueFd client) const
{
    const auto engine = connectUnix(services_.engineSocket);
    if (!engine) {
        // An engine that will not come back says why; one that is starting lets the stream end,
        // as when nothing listens, and the client tries again.
        if (const auto failure = services_.engineFailure ? services_.engineFailure() : std::nullopt) {
            if (sendAll(client.get(), closing(answer(503, *failure))))
                closeAfterAnswer(client.get());
        }
        return;
    }
    ProxyConnection(*this, client.get(), engine.get()).run();
}

std::string EngineProxy::driverOf(const std::string& network) const
{
    try {
        const auto found = askEngine(services_.engineSocket, "GET", "/networks/" + network);
        if (found.status != 200)
            return {};
        const auto document = json::tryParse(found.body);
        const auto* driver = document ? member(*document, "Driver") : nullptr;
        return driver != nullptr && driver->is_string() ? driver->get<std::string>() : std::string();
    } catch (const std::exception&) {
        return {}; // the engine answers the request itself
    }
}

bool EngineProxy::usesMacvlan(Intercept intercept, std::string_view target, const json::Value& body) const
{
    switch (intercept) {
    case Intercept::createNetwork: {
        const auto* driver = member(body, "Driver");
        return driver != nullptr && *driver == "macvlan";
    }
    case Intercept::connectNetwork:
        return driverOf(pathSegment(connectedNetwork(target))) == "macvlan";
    case Intercept::createContainer:
        for (const auto& network : networksOf(body))
            if (driverOf(pathSegment(network)) == "macvlan")
                return true;
        return false;
    case Intercept::none:
        break;
    }
    return false;
}

EngineProxy::Decision EngineProxy::decide(Intercept intercept, std::string_view target, std::string& body) const
{
    auto document = json::tryParse(body);
    if (!document || !document->is_object())
        return {}; // the engine says what is wrong with it
    if (!services_.bridged() && usesMacvlan(intercept, target, *document)) {
        // The host offers the bridge; its answer changes nothing here. One request at a time:
        // the host asks its user once anyway, and a refusal need not wait for the host's answer.
        if (!askingForBridge_->exchange(true))
            std::thread([askHost = services_.askHost, asking = askingForBridge_] {
                (void)askHost(TerminalMountRequest{.binds = {}, .requireBridge = true});
                *asking = false;
            }).detach();
        return {.localAnswer = answer(400, macvlanRefusal)};
    }
    if (intercept != Intercept::createContainer)
        return {};
    if (const auto binds = bindsOf(*document); !binds.empty()) {
        const auto reply = services_.askHost(TerminalMountRequest{.binds = binds});
        if (reply && !reply->success)
            return {.localAnswer = answer(500, reply->error.value_or("The host could not share the bound folders."))};
    }
    if (rewriteCreate(*document, services_.shareMounts(), services_.ipv6()))
        body = document->dump();
    return {};
}

} // namespace qb::guest
