// The real VM with its guest service and engine, booted once for all of these tests, in the order
// they are written. Images are made locally and imported; nothing leaves this host.

#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <list>
#include <sstream>

#include "app/host/cli_process.h"
#include "app/host/socket_http.h"
#include "app/host/socket_relay.h"
#include "platform/async/main_thread.h"
#include "platform/linux/qemu_machine.h"
#include "shared/failure.h"
#include "shared/json.h"
#include "tests/support/event_loop.h"
#include "tests/support/temporary_folder.h"
#include "tests/system/machine_fixture.h"

namespace qb {
namespace {

using namespace std::chrono_literals;

// What one run of the plain docker client left behind. The output holds both streams with the
// white space at its ends removed, so tests compare it without a final newline; a status of -1
// stands for a crash.
struct DockerRun {
    std::string output;
    int status = -1;
};

// GoogleTest makes a new fixture object for every test, so the VM, its host, the relays and the
// folder are static and outlive each of them. Commands reach the guest in two ways: docker() and
// cli() talk to docker.sock, control() to control.sock, and both sockets end in
// machine_->connect(). Images and volumes stay in the VM from one test to the next, so a test that
// adds containers under fixed names has to think of the later ones.
class Engine : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder_ = new test::TemporaryFolder;
        // The folder and both variables come before the host is made, so that everything started
        // afterwards, child processes included, inherits paths inside the temporary folder.
        std::filesystem::create_directory(*folder_ / "runtime");
        ::setenv("XDG_RUNTIME_DIR", (*folder_ / "runtime").c_str(), 1);
        ::setenv("QUILLBARROW_CLI_CONFIG", (*folder_ / "cli-config").c_str(), 1);
        host_ = new qemu::QemuHost(test::hostPrograms());
        boot();
        ASSERT_EQ(docker({"import", test::environmentPath("QB_TEST_IMAGES") + "/tiny.tar", "quillbarrow-tiny"}).status,
                  0);
        ASSERT_EQ(
            docker({"import", test::environmentPath("QB_TEST_IMAGES") + "/bookworm-slim.tar", "debian:bookworm-slim"})
                .status,
            0);
    }

    static void TearDownTestSuite()
    {
        // Teardown runs against the order of construction: the relays' callbacks use machine_, the
        // machine came from host_, and the disks, sockets and console log lie in the folder, which
        // therefore goes last.
        relays_.clear();
        if (machine_ && machine_->canStop())
            test::await(machine_->stop());
        machine_.reset();
        delete host_;
        delete folder_;
    }

    // Starts the VM, relays docker.sock and control.sock to it, and hands the guest its network.
    static void boot()
    {
        // Only the first boot creates a machine. A later call starts the same one again on the
        // same disks, which is what lets images and volumes survive a restart.
        if (!machine_)
            machine_ = host_->create(test::prepareMachine(folder_->path()));
        test::await(machine_->start());
        // Relays of an earlier boot go before new ones take the same socket names.
        relays_.clear();
        relays_.push_back(relay("docker.sock", 2375));
        relays_.push_back(relay("control.sock", 2376));
        // The relays exist before the guest's services listen, so early requests fail and count as
        // "not yet". Each try gets 2 seconds, the whole wait 180, and only an answer that parses
        // as JSON ends it; otherwise the guest's console goes into the failure message.
        ASSERT_TRUE(test::waitUntil(
            [] {
                try {
                    return json::tryParse(control("GET", "/health", std::nullopt, 2s)).has_value();
                } catch (const std::exception&) {
                    return false;
                }
            },
            180s))
            << console();
        // Sent only once /health has answered. The share list starts empty; share() fills it later
        // while the VM runs.
        control("POST", "/startup",
                R"({"network":{"mode":"dhcp","ipv6":{"mode":"disabled"}},"shares":[],"bridge":false})");
    }

    // Listens on the socket `name` in the test's folder and gives each client a new connection to
    // `port` in the guest. The relay asks through a callback, and the work moves to the main
    // thread, where the machine is used.
    static std::unique_ptr<SocketRelay> relay(const std::string& name, std::uint16_t port)
    {
        auto relay = SocketRelay::unixSocket(*folder_ / name);
        relay->start([port](std::function<void(int)> done) {
            async::postToMainThread([port, done] {
                // The lambda captures nothing and takes its values as parameters on purpose: a
                // coroutine copies parameters into its own frame, while captures would die with
                // the temporary lambda as soon as co_await suspends.
                [](std::uint16_t guestPort, std::function<void(int)> reply) -> QCoro::Task<> {
                    int fd = -1;
                    try {
                        // release() gives up ownership, so the descriptor now belongs to whoever
                        // receives the reply. If connecting throws, fd stays -1 and the relay
                        // still gets its answer.
                        fd = (co_await machine_->connect(guestPort)).release();
                    } catch (const std::exception&) {
                    }
                    reply(fd);
                }(port, done);
            });
        });
        return relay;
    }

