/*
 * Drives an HTTP proxy that stands between a Docker client and the engine's unix socket, together
 * with the exchange by which it asks the host for folders or a bridge. The first tests call the
 * routing and JSON helpers directly. The fixture tests then write raw HTTP to a socket, with
 * `serve` running on another thread, and compare the returned bytes with what the fake engine and
 * the recorded host saw. The answer handler and the host's record sit behind mutexes, and the
 * client socket must close before the serving thread is joined. The last tests run a proxy without
 * an engine, then the host exchange over a bare socket and over the channel.
 */
#include "channel/host_channel.h"
#include "channel/wire.h"
#include "guest/engine_proxy.h"
#include "guest/host_binds.h"

#include "tests/channel/stream_io.h"
#include "tests/guest/fake_engine.h"
#include "tests/support/temporary_folder.h"
#include <boost/asio/post.hpp>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <future>
#include <sstream>
#include <thread>

namespace qb::guest {
namespace {

using test::FakeEngine;

TEST(EngineProxy, KnowsTheRequestsItLooksInto)
{
    const struct {
        std::string method, target;
        Intercept intercept;
    } cases[] = {
        {"POST", "/containers/create", Intercept::createContainer},
        {"POST", "/v1.45/containers/create?name=web", Intercept::createContainer},
        {"POST", "/networks/create", Intercept::createNetwork},
        {"POST", "/v1.41/networks/lan/connect", Intercept::connectNetwork},
        {"GET", "/containers/create", Intercept::none},
        {"POST", "/containers/web/start", Intercept::none},
        {"POST", "/networks/lan/disconnect", Intercept::none},
        {"POST", "/networks/a/b/connect", Intercept::none},
        {"POST", "/x/containers/create", Intercept::none},
        // Forms the engine routes as the plain ones.
        {"POST", "/v1/containers/create", Intercept::createContainer},
        {"POST", "/v1.45.0/networks/create", Intercept::createNetwork},
        {"POST", "http://docker/v1.45/containers/create?name=web", Intercept::createContainer},
        {"POST", "http://docker", Intercept::none},
        {"POST", "/containers/%63reate", Intercept::createContainer},
        {"POST", "/networks/l%2Fan/connect", Intercept::none},
        {"POST", "/networks/l%61n/connect%", Intercept::none},
    };
    for (const auto& c : cases)
        EXPECT_EQ(classify(c.method, c.target), c.intercept) << c.method << " " << c.target;
}

TEST(EngineProxy, FindsTheHostBindsAndNetworksOfACreation)
{
    // The input mixes entries that need the host with ones that must be skipped without an error:
    // `cache:/cache` and the `volume` mount name volumes, `relative` is no absolute path, and `7`
    // is not a string at all.
    const auto create = json::parse(R"({
        "HostConfig": {
            "Binds": ["/home/ann/site:/www:ro,z", "cache:/cache", "/srv/db:/db", "/tmp/x:/x:rw", 7],
            "Mounts": [{"Type": "bind", "Source": "/home/ann/conf", "Target": "/conf", "ReadOnly": true},
                       {"Type": "volume", "Source": "data", "Target": "/data"},
                       {"Type": "bind", "Source": "relative", "Target": "/r"}],
            "NetworkMode": "lan"
        },
        "NetworkingConfig": {"EndpointsConfig": {"lan": {}, "backend": {}}}
    })");
    // The second value says whether read-only access is enough. It is true for `ro,z`, where `ro`
    // is one option among several, and for `"ReadOnly": true`; it is false for `rw` and when no
    // option is given. `Binds` come first, then `Mounts`.
    const std::vector<BindRequirement> binds{
        {"/home/ann/site", true}, {"/srv/db", false}, {"/tmp/x", false}, {"/home/ann/conf", true}};
    EXPECT_EQ(bindsOf(create), binds);
    // `lan` stands both in `NetworkMode` and in `EndpointsConfig`, yet it is expected once, so a
    // network is not looked up twice for one creation.
    EXPECT_EQ(networksOf(create), (std::vector<std::string>{"lan", "backend"}));
    // These modes are the engine's own or borrow another container's network, so none of them
    // names a network whose driver would need a look-up. The empty string counts as no choice.
    for (const char* own : {"default", "bridge", "host", "none", "container:web", ""})
        EXPECT_TRUE(networksOf({{"HostConfig", {{"NetworkMode", own}}}}).empty()) << own;
    // A client may send `null` for a section or a body that is no object. Both must give an empty
    // list rather than an exception, since these functions run on whatever JSON the client sent.
    EXPECT_TRUE(bindsOf(json::parse(R"({"HostConfig": null})")).empty());
    EXPECT_TRUE(bindsOf(json::parse("[]")).empty());
}

TEST(EngineProxy, PointsBindsAtTheShareMountsAndLabelsForIPv6)
{
    // Each pair is the folder as the client names it and the place where it is mounted. The second
    // lies inside the first, to show that the deeper mount decides, and the third maps to itself,
    // so its paths stay as they are.
    const std::vector<ShareMount> mounts{
        {"/root/proj", "/macos/root/proj"}, {"/root/proj/deep", "/macos/root/proj/deep"}, {"/home/ann", "/home/ann"}};
    auto create = json::parse(R"({
        "HostConfig": {
            "Binds": ["/root/proj/src:/src:ro", "/root/project:/p", "/root/proj/deep/x:/x", "/home/ann/a:/a"],
            "Mounts": [{"Type": "bind", "Source": "/root/proj", "Target": "/t"}]
        },
        "Labels": {"keep": "1"}
    })");
    // `/root/proj/deep/x` becomes `/macos/root/proj/deep/x`. `/root/project` shares its leading
    // characters with `/root/proj` but is a different folder, so a match has to end at a path
    // separator or at the end of the path. The options after the source, such as `:/src:ro`, are
    // kept.
    EXPECT_TRUE(rewriteCreate(create, mounts, true));
    EXPECT_EQ(create["HostConfig"]["Binds"],
              json::parse(R"(["/macos/root/proj/src:/src:ro", "/root/project:/p", "/macos/root/proj/deep/x:/x",
                              "/home/ann/a:/a"])"));
    EXPECT_EQ(create["HostConfig"]["Mounts"][0]["Source"], "/macos/root/proj");
    EXPECT_EQ(create["Labels"], json::parse(R"({"keep": "1", "com.quillbarrow.ipv6": "enabled"})"));

