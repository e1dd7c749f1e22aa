// How long one synchronisation of a large inventory holds the main thread, for bench/sync.sh.
//
//   sync_bench CONTAINERS PASSES
//
// A stand-in engine and guest service answer on "docker.sock" and "control.sock" of a scratch
// socket folder (no VM). The runtime synchronises PASSES times; a zero-interval timer on the main
// thread notes the longest gap between two of its turns, which is the longest time the main thread
// was held. The peer, in the same run, is the same decoding and ordering of the same answers done
// on the main thread. Prints "cpu_stall_ms wall_stall_ms peer_ms": the longest stall of all passes
// after the first, in the main thread's CPU time and on the wall clock, and the peer's median time.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QTimer>

#include "app/host/descriptor.h"
#include "app/runtime/inventory.h"
#include "app/runtime/runtime_manager.h"
#include "bench/bench_support.h"

namespace {

using namespace qb::bench;
using qb::UniqueFd;

// Builds the engine's container list by hand. The index makes each entry's id, name, image tag,
// volume and public port differ.
std::string containersJson(int count)
{
    std::string json = "[";
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        // The separator goes before every entry but the first, so the array has no trailing comma
        // and a count of 0 gives "[]". This holds for the other lists too.
        json +=
            (i == 0 ? "" : ",") + std::string(R"({"Id":")") + std::string(52, 'a') + n + R"(","Names":["/app-)" + n +
            R"("],"Image":"registry.example/team/service:)" + n + R"(","ImageID":"sha256:)" + std::string(64, 'b') +
            R"(","Command":"/docker-entrypoint.sh nginx -g 'daemon off;'","Created":1700000000,)"
            R"("State":"running","Status":"Up 3 hours","Ports":[{"IP":"0.0.0.0","PrivatePort":80,"PublicPort":)" +
            std::to_string(20000 + i) + R"(,"Type":"tcp"},{"IP":"::","PrivatePort":80,"PublicPort":)" +
            std::to_string(20000 + i) +
            R"(,"Type":"tcp"},{"PrivatePort":443,"Type":"tcp"}],"Labels":{"com.docker.compose.project":"shop",)"
            R"("com.docker.compose.service":"web-)" +
            n +
            R"(","com.docker.compose.version":"2.40.0","maintainer":"team"},)"
            R"("Mounts":[{"Type":"volume","Name":"data-)" +
            n + R"(","Source":"/var/lib/docker/volumes/data-)" + n +
            R"(/_data","Destination":"/data","Driver":"local","Mode":"z","RW":true,"Propagation":""},)"
            R"({"Type":"bind","Source":"/Users/anna/site","Destination":"/www","Mode":"","RW":false,"Propagation":"rprivate"}],)"
            R"("NetworkSettings":{"Networks":{"bridge":{"IPAddress":"172.17.0.2","Gateway":"172.17.0.1"}}}})";
    }
    return json + "]";
}

// The tags run through the same numbers as the containers' images, so with 1000 containers and 200
// images containers 0 to 199 name a listed tag.
std::string imagesJson(int count)
{
    std::string json = "[";
    for (int i = 0; i < count; ++i)
        json += (i == 0 ? "" : ",") + std::string(R"({"Id":"sha256:)") + std::string(60, 'c') + std::to_string(i) +
                R"(","RepoTags":["registry.example/team/service:)" + std::to_string(i) + R"("],"Size":123456789})";
    return json + "]";
}

// Unlike the other lists this one is wrapped in an object. The names match the "data-" volumes
// that the containers mount, for as many as are listed.
std::string volumesJson(int count)
{
    std::string json = R"({"Volumes":[)";
    for (int i = 0; i < count; ++i)
        json += (i == 0 ? "" : ",") + std::string(R"({"Name":"data-)") + std::to_string(i) +
                R"(","Driver":"local","Mountpoint":"/var/lib/docker/volumes/data-)" + std::to_string(i) + R"(/_data"})";
    return json + R"(],"Warnings":null})";
}

std::string networksJson(int count)
{
    std::string json = "[";
    for (int i = 0; i < count; ++i)
        json += (i == 0 ? "" : ",") + std::string(R"({"Id":")") + std::string(60, 'd') + std::to_string(i) +
                R"(","Name":"net-)" + std::to_string(i) + R"(","Driver":"bridge"})";
    return json + "]";
}

// The answer for any path that is none of the four lists, which is how the guest service's socket
// gets its reply.
const char* const health = R"({"ready":true,"addresses":[{"ifname":"eth0","addr_info":[
    {"family":"inet","local":"10.0.2.15","prefixlen":24,"scope":"global"}]}]})";

// The four bodies are built once before the run, so answering a request costs no JSON building.
struct Answers {
    std::string containers, images, volumes, networks;
};