    static std::string control(const std::string& method, const std::string& path,
                               std::optional<std::string> body = std::nullopt, std::chrono::seconds timeout = 120s)
    {
        return test::await(SocketHTTP::request(
            {.timeout = timeout, .socket = *folder_ / "control.sock", .method = method, .path = path, .body = body}));
    }

    // Runs the client to its end, at most 600 seconds. It polls the state instead of blocking in
    // waitForFinished(), because the relay posts every connection to this same main thread; a
    // blocked thread would leave the client waiting for an engine it can't reach.
    static DockerRun docker(const std::vector<std::string>& args)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DOCKER_HOST", QString::fromStdString("unix://" + *folder_ / "docker.sock"));
        // A configuration folder of its own keeps the logins and contexts of the user who runs the
        // tests out of the result.
        environment.insert("DOCKER_CONFIG", QString::fromStdString(*folder_ / "docker-config"));
        process.setProcessEnvironment(environment);
        QStringList arguments;
        for (const auto& arg : args)
            arguments << QString::fromStdString(arg);
        process.start(QString::fromStdString(test::environmentPath("QB_DOCKER_TOOLS") + "/bin/docker"), arguments);
        process.waitForStarted();
        test::waitUntil([&] { return process.state() == QProcess::NotRunning; }, 600s);
        return {process.readAll().trimmed().toStdString(),
                process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1};
    }

    // The bundled tool with its plug-ins as the app runs it, in `directory`, aimed at the relayed
    // engine. Builds under emulation take minutes, longer than test::await waits.
    static CLIResult cli(std::vector<std::string> arguments, const std::string& directory)
    {
        // The runner takes the folder that contains the Docker tools folder, not the tools folder
        // itself.
        const CLIProcess runner(std::filesystem::path(test::environmentPath("QB_DOCKER_TOOLS")).parent_path());
        std::optional<CLIResult> result;
        // An exception inside the coroutine is kept here and thrown again below, so the test sees
        // the original error rather than a wait that runs out.
        std::exception_ptr error;
        auto running = [&]() -> QCoro::Task<> {
            try {
                result = co_await runner.run({.arguments = std::move(arguments),
                                              .host = "unix://" + *folder_ / "docker.sock",
                                              .directory = directory});
            } catch (...) {
                error = std::current_exception();
            }
        }();
        // Either outcome ends the wait; neither within 900 seconds means the tool hangs.
        if (!test::waitUntil([&] { return result || error; }, 900s))
            throw std::runtime_error("the Docker CLI did not finish");
        if (error)
            std::rethrow_exception(error);
        return *result;
    }

    // Shares `shares` with the running VM and tells the guest; the guest folder of each path.
    static std::map<std::string, std::string> share(const std::vector<MachineShare>& shares)
    {
        // The machine has to offer the folders before the guest is told to mount them.
        test::await(machine_->setShares(shares));
        json::Value descriptors = json::Value::array();
        for (const auto& s : shares)
            descriptors.push_back(
                {{"key", s.key}, {"tag", "macos"}, {"path", s.path}, {"readonly", s.readOnly}, {"directory", s.key}});
        const auto answer = json::parse(control("POST", "/shares", json::Value{{"shares", descriptors}}.dump(), 30s));
        std::map<std::string, std::string> mounts;
        // The guest lists what it really mounted. A share it left out is missing from the map, so
        // callers check the size before they use at().
        for (const auto& mounted : answer["mounted"])
            mounts[mounted["path"].get<std::string>()] = mounted["mount"].get<std::string>();
        return mounts;
    }

    // Reads the log afresh each time; if there is none yet, the text is empty, which suits its use
    // in failure messages.
    static std::string console()
    {
        std::ifstream in(*folder_ / "console.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static test::TemporaryFolder* folder_;
    static qemu::QemuHost* host_;
    static std::unique_ptr<Machine> machine_;
    static std::list<std::unique_ptr<SocketRelay>> relays_;
};

test::TemporaryFolder* Engine::folder_ = nullptr;
qemu::QemuHost* Engine::host_ = nullptr;
std::unique_ptr<Machine> Engine::machine_;
std::list<std::unique_ptr<SocketRelay>> Engine::relays_;

TEST_F(Engine, RunsTheImportedImages)
{
    EXPECT_EQ(docker({"run", "--rm", "quillbarrow-tiny", "echo", "hallo"}).output, "hallo");
    const auto debian = docker({"run", "--rm", "debian:bookworm-slim", "cat", "/etc/debian_version"});
    // Bookworm is Debian 12; only the major version is compared, so a newer point release of the
    // image still passes.
    EXPECT_TRUE(debian.output.starts_with("12.")) << debian.output;
}

TEST_F(Engine, ServesAContainersWebServerToTheHostThroughTheGuest)
{
    // "-f" keeps httpd in the foreground; otherwise the container's main process would end and the
    // container with it. Port 8080 is the guest's, 80 the container's.
    ASSERT_EQ(docker({"run", "-d", "--name", "web", "-p", "8080:80", "quillbarrow-tiny", "httpd", "-f", "-p", "80",
                      "-h", "/www"})
                  .status,
              0);
    const auto health = json::parse(control("GET", "/health", std::nullopt, 5s));
    // The guest's own IPv4 address, taken from eth0 alone, since the list can also name other
    // interfaces such as Docker's bridges.
    std::string address;
    for (const auto& interface : health["addresses"])
        if (interface["ifname"] == "eth0")
            for (const auto& info : interface["addr_info"])
                if (info["family"] == "inet")
                    address = info["local"].get<std::string>();
    ASSERT_FALSE(address.empty()) << health.dump();
    std::string page;
    test::waitUntil(
        [&] {
            try {
                // Dials the guest's address directly, without a relay. The server may not listen
                // yet, so an AppFailure only leads to the next try.
                const auto stream = test::await(machine_->dial(address, 8080));
                // With HTTP/1.0 and no keep-alive the server closes after its answer, which is
                // what ends the read loop below.
                const std::string request = "GET / HTTP/1.0\r\n\r\n";
                (void)::write(stream.get(), request.data(), request.size());
                char buffer[4096];
                ssize_t n = 0;
                // Drops what an earlier try read, so that two partial answers never add up to a
                // match.
                page.clear();
                while ((n = ::read(stream.get(), buffer, sizeof buffer)) > 0)
                    page.append(buffer, static_cast<std::size_t>(n));
                return page.find("hallo aus dem Container") != std::string::npos;
            } catch (const AppFailure&) {
                return false;
            }
        },
        60s);
    EXPECT_NE(page.find("hallo aus dem Container"), std::string::npos) << page;
    docker({"rm", "-f", "web"});
}

TEST_F(Engine, AFolderSharedWhileItRunsServesContainersAndReadOnlyHolds)
{
    // Comma, spaces and umlauts are characters that option lists, shells or encodings treat
    // specially; the path has to survive all of them on its way to the guest.
    const std::string odd = *folder_ / "Projekt, mit Leerzeichen und Ümläut";
    const std::string locked = *folder_ / "nur lesen";
    std::filesystem::create_directory(odd);
    std::filesystem::create_directory(locked);
    std::ofstream(odd + "/input.txt") << "vom Host";
    std::ofstream(locked + "/kept.txt") << "bleibt";
    const auto mounts = share({{.key = "share00000000000000000000000000000001", .path = odd, .readOnly = false},
                               {.key = "share00000000000000000000000000000002", .path = locked, .readOnly = true}});
    ASSERT_EQ(mounts.size(), 2u);

    // Covers both directions: the container prints the host's file and writes one of its own,
    // whose text is redirected and so doesn't show in the output.
    const auto read = docker({"run", "--rm", "-v", mounts.at(odd) + ":/work", "quillbarrow-tiny", "sh", "-c",
                              "cat /work/input.txt && echo vom Gast > /work/output.txt"});
    EXPECT_EQ(read.output, "vom Host");
    std::ifstream written(odd + "/output.txt");
    std::string line;
    std::getline(written, line);
    EXPECT_EQ(line, "vom Gast");

    // Even a privileged container, root in the guest, cannot write the read-only share. The errors go
    // into the one ordered stream, so that the last line is the file's content.
    const auto attack =
        docker({"run", "--rm", "--privileged", "-v", mounts.at(locked) + ":/locked", "quillbarrow-tiny", "sh", "-c",
                "exec 2>&1; mount -o remount,rw /locked; touch /locked/new; rm -f /locked/kept.txt; "
                "echo x > /locked/kept.txt; cat /locked/kept.txt"});
    // Takes the text after the last newline: "some error\nbleibt" gives "bleibt". With no newline,
    // rfind returns npos, and npos + 1 wraps to 0, so the whole output is compared.
    EXPECT_EQ(attack.output.substr(attack.output.rfind('\n') + 1), "bleibt") << attack.output;
    // Looks at the host's folder too, since the container's view alone wouldn't prove that nothing
    // got through.
    EXPECT_FALSE(std::filesystem::exists(locked + "/new"));
    std::ifstream kept(locked + "/kept.txt");
    // If the file were gone, `line` would keep "vom Gast" from above and the comparison would
    // still fail.
    std::getline(kept, line);
    EXPECT_EQ(line, "bleibt");
}

TEST_F(Engine, BuildxBuildsOnALocalImageAndKeepsTheBuildInItsHistory)
{
    const std::string context = *folder_ / "build context";
    std::filesystem::create_directory(context);
    std::ofstream(context + "/Dockerfile") << "FROM quillbarrow-tiny\n"
                                              "COPY greeting.txt /greeting.txt\n"
                                              "RUN echo gebaut >> /greeting.txt\n";
    std::ofstream(context + "/greeting.txt") << "hallo\n";
    // The context "." is resolved against the directory given to cli(), whose name contains a
    // space.
    const auto build = cli({"buildx", "build", "--progress", "plain", "--tag", "quillbarrow-built", "."}, context);
    ASSERT_EQ(build.status, 0) << build.combinedText();
    // The first line proves that COPY took the host's file, the second that RUN ran on top of it.
    EXPECT_EQ(docker({"run", "--rm", "quillbarrow-built", "cat", "/greeting.txt"}).output, "hallo\ngebaut");

    // Relies on the build just made: the engine must have recorded it, and as completed.
    const auto history = cli({"buildx", "history", "ls", "--format", "{{.Name}} {{.Status}}"}, context);
    ASSERT_EQ(history.status, 0) << history.combinedText();
    EXPECT_NE(history.standardOutput.find("Completed"), std::string::npos) << history.combinedText();
}

TEST_F(Engine, ComposeUpRunsAServiceOnANetworkOfItsOwn)
{
    const std::string project = *folder_ / "compose project";
    std::filesystem::create_directory(project);
    std::ofstream(project + "/compose.yaml") << "services:\n"
                                                "  greeter:\n"
                                                "    image: quillbarrow-tiny\n"
                                                "    pull_policy: never\n"
                                                "    command: [\"sh\", \"-c\", \"echo hallo aus Compose\"]\n"
                                                "    networks: [own]\n"
                                                "networks:\n"
                                                "  own: {}\n";
    // Without "-d", up stays attached until the service ends. The greeter only echoes a line, so
    // the command returns by itself with that line in its output.
    const auto up = cli({"compose", "--project-name", "quillbarrow-compose", "up"}, project);
    ASSERT_EQ(up.status, 0) << up.combinedText();
    EXPECT_NE(up.standardOutput.find("hallo aus Compose"), std::string::npos) << up.combinedText();
    // Compose names the container project-service-number and the network project_network. The
    // template joins the names of all networks, so equality also shows that the container is on no
    // other.
    EXPECT_EQ(docker({"inspect", "--format", "{{range $name, $_ := .NetworkSettings.Networks}}{{$name}}{{end}}",
                      "quillbarrow-compose-greeter-1"})
                  .output,
              "quillbarrow-compose_own");

    const auto down = cli({"compose", "--project-name", "quillbarrow-compose", "down"}, project);
    ASSERT_EQ(down.status, 0) << down.combinedText();
    // Inspecting a network that no longer exists fails, so a status other than 0 proves that down
    // removed it.
    EXPECT_NE(docker({"network", "inspect", "quillbarrow-compose_own"}).status, 0);
}

TEST_F(Engine, AVolumeOutlivesPreparedPowerCutWithCleanDisks)
{
    ASSERT_EQ(docker({"volume", "create", "kept"}).status, 0);
    // "--rm" removes the container but not a named volume, and sync writes the file out before the
    // VM goes down.
    ASSERT_EQ(
        docker({"run", "--rm", "-v", "kept:/data", "quillbarrow-tiny", "sh", "-c", "echo bleibt > /data/f && sync"})
            .status,
        0);
    control("POST", "/prepare-poweroff", "{}", 0s);
    // The relays go before the machine stops, so no client can ask for a connection to it
    // meanwhile; boot() makes new ones.
    relays_.clear();
    test::await(machine_->stop());
    // Checked while the VM is off, because a mounted file system would look inconsistent. "-n"
    // changes nothing on the disk, "-f" checks even one marked clean, and only a status of 0 means
    // no errors. The quotes protect the path from the shell.
    for (const char* disk : {"system.raw", "data.raw"}) {
        const std::string command = "/sbin/e2fsck -n -f '" + *folder_ / disk + "' >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << disk << " is not clean";
    }
    // The same machine and disks again. No image is imported this time, so the run below needs
    // both the image and the volume to have survived.
    boot();
    EXPECT_EQ(docker({"run", "--rm", "-v", "kept:/data", "quillbarrow-tiny", "cat", "/data/f"}).output, "bleibt");
}

} // namespace
} // namespace qb