    // The return value tells whether the JSON was changed. Here the label is already set and there
    // are no binds, so the result is false even though IPv6 is on.
    auto labelled = json::parse(R"({"Labels": {"com.quillbarrow.ipv6": "disabled"}})");
    EXPECT_FALSE(rewriteCreate(labelled, mounts, true)) << "the client's own label stays";
    // `Labels` may be `null` instead of missing. It has to be replaced by an object before the
    // label can be added.
    auto bare = json::parse(R"({"Image": "x", "Labels": null})");
    EXPECT_TRUE(rewriteCreate(bare, {}, true));
    EXPECT_EQ(bare["Labels"], json::parse(R"({"com.quillbarrow.ipv6": "enabled"})"));
    // With IPv6 off and a mount that maps to the same path, there is nothing to change, so a
    // rewrite that gives the same text must not be reported as one.
    auto plain = json::parse(R"({"HostConfig": {"Binds": ["/home/ann/a:/a"]}})");
    EXPECT_FALSE(rewriteCreate(plain, mounts, false));
}

// The proxy on one end of a socket pair, the engine a fake, the host a recorder.
class ProxyTest : public testing::Test {
protected:
    ProxyTest()
    {
        // `pair[0]` stays with the test as the client's end and `pair[1]` moves into the serving
        // thread, which closes it when `serve` is done. The thread starts in the constructor's
        // body, after all members are built, because it uses `proxy_` at once.
        int pair[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        client_ = UniqueFd(pair[0]);
        served_ = std::thread([this, proxied = UniqueFd(pair[1])]() mutable { proxy_.serve(std::move(proxied)); });
    }
    ~ProxyTest() override
    {
        // Closing the client's end is what lets `serve` finish, so it must come before the join,
        // which would otherwise wait forever. Both happen here, before any member that the thread
        // uses is destroyed.
        client_.reset();
        served_.join();
    }

    int client() const { return client_.get(); }

    // One answer of the proxy: its head and body, read by length.
    std::string receiveAnswer()
    {
        // Reads one byte at a time so that nothing after this answer is taken from the socket;
        // several tests go on to read what follows it. If the connection ends early, the part
        // received so far is returned and the caller's comparison fails.
        std::string got;
        char byte = 0;
        while (got.find("\r\n\r\n") == std::string::npos && ::recv(client(), &byte, 1, 0) == 1)
            got += byte;
        // Without a `Content-Length` only the head is returned, as for a `100 Continue`. The
        // offset 16 is the length of `Content-Length: ` with its space. An answer to HEAD must not
        // be read this way, because its length announces a body that never comes.
        const auto length = got.find("Content-Length: ");
        std::size_t size = length == std::string::npos ? 0 : std::stoul(got.substr(length + 16));
        while (size-- > 0 && ::recv(client(), &byte, 1, 0) == 1)
            got += byte;
        return got;
    }

    static std::string post(const std::string& target, const std::string& body)
    {
        return "POST " + target + " HTTP/1.1\r\nHost: docker\r\nContent-Type: application/json\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n\r\n" + body;
    }

    test::TemporaryFolder folder_;
    std::mutex answer_mutex_;
    // The handler returns the bytes to send, or `std::nullopt` when it has written to the
    // descriptor itself. This default repeats the request's target in the body, which shows the
    // test that the target passed the proxy unchanged.
    std::function<std::optional<std::string>(const FakeEngine::Request&, int)> answer_ =
        [](const FakeEngine::Request& request, int) -> std::optional<std::string> {
        return FakeEngine::answer(200, "{\"target\":\"" + std::string(request.target()) + "\"}");
    };
    // The handler is copied under the lock and called without it. Some handlers wait for the
    // client, and holding the lock meanwhile would block `answerWith`.
    FakeEngine engine_{folder_.path() + "/engine.sock", [this](const FakeEngine::Request& request, int fd) {
                           std::unique_lock lock(answer_mutex_);
                           const auto handler = answer_;
                           lock.unlock();
                           return handler(request, fd);
                       }};

    void answerWith(std::function<std::optional<std::string>(const FakeEngine::Request&, int)> handler)
    {
        std::scoped_lock lock(answer_mutex_);
        answer_ = std::move(handler);
    }
    // Both flags are atomic because the test changes them while the proxy reads them on its own
    // threads. The proxy gets them through callbacks, so a change takes effect on a connection
    // that is already open.
    std::atomic<bool> bridged_ = false;
    std::atomic<bool> ipv6_ = false;
    // The host's side. The proxy asks for the bridge on a thread it lets go, which may outlive
    // the test: it holds this, not the test.
    struct Host {
        // Guards `asked` and `reply`, which the proxy's threads and the test both use. `holds` is
        // atomic instead, so that waiting on it needs no lock.
        std::mutex mutex;
        std::vector<TerminalMountRequest> asked;
        std::optional<TerminalMountReply> reply = TerminalMountReply{.success = true};
        std::atomic<bool> holds = false; // the host keeps its reply until this is cleared
    };
    std::shared_ptr<Host> host_ = std::make_shared<Host>();
    // Read by the serving thread without a lock, so a test fills it before it sends the request
    // that needs it.
    std::vector<ShareMount> mounts_;
    // Declared after `folder_`, `engine_`, the flags, `host_` and `mounts_`, since its initialiser
    // uses them and members are built in order of declaration. `askHost` captures the shared
    // pointer rather than `this`, which keeps the recorder alive for a thread that is still inside
    // the callback when the fixture is gone.
    EngineProxy proxy_{{.engineSocket = folder_.path() + "/engine.sock",
                        .bridged = [this] { return bridged_.load(); },
                        .ipv6 = [this] { return ipv6_.load(); },
                        .askHost =
                            [host = host_](const TerminalMountRequest& request) {
                                {
                                    std::scoped_lock lock(host->mutex);
                                    host->asked.push_back(request);
                                }
                                // Waits without the mutex, so that the test can count the requests
                                // in `asked` while the reply is held back. The lock is taken again
                                // afterwards to read the reply.
                                while (host->holds)
                                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                std::scoped_lock lock(host->mutex);
                                return host->reply;
                            },
                        .shareMounts = [this] { return mounts_; }}};
    UniqueFd client_;
    std::thread served_;

    std::vector<TerminalMountRequest> asked()
    {
        std::scoped_lock lock(host_->mutex);
        return host_->asked;
    }
};

TEST_F(ProxyTest, KeepsTheConnectionAliveAcrossRequests)
{
    ASSERT_TRUE(test::sendAll(client(), "GET /_ping HTTP/1.1\r\nHost: docker\r\n\r\n"));
    EXPECT_TRUE(receiveAnswer().ends_with(R"({"target":"/_ping"})"));
    // From here on the engine announces 123 bytes for a HEAD request and sends none. A proxy that
    // waited for that body would swallow the next answer or hang.
    answerWith([](const FakeEngine::Request& request, int) -> std::optional<std::string> {
        if (request.method() == boost::beast::http::verb::head)
            return "HTTP/1.1 200 OK\r\nContent-Length: 123\r\n\r\n"; // a HEAD answer has no body
        return FakeEngine::answer(200, "{}");
    });
    // Two requests go out in one write, so the proxy must keep the bytes it read beyond the first
    // and treat them as the next request. Both answers are then read together until the connection
    // ends.
    ASSERT_TRUE(test::sendAll(client(), "HEAD /images/x/json HTTP/1.1\r\nHost: docker\r\n\r\n"
                                        "GET /info HTTP/1.1\r\nHost: docker\r\n\r\n"));
    (void)::shutdown(client(), SHUT_WR);
    EXPECT_EQ(test::receiveAll(client()),
              "HTTP/1.1 200 OK\r\nContent-Length: 123\r\n\r\n" + FakeEngine::answer(200, "{}"));
    // The ping, the HEAD and the GET make three requests, and all must carry the same connection
    // number: the proxy keeps one engine connection for one client connection.
    const auto seen = engine_.seen();
    ASSERT_EQ(seen.size(), 3u);
    for (const auto& request : seen)
        EXPECT_EQ(request.connection, 1) << request.target;
}

TEST_F(ProxyTest, PassesTheEnginesEndOfAnIdleConnection)
{
    answerWith([](const FakeEngine::Request&, int fd) -> std::optional<std::string> {
        test::sendAll(fd, FakeEngine::answer(200, "{}"));
        return std::nullopt; // and the engine closes the connection, which the client keeps alive
    });
    ASSERT_TRUE(test::sendAll(client(), "GET /_ping HTTP/1.1\r\nHost: docker\r\n\r\n"));
    EXPECT_EQ(receiveAnswer(), FakeEngine::answer(200, "{}"));
    // The client has neither closed nor asked for anything more. The end must reach it without a
    // new request, or it would send its next one into a dead connection.
    EXPECT_TRUE(test::seesEnd(client()));
}

TEST_F(ProxyTest, PassesWhatTheEngineSendsUnaskedAsItIs)
{
    answerWith([](const FakeEngine::Request&, int fd) -> std::optional<std::string> {
        test::sendAll(fd, FakeEngine::answer(200, "{}"));
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the proxy waits for a request
        test::sendAll(fd, "not HTTP");
        // `receiveAll` returns only at the client's half-close, so this line echoes everything the
        // client sent after the stray bytes.
        test::sendAll(fd, " and what came: " + test::receiveAll(fd));
        return std::nullopt;
    });
    ASSERT_TRUE(test::sendAll(client(), "GET /_ping HTTP/1.1\r\nHost: docker\r\n\r\n"));
    EXPECT_EQ(receiveAnswer(), FakeEngine::answer(200, "{}"));
    EXPECT_EQ(test::receiveExactly(client(), 8), "not HTTP");
    // This looks like an ordinary request, but the connection has already left HTTP behind. It
    // must arrive byte for byte, which the echo shows.
    ASSERT_TRUE(test::sendAll(client(), "GET /after HTTP/1.1\r\n\r\n"));
    (void)::shutdown(client(), SHUT_WR);
    EXPECT_EQ(test::receiveAll(client()), " and what came: GET /after HTTP/1.1\r\n\r\n");
}

// "docker events" and followed logs: an answer that waits for news. When the client leaves, the
// engine must see it, or it waits on for a reader that is gone.
TEST_F(ProxyTest, PassesTheClientsEndDuringAnAnswerThatWaits)
{
    const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nfirst\r\n";
    answerWith([&](const FakeEngine::Request&, int fd) -> std::optional<std::string> {
        test::sendAll(fd, head);
        pollfd end{fd, POLLIN, 0};
        char byte = 0;
        // A poll result of 1 with a `recv` of 0 means the peer has closed its side. If that does
        // not arrive within five seconds, the handler sends a `stale` chunk instead, so a proxy
        // that keeps the end to itself fails the last comparison rather than hanging the test.
        const bool left = ::poll(&end, 1, 5000) == 1 && ::recv(fd, &byte, 1, 0) == 0;
        test::sendAll(fd, left ? "0\r\n\r\n" : "5\r\nstale\r\n0\r\n\r\n");
        (void)::shutdown(fd, SHUT_WR);
        return std::nullopt;
    });
    ASSERT_TRUE(test::sendAll(client(), "GET /events HTTP/1.1\r\nHost: docker\r\n\r\n"));
    // The chunk passes whole, with its closing line break, before the next chunk comes.
    EXPECT_EQ(test::receiveExactly(client(), head.size()), head);
    (void)::shutdown(client(), SHUT_WR);
    EXPECT_EQ(test::receiveAll(client()), "0\r\n\r\n");
}

TEST_F(ProxyTest, PassesChunkedBodiesAsTheyCame)
{
    // Chunk sizes are hexadecimal: `1a` is 26, the length of the alphabet. The chunk extension and
    // the trailer are there because a proxy that decoded and rebuilt the body would probably lose
    // them.
    const std::string chunked = "1a;ext=1\r\nabcdefghijklmnopqrstuvwxyz\r\n3\r\n123\r\n0\r\nTrailer: x\r\n\r\n";
    answerWith([&](const FakeEngine::Request&, int) -> std::optional<std::string> {
        return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked;
    });
    ASSERT_TRUE(test::sendAll(client(),
                              "POST /build HTTP/1.1\r\nHost: docker\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked));
    (void)::shutdown(client(), SHUT_WR);
    EXPECT_EQ(test::receiveAll(client()), "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked);
    ASSERT_EQ(engine_.seen().size(), 1u);
    // The engine sees the 26 letters and the 3 digits joined without framing, so the request's
    // chunks were still well formed when they arrived.
    EXPECT_EQ(engine_.seen()[0].body, "abcdefghijklmnopqrstuvwxyz123");
}

// An attach: the engine upgrades and the connection becomes a byte stream both ways; each
// side's end passes as a half-close, after which the other side still sends.
TEST_F(ProxyTest, HandsAnUpgradedConnectionOverWithItsHalfClose)
{
    const std::string upgraded = "HTTP/1.1 101 UPGRADED\r\nConnection: Upgrade\r\nUpgrade: tcp\r\n\r\n";
    answerWith([&](const FakeEngine::Request&, int fd) -> std::optional<std::string> {
        if (!test::sendAll(fd, upgraded))
            return std::nullopt;
        auto input = test::receiveAll(fd); // until the client's half-close
        // The cast to `unsigned char` is needed because `std::toupper` is undefined for negative
        // values, which a plain `char` can hold. Changing the case proves that the text went to
        // the engine and back.
        for (auto& c : input)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        test::sendAll(fd, input + " and more after your end");
        (void)::shutdown(fd, SHUT_WR);
        return std::nullopt;
    });
    // The bytes after the blank line travel in the same write as the request and look like a
    // second one. Once the engine has answered 101 they are input for the container, so the proxy
    // must pass what it has already buffered and not parse it.
    ASSERT_TRUE(test::sendAll(client(), "POST /containers/c/attach?stdin=1 HTTP/1.1\r\nHost: docker\r\n"
                                        "Connection: Upgrade\r\nUpgrade: tcp\r\n\r\nGET / HTTP/1.1 is stdin"));
    (void)::shutdown(client(), SHUT_WR);
    EXPECT_EQ(test::receiveAll(client()), upgraded + "GET / HTTP/1.1 IS STDIN and more after your end");
}

TEST_F(ProxyTest, HandsAHijackedConnectionWithoutUpgradeOver)
{
    answerWith([](const FakeEngine::Request&, int fd) -> std::optional<std::string> {
        // The answer has neither a length nor chunks and no upgrade, so it lasts until the
        // connection closes. The proxy has to carry bytes both ways during it, not just towards
        // the client.
        test::sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/vnd.docker.raw-stream\r\n\r\n");
        test::sendAll(fd, "echo:" + test::receiveAll(fd));
        (void)::shutdown(fd, SHUT_WR);
        return std::nullopt;
    });
    // `{}` is the request's own body, as its length of 2 says. `typed` comes after it and already
    // belongs to the raw stream.
    ASSERT_TRUE(test::sendAll(client(), "POST /exec/e/start HTTP/1.1\r\nHost: docker\r\nContent-Length: 2\r\n\r\n{}"));
    ASSERT_TRUE(test::sendAll(client(), "typed"));
    (void)::shutdown(client(), SHUT_WR);
    EXPECT_EQ(test::receiveAll(client()),
              "HTTP/1.1 200 OK\r\nContent-Type: application/vnd.docker.raw-stream\r\n\r\necho:typed");
}

TEST_F(ProxyTest, SharesTheBindsWithTheHostAndPointsThemAtTheirMounts)
{
    mounts_ = {{"/root/proj", "/macos/root/proj"}};
    ipv6_ = true;
    const auto body = json::Value{{"Image", "x"}, {"HostConfig", {{"Binds", {"/root/proj/src:/src:ro", "v:/v"}}}}};
    ASSERT_TRUE(test::sendAll(client(), post("/v1.45/containers/create?name=web", body.dump())));
    EXPECT_TRUE(receiveAnswer().ends_with(R"({"target":"/v1.45/containers/create?name=web"})"));
    const auto requests = asked();
    ASSERT_EQ(requests.size(), 1u);
    // The host is asked for the path as the client wrote it, not for the place under `/macos`, and
    // the volume `v` is left out. The engine, below, gets the rewritten path.
    EXPECT_EQ(requests[0].binds, (std::vector<BindRequirement>{{"/root/proj/src", true}}));
    EXPECT_FALSE(requests[0].requireBridge);
    ASSERT_EQ(engine_.seen().size(), 1u);
    const auto created = json::parse(engine_.seen()[0].body);
    EXPECT_EQ(created["HostConfig"]["Binds"], json::parse(R"(["/macos/root/proj/src:/src:ro", "v:/v"])"));
    EXPECT_EQ(created["Labels"]["com.quillbarrow.ipv6"], "enabled");

    // Without binds the host is not asked; a body that is not JSON reaches the engine as it is.
    ASSERT_TRUE(test::sendAll(client(), post("/containers/create", R"({"Image":"x"})")));
    receiveAnswer();
    ASSERT_TRUE(test::sendAll(client(), post("/containers/create", "{not json")));
    receiveAnswer();
    // Three creations have passed by now, but only the first had a bind, so the count stays at
    // one.
    EXPECT_EQ(asked().size(), 1u);
    ASSERT_EQ(engine_.seen().size(), 3u);
    EXPECT_EQ(engine_.seen()[2].body, "{not json");
}

TEST_F(ProxyTest, RefusesTheCreationWhenTheHostCannotShare)
{
    {
        std::scoped_lock lock(host_->mutex);
        host_->reply = TerminalMountReply{.success = false, .error = "Der Ordner fehlt."};
    }
    ASSERT_TRUE(test::sendAll(client(), post("/containers/create", R"({"HostConfig":{"Binds":["/home/a:/a"]}})")));
    // The host's own error text must reach the user unchanged in the `message` field. The engine
    // must not have seen the request, or a container could exist without its folder.
    const auto answer = receiveAnswer();
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 500 ")) << answer;
    EXPECT_TRUE(answer.ends_with(R"({"message":"Der Ordner fehlt."})")) << answer;
    EXPECT_TRUE(engine_.seen().empty());
    // The connection goes on.
    ASSERT_TRUE(test::sendAll(client(), "GET /_ping HTTP/1.1\r\nHost: docker\r\n\r\n"));
    EXPECT_TRUE(receiveAnswer().ends_with(R"({"target":"/_ping"})"));
}

TEST_F(ProxyTest, RefusesMacvlanUnderNatAndAsksTheHostForTheBridge)
{
    // The proxy learns a network's driver by asking the engine for `/networks/<name>`. Everything
    // else gets 201, so a request that passes the proxy can be told from a refusal with 400.
    answerWith([](const FakeEngine::Request& request, int) -> std::optional<std::string> {
        if (request.target() == "/networks/lan")
            return FakeEngine::answer(200, R"({"Name":"lan","Driver":"macvlan"})");
        if (request.target() == "/networks/plain")
            return FakeEngine::answer(200, R"({"Name":"plain","Driver":"bridge"})");
        return FakeEngine::answer(201, "{}");
    });
    // The first request states the driver in its own body. The other three only name `lan`, by
    // path, by `NetworkMode` and by `EndpointsConfig`, so the proxy has to look the network up
    // before it can refuse.
    const std::string requests[] = {
        post("/networks/create", R"({"Name":"lan","Driver":"macvlan"})"),
        post("/v1.45/networks/lan/connect", R"({"Container":"web"})"),
        post("/containers/create", R"({"Image":"x","HostConfig":{"NetworkMode":"lan"}})"),
        post("/containers/create", R"({"Image":"x","NetworkingConfig":{"EndpointsConfig":{"lan":{}}}})"),
    };
    // While the host has not answered, each refusal comes at once and the host is asked once.
    host_->holds = true;
    const auto refused = [&](const std::string& request) {
        EXPECT_TRUE(test::sendAll(client(), request));
        const auto answer = receiveAnswer();
        return answer.starts_with("HTTP/1.1 400 ") && answer.find("Macvlan requires Bridge mode") != std::string::npos;
    };
    for (const auto& request : requests)
        EXPECT_TRUE(refused(request)) << request;
    for (const auto& seen : engine_.seen())
        EXPECT_EQ(seen.method, "GET") << seen.target; // only the proxy's own look-ups
    // The host is asked on another thread, so the first request may arrive a little after the
    // refusal. The second check then waits 200 ms to show that the four refusals led to one
    // request and not to four.
    ASSERT_TRUE(test::holdsSoon([&] { return asked().size() == 1; }));
    EXPECT_FALSE(test::holdsSoon([&] { return asked().size() > 1; }, std::chrono::milliseconds(200)));
    // Lets the waiting thread finish. As long as its request is open, a further refusal does not
    // ask the host again.
    host_->holds = false;

    // Other networks, and macvlan with a bridge, pass.
    ASSERT_TRUE(test::sendAll(client(), post("/containers/create", R"({"HostConfig":{"NetworkMode":"plain"}})")));
    EXPECT_TRUE(receiveAnswer().starts_with("HTTP/1.1 201 "));
    bridged_ = true;
    ASSERT_TRUE(test::sendAll(client(), requests[0]));
    EXPECT_TRUE(receiveAnswer().starts_with("HTTP/1.1 201 "));

    // Once the host has answered, a later refusal asks again; the proxy never asked for anything else.
    bridged_ = false;
    // The first request may still be finishing when this starts, and a refusal during that time
    // asks nothing. So the refusal is repeated until a second request shows up, which may also
    // leave more than two.
    ASSERT_TRUE(test::holdsSoon([&] { return refused(requests[0]) && asked().size() >= 2; }));
    for (const auto& request : asked()) {
        EXPECT_EQ(request.requireBridge, true);
        EXPECT_TRUE(request.binds.empty());
    }
}

// The app's own requests ask for the connection to close and read the answer until its end.
TEST_F(ProxyTest, EndsTheConnectionAfterARefusalWhenTheClientAsksForThat)
{
    const std::string body = R"({"Name":"lan","Driver":"macvlan"})";
    ASSERT_TRUE(test::sendAll(client(), "POST /networks/create HTTP/1.1\r\nHost: docker\r\nConnection: close\r\n"
                                        "Content-Length: " +
                                            std::to_string(body.size()) + "\r\n\r\n" + body));
    const auto answer = receiveAnswer();
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 400 Bad Request\r\nConnection: close\r\n")) << answer;
    EXPECT_NE(answer.find("Macvlan requires Bridge mode"), std::string::npos) << answer;
    EXPECT_TRUE(test::seesEnd(client()));
    // Even a look-up is unnecessary here, since the body of the creation names the driver itself.
    EXPECT_TRUE(engine_.seen().empty());
}

// A request the proxy cannot read reaches the engine neither: the engine might read it, past the
// checks. Each is the first on a connection of its own.
TEST_F(ProxyTest, RefusesMacvlanInEveryFormOfTheRequest)
{
    const std::string body = R"({"Name":"lan","Driver":"macvlan"})";
    const auto length = "Content-Length: " + std::to_string(body.size()) + "\r\n";
    const std::string chunked = "Transfer-Encoding: chunked\r\n";
    // The chunk size has to be written in hexadecimal: the body has 33 bytes, so the size line
    // reads `21`.
    const std::string chunks =
        (std::ostringstream() << std::hex << body.size()).str() + "\r\n" + body + "\r\n0\r\n\r\n";
    // The first two hide the path behind an absolute URL or an escape. The other three leave the
    // body's extent ambiguous, with a doubled length or with a length and chunks together, in both
    // orders, as a check for one order could miss the other.
    const std::string requests[] = {
        "POST http://docker/v1.45/networks/create HTTP/1.1\r\nHost: docker\r\n" + length + "\r\n" + body,
        "POST /v1.45.0/networks/%63reate HTTP/1.1\r\nHost: docker\r\n" + length + "\r\n" + body,
        "POST /networks/create HTTP/1.1\r\nHost: docker\r\n" + length + length + "\r\n" + body,
        "POST /networks/create HTTP/1.1\r\nHost: docker\r\n" + length + chunked + "\r\n" + chunks,
        "POST /networks/create HTTP/1.1\r\nHost: docker\r\n" + chunked + length + "\r\n" + chunks,
    };
    for (const auto& request : requests) {
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        UniqueFd own(pair[0]);
        std::thread served([this, proxied = UniqueFd(pair[1])]() mutable { proxy_.serve(std::move(proxied)); });
        ASSERT_TRUE(test::sendAll(own.get(), request));
        (void)::shutdown(own.get(), SHUT_WR);
        // Reads until the proxy closes its end, so the serving thread is done or nearly done when
        // it is joined.
        const auto answer = test::receiveAll(own.get());
        served.join();
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 400 ")) << request << "\n" << answer;
    }
    for (const auto& seen : engine_.seen())
        EXPECT_EQ(seen.method, "GET") << seen.target;
}

TEST_F(ProxyTest, RefusesACreationTooLargeToReadAndEndsTheConnection)
{
    // Only one byte of the announced 20,000,000 is sent, so the refusal has to come from the
    // declared length. The connection must end afterwards, because the rest of the body could not
    // be told from a next request.
    ASSERT_TRUE(test::sendAll(client(), "POST /containers/create HTTP/1.1\r\nHost: docker\r\n"
                                        "Content-Length: 20000000\r\n\r\n{"));
    EXPECT_TRUE(receiveAnswer().starts_with("HTTP/1.1 413 "));
    EXPECT_TRUE(test::seesEnd(client()));
    EXPECT_TRUE(engine_.seen().empty());
}

TEST_F(ProxyTest, AnswersAnExpectedContinueOfARequestItReads)
{
    const std::string body = R"({"Image":"x"})";
    // The body is held back until the interim answer arrives, as a client with this header may do.
    // The proxy reads the body before it passes the creation on, so it has to send the 100 itself;
    // otherwise both sides would wait for each other.
    ASSERT_TRUE(test::sendAll(client(), "POST /containers/create HTTP/1.1\r\nHost: docker\r\nExpect: 100-continue\r\n"
                                        "Content-Length: " +
                                            std::to_string(body.size()) + "\r\n\r\n"));
    EXPECT_EQ(receiveAnswer(), "HTTP/1.1 100 Continue\r\n\r\n");
    ASSERT_TRUE(test::sendAll(client(), body));
    EXPECT_TRUE(receiveAnswer().starts_with("HTTP/1.1 200 "));
    // With no binds and IPv6 off nothing is rewritten, so the body must equal the one sent.
    EXPECT_EQ(engine_.seen().at(0).body, body);
}

// A connected pair over TCP on the loopback address, whose close with unread data resets the
// connection, as the host's streams do; a unix socket pair would keep what was sent.
std::pair<UniqueFd, UniqueFd> loopbackPair()
{
    // The port is left at 0, so the system picks a free one and `getsockname` reads it back for
    // the `connect`. The connection completes in the listener's backlog, which is why one thread
    // can connect first and accept afterwards. On a failure before that, both ends come back
    // empty, and the callers check them.
    const UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listener.get(), 1) != 0 ||
        ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return {};
    UniqueFd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (::connect(client.get(), reinterpret_cast<sockaddr*>(&address), size) != 0)
        return {};
    return {std::move(client), UniqueFd(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC))};
}

// Without an engine: a stream ends at once while the engine may still come, and is answered with
// the reason when it cannot. The answer comes at once, while the client may still be sending a
// request body larger than any socket buffer; that send must not fail, and the answer must reach
// the client.
TEST(EngineProxy, SaysWhyThereIsNoEngineWhenItKnows)
{
    test::TemporaryFolder folder;
    const std::string body(4 * 1024 * 1024, 'x');
    const auto request = "POST /build HTTP/1.1\r\nHost: docker\r\nContent-Type: application/x-tar\r\n"
                         "Content-Length: " +
                         std::to_string(body.size()) + "\r\n\r\n" + body;
    const EngineProxy proxy({.engineSocket = folder.path() + "/absent.sock",
                             .bridged = [] { return false; },
                             .ipv6 = [] { return false; },
                             .askHost = [](const TerminalMountRequest&) { return std::nullopt; },
                             .shareMounts = [] { return std::vector<ShareMount>(); },
                             .engineFailure = [] { return std::optional<std::string>("gone"); }});
    auto [client, served] = loopbackPair();
    ASSERT_TRUE(client && served);
    std::thread serving([&proxy, stream = std::move(served)]() mutable { proxy.serve(std::move(stream)); });
    // The 4 MiB body is sent while `serve` runs on its own thread. If the proxy answered and
    // closed with unread data, TCP would reset the connection, and the send or the answer could be
    // lost.
    EXPECT_TRUE(test::sendAll(client.get(), request));
    const auto got = test::receiveAll(client.get());
    // Closing before the join lets a `serve` that still reads from the client see the end.
    client.reset();
    serving.join();
    EXPECT_TRUE(got.starts_with("HTTP/1.1 503 Service Unavailable\r\n")) << got;
    EXPECT_NE(got.find("Connection: close\r\n"), std::string::npos) << got;
    EXPECT_TRUE(got.ends_with("\r\n\r\n{\"message\":\"gone\"}")) << got;
}

TEST(EngineProxy, EndsTheStreamWhileTheEngineMayStillCome)
{
    test::TemporaryFolder folder;
    const EngineProxy proxy({.engineSocket = folder.path() + "/absent.sock",
                             .bridged = [] { return false; },
                             .ipv6 = [] { return false; },
                             .askHost = [](const TerminalMountRequest&) { return std::nullopt; },
                             .shareMounts = [] { return std::vector<ShareMount>(); },
                             .engineFailure = [] { return std::optional<std::string>(); }});
    auto [client, served] = loopbackPair();
    ASSERT_TRUE(client && served);
    ASSERT_TRUE(test::sendAll(client.get(), "GET /containers/json HTTP/1.1\r\nHost: docker\r\n\r\n"));
    // The request already lies in the socket's buffer, so `serve` can run on this thread. It has
    // to return by itself, although the client's end stays open.
    proxy.serve(std::move(served));
    EXPECT_EQ(test::receiveAll(client.get()), "");
}

TEST(HostBinds, SendsOneRequestAndReadsOneReply)
{
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    UniqueFd guest(pair[0]);
    UniqueFd host(pair[1]);
    // Plays the app's side. Success depends on one bind having arrived, so the reply also proves
    // that the request was read correctly.
    std::thread app([&host] {
        const auto request = TerminalMountIO::read<TerminalMountRequest>(host.get());
        TerminalMountIO::write(TerminalMountReply{.success = request.binds.size() == 1, .error = "no"}, host.get());
        host.reset(); // the app closes after its one reply
    });
    const auto reply = converse(guest.get(), {.binds = {{"/home/a", true}}}, std::chrono::seconds(5));
    app.join();
    EXPECT_TRUE(reply.success);

    // A host that goes away without a reply: the folders are not known to be there.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    guest = UniqueFd(pair[0]);
    ::close(pair[1]);
    // A lost connection must come back as a failed reply with an error text, not as an exception
    // or as success.
    const auto broken = converse(guest.get(), {.binds = {{"/home/a", true}}}, std::chrono::seconds(5));
    EXPECT_FALSE(broken.success);
    EXPECT_TRUE(broken.error.has_value());
}

TEST(HostBinds, TravelOverTheChannelToTheHostsPort)
{
    int port[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, port), 0);
    boost::asio::io_context io;
    channel::GuestChannel guest(io, UniqueFd(port[1]));
    guest.start();
    std::thread running([&io] {
        // The guest's port is a socket here; the real device raises no SIGPIPE.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        // The mask belongs to the calling thread, so it has to be set in here, before `run`. A
        // write to a closed socket then fails with `EPIPE` instead of ending the process.
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        io.run();
    });
    auto host = std::make_unique<channel::HostChannel>(UniqueFd(port[0]));
    std::promise<TerminalMountRequest> seen;
    std::thread app;
    // The stream moves to a thread of its own, because the blocking read and write would otherwise
    // hold up whoever delivers the callback.
    host->listen(channel::ports::mounts, [&](UniqueFd stream) {
        app = std::thread([&seen, stream = std::move(stream)] {
            seen.set_value(TerminalMountIO::read<TerminalMountRequest>(stream.get()));
            TerminalMountIO::write(TerminalMountReply{.success = true}, stream.get());
        });
    });
    // Both ends have announced themselves (the guest's end is asked on its own thread).
    EXPECT_TRUE(test::holdsSoon([&] {
        std::promise<bool> ready;
        // The guest's state is read on the thread that runs `io`, and the promise brings the
        // answer back. Waiting for it makes the captured references outlive the posted call.
        boost::asio::post(io, [&] { ready.set_value(guest.hostReady()); });
        const bool guestReady = ready.get_future().get();
        return guestReady && host->ready();
    }));

    const auto reply = askHost(io, guest, {.binds = {{"/home/a", false}}});
    EXPECT_TRUE(reply.has_value() && reply->success);
    // The future is read only after a reply. Without one the promise may never be set, and `get`
    // would block forever.
    if (reply)
        EXPECT_EQ(seen.get_future().get().binds, (std::vector<BindRequirement>{{"/home/a", false}}));
    if (app.joinable())
        app.join();
    // With no listener the result is an empty optional, which keeps a host that was not reached
    // apart from one that answered with a refusal.
    host->stopListening(channel::ports::mounts);
    EXPECT_FALSE(askHost(io, guest, {.binds = {{"/home/a", false}}}).has_value()) << "nobody listens";

    host.reset();
    // `stop` is posted so that it runs on the guest's own thread. `io.run()` returns once no work
    // is left, so the join has to come after this.
    boost::asio::post(io, [&guest] { guest.stop(); });
    running.join();
}

} // namespace
} // namespace qb::guest