// The socket is bound and listening when this returns, so a client can connect even before
// anything accepts.
UniqueFd listenOn(const std::string& path)
{
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        throw std::runtime_error("socket path too long: " + path);
    // The extra byte copies the terminating zero, and the size check above keeps room for it.
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd.get(), 64) != 0)
        throw std::runtime_error("cannot listen on " + path);
    return fd;
}

// Reads one request head and answers it by its path; the stand-in for the engine and the guest.
void answer(int client, const Answers& answers)
{
    std::string head;
    char buffer[4096];
    // The head may arrive in pieces, so reading goes on until its blank line. A client that closes
    // earlier gets no answer.
    while (head.find("\r\n\r\n") == std::string::npos) {
        const auto got = ::read(client, buffer, sizeof buffer);
        if (got <= 0)
            return;
        head.append(buffer, static_cast<std::size_t>(got));
    }
    // Takes the text between the first two spaces of the request line. For "GET /images/json
    // HTTP/1.1" the spaces are at 3 and 16, so 16 - 3 - 1 = 12 characters are taken:
    // "/images/json".
    const auto target = head.substr(head.find(' ') + 1, head.find(' ', head.find(' ') + 1) - head.find(' ') - 1);
    // The paths are matched from their first character, so one with a prefix such as "/v1/images"
    // would get the health answer. The last branch is a temporary, which makes the whole
    // expression one: the chosen list is copied, and the reference keeps the copy alive to the end
    // of the function.
    const std::string& body = target.starts_with("/containers") ? answers.containers
                              : target.starts_with("/images")   ? answers.images
                              : target.starts_with("/volumes")  ? answers.volumes
                              : target.starts_with("/networks") ? answers.networks
                                                                : std::string(health);
    // The length has to be the exact byte count of the body. One request is served per connection,
    // as the header announces, and the caller closes the socket afterwards.
    const std::string response =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\nConnection: close\r\n\r\n" + body;
    for (std::size_t sent = 0; sent < response.size();) {
        const auto wrote = ::send(client, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
        if (wrote <= 0)
            return;
        sent += static_cast<std::size_t>(wrote);
    }
}

// Serves both sockets from one accepting thread and a thread per connection. Both get the same
// treatment, since answer goes by the path and not by the socket.
class StandIn {
public:
    StandIn(const std::string& folder, Answers answers) : answers_(std::move(answers))
    {
        // Both sockets listen before the thread starts and before the constructor returns. The
        // thread therefore finds a complete vector, and the runtime can connect at once.
        listeners_.push_back(listenOn(folder + "/docker.sock"));
        listeners_.push_back(listenOn(folder + "/control.sock"));
        thread_ = std::thread([this] { serve(); });
    }
    ~StandIn()
    {
        // The flag is seen within one poll timeout, about 50 ms. The join then also waits for the
        // answers in progress, which still read answers_.
        stopping_ = true;
        thread_.join();
    }

private:
    void serve()
    {
        std::vector<std::thread> clients;
        while (!stopping_) {
            pollfd fds[2] = {{listeners_[0].get(), POLLIN, 0}, {listeners_[1].get(), POLLIN, 0}};
            // The timeout makes the loop look at stopping_ even when nobody connects. An
            // interrupted poll goes the same way.
            if (::poll(fds, 2, 50) <= 0)
                continue;
            for (const auto& entry : fds)
                if ((entry.revents & POLLIN) != 0) {
                    const int client = ::accept4(entry.fd, nullptr, nullptr, SOCK_CLOEXEC);
                    // A client that went away between poll and accept is skipped. The others get
                    // their own thread, so a slow reader does not hold up requests that the
                    // runtime makes in parallel.
                    if (client >= 0)
                        clients.emplace_back([client, this] {
                            answer(client, answers_);
                            ::close(client);
                        });
                }
        }
        // The client threads use this object's answers, so serve may not end before they do.
        for (auto& client : clients)
            client.join();
    }

    Answers answers_;
    std::vector<UniqueFd> listeners_;
    std::atomic<bool> stopping_ = false;
    std::thread thread_;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: sync_bench CONTAINERS PASSES\n");
        return 2;
    }
    const int containers = std::atoi(argv[1]);
    // At least two passes are needed: the first is not counted, and max_element further down would
    // have nothing to point to if no stall had been noted.
    const int passes = std::max(2, std::atoi(argv[2]));

    const auto scratch = scratchFolder("sync-bench");

    QCoreApplication application(argc, argv);
    // The other lists scale with the containers: 1000 containers come with 200 images, 200 volumes
    // and 50 networks.
    const Answers answers{containersJson(containers), imagesJson(containers / 5), volumesJson(containers / 5),
                          networksJson(containers / 20)};
    // Declared outside the block so that it outlives the runtime. Failures only set it, and the
    // figures are still printed, so a caller has to look at the exit status as well.
    int status = 0;
    {
        // Declared before the runtime and thus destroyed after it, so the sockets are served for
        // as long as the runtime exists.
        const StandIn standIn((scratch / "sockets").string(), answers);
        BenchRuntime bench(scratch);
        qb::RuntimeManager& runtime = bench.runtime;

        // The longest gap between two turns of the main thread's event loop, in the main thread's
        // own CPU time (what it spent away from the loop) and on the wall clock (which adds the
        // time other processes of the machine had its core).
        Clock::duration longest{};
        double longestCPU = 0;
        auto last = Clock::now();
        double lastCPU = threadCPU();
        QTimer heartbeat;
        // With an interval of 0 the timer fires on every turn of the event loop, so the time
        // between two beats is what the loop spent on other work.
        heartbeat.setInterval(0);
        QObject::connect(&heartbeat, &QTimer::timeout, [&] {
            const auto now = Clock::now();
            const double cpu = threadCPU();
            longest = std::max(longest, now - last);
            longestCPU = std::max(longestCPU, cpu - lastCPU);
            last = now;
            lastCPU = cpu;
        });

        std::vector<double> stalls;
        std::vector<double> cpuStalls;
        bool done = false;
        // The coroutine uses the captures stored in this lambda object, so run has to stay alive
        // until the coroutine has finished. It does, as both live to the end of the block.
        auto run = [&]() -> QCoro::Task<> {
            for (int pass = 0; pass < passes; ++pass) {
                // Every pass starts its measurements anew. Otherwise the time between two passes
                // would count as a stall of the next one.
                last = Clock::now();
                lastCPU = threadCPU();
                longest = {};
                longestCPU = 0;
                heartbeat.start();
                // A failed pass marks the run as failed but does not end it, so the loop still
                // reaches quit and exec returns.
                try {
                    co_await runtime.synchronize();
                } catch (const std::exception& error) {
                    std::fprintf(stderr, "synchronisation failed: %s\n", error.what());
                    status = 1;
                }
                heartbeat.stop();
                // No beat sees the stretch from the last beat to the end of the pass, so it is
                // added by hand. With beats at 0, 2 and 9 ms and the end at 21 ms, the longest gap
                // is 12 and not 7.
                longest = std::max(longest, Clock::now() - last);
                longestCPU = std::max(longestCPU, threadCPU() - lastCPU);
                if (pass > 0) { // the first pass builds the lists from nothing
                    // The wall figure is a clock duration and has to be converted, while threadCPU
                    // already counts in milliseconds.
                    stalls.push_back(milliseconds(longest));
                    cpuStalls.push_back(longestCPU);
                }
            }
            done = true;
            application.quit();
        };
        // The task starts at once and runs to its first suspension. Keeping it in a variable holds
        // on to it until the block ends.
        auto running = run();
        // If no pass had to suspend, quit was called before the loop existed and had no effect.
        // Entering exec then would never return, hence the check.
        if (!done)
            application.exec();
        // A short list would make the stalls look better than they are, so the published count has
        // to match the input.
        if (runtime.containers().size() != static_cast<std::size_t>(containers)) {
            std::fprintf(stderr, "published %zu containers, not %d\n", runtime.containers().size(), containers);
            status = 1;
        }

        // The peer: the same decoding and ordering on the main thread, against the shown lists.
        std::vector<double> peer;
        for (int pass = 0; pass < passes; ++pass) {
            // The answers are built anew for each pass because digestInventory is given them by
            // move, and before the clock starts, so that copying them is not timed.
            qb::InventoryAnswers raw{.containers = {answers.containers, nullptr},
                                     .images = {answers.images, nullptr},
                                     .volumes = {answers.volumes, nullptr},
                                     .networks = {answers.networks, nullptr}};
            const auto start = Clock::now();
            // Collecting the keys of the shown lists is part of the timed work.
            const auto digest =
                qb::digestInventory(std::move(raw), {.containers = qb::inventoryKeys(runtime.containers()),
                                                     .images = qb::inventoryKeys(runtime.images()),
                                                     .volumes = qb::inventoryKeys(runtime.volumes()),
                                                     .networks = qb::inventoryKeys(runtime.networks())});
            peer.push_back(milliseconds(Clock::now() - start));
            if (!digest.errors.empty())
                status = 1;
        }
        // The stalls are reported as the worst case and the peer as its median, so one slow peer
        // pass does not change the comparison.
        std::printf("%.3f %.3f %.3f\n", *std::max_element(cpuStalls.begin(), cpuStalls.end()),
                    *std::max_element(stalls.begin(), stalls.end()), median(peer));
    }
    std::filesystem::remove_all(scratch);
    return status;
}
