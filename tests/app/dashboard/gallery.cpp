// Pictures of every dashboard page, for checking the look by eye: dashboard_gallery FOLDER.
// Not part of the app. Each page is taken in German and English, light and dark, at the
// smallest window size and a large one, with an empty runtime (stopped, nothing in the engine)
// and a full one (running, every list with very long names, a long log in the detail column, a
// delayed refresh), in the app's window with its toolbar. The full runtime also gives pictures
// of the alert "Aktion fehlgeschlagen", of the deletion dialog and of the sheets. Files are named
// language-scheme-size-content-section.png. The detail column with a container's live resources
// is taken apart, a minute of readings from a small engine of the gallery's own on a clock that
// skips each wait, as language-scheme-metrics-live.png and, once the container stopped,
// language-scheme-metrics-stopped.png. The Builds page is taken apart too, on a Docker tool of the
// gallery's own: a history, a record's details and its logs in the detail column, and the texts of
// a history that cannot be read (a tool that hangs past its time limit, a list larger than the
// runner keeps, a tool that fails), as language-scheme-builds-NAME.png. The Backups page of the
// full runtime is shown in each of its modes, during a run and with its question, in the window
// and whole, as language-scheme-size-full-backups-NAME.png.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/backup/backup_controller.h"
#include "app/backup/backup_store.h"
#include "app/builds/build_history_controller.h"
#include "app/commands/launch_controller.h"
#include "app/dashboard/backups/backup_import_sheet.h"
#include "app/dashboard/backups/backup_restore_section.h"
#include "app/dashboard/backups/backup_view.h"
#include "app/dashboard/content_view.h"
#include "app/dashboard/details/container_metrics_view.h"
#include "app/dashboard/details/detail_column.h"
#include "app/dashboard/pages/build_history_page.h"
#include "app/dashboard/sidebar.h"
#include "app/host/socket_address.h"
#include "app/host/vm_hostname.h"
#include "app/host/volume_finder.h"
#include "app/runtime/runtime_manager.h"
#include "app/shell/language.h"
#include "app/shell/main_window.h"
#include "app/views/localized_text.h"
#include "app/views/sheet.h"
#include "app/views/style.h"
#include "platform/async/blocking.h"
#include "platform/async/clock.h"
#include "shared/texts.h"

namespace {

using namespace qb;

// Stands in for the machine host that each runtime here is given. The runtimes are marked as
// running by hand, so none of the pictures needs a machine.
class NoMachines final : public MachineHost {
public:
    MachineLimits limits() const override { return {}; }
    std::vector<NetworkAdapter> adapters() const override { return {}; }
    std::unique_ptr<Machine> create(MachineConfiguration) override
    {
        // Throws instead of returning null, so that a path which does try to start a machine is
        // noticed at once.
        throw std::logic_error("the gallery starts no VM");
    }
};

// Besides being shown, this name goes unescaped into JSON texts and becomes part of a file name in
// the backup folder. Keep it free of quotes, backslashes and slashes.
const std::string longName = "a-container-with-a-very-long-name-that-does-not-fit-anywhere-in-one-line-at-all";

void fill(RuntimeManager& runtime)
{
    std::vector<DockerContainer> containers;
    const char* states[] = {"running", "exited", "paused", "created", "restarting"};
    for (int i = 0; i < 24; ++i) {
        DockerContainer container;
        // 64 characters like a real ID, with the first two replaced by 10 + i. That keeps the 24
        // IDs apart although the letters repeat after six: container 0 starts "10aa", container 6
        // "16aa".
        container.Id = std::string(64, static_cast<char>('a' + i % 6));
        container.Id.replace(0, 2, std::to_string(10 + i));
        container.Names = {"/" + (i == 0 ? longName : "web-" + std::to_string(i))};
        container.Image = i == 1 ? "registry.example.internal:5000/team/very/deep/path/image-name:2026.12.29-build.1234"
                                 : "nginx:alpine";
        container.State = states[i % 5];
        container.Status = i % 5 == 0 ? "Up 3 hours" : "Exited (0) 2 days ago";
        // One published port, with a host port of its own for each container (8080 to 8103), and
        // one that is exposed only and so has neither address nor public port.
        container.Ports = std::vector<DockerPort>{
            {.IP = "0.0.0.0", .PrivatePort = 80, .PublicPort = 8080 + i, .Type = "tcp"},
            {.IP = std::nullopt, .PrivatePort = 5432, .PublicPort = std::nullopt, .Type = "tcp"}};
        containers.push_back(container);
    }
    runtime.setContainers(containers);
    std::vector<DockerImage> images;
    // Image 3 has no tags at all, the case of an untagged image. Sizes climb in steps of
    // 37,000,000 bytes, from 37 MB for the first to 740 MB for the last.
    for (int i = 0; i < 20; ++i)
        images.push_back(
            {.Id = "sha256:" + std::string(64, static_cast<char>('0' + i % 10)),
             .RepoTags = i == 3 ? std::nullopt
                                : std::optional<std::vector<std::string>>(
                                      {i == 0 ? "registry.example.internal:5000/" + longName + ":latest"
                                              : "library/image-" + std::to_string(i) + ":1." + std::to_string(i)}),
             .Size = 1'000'000LL * (i + 1) * 37});
    runtime.setImages(images);
    std::vector<DockerVolume> volumes;
    for (int i = 0; i < 16; ++i)
        volumes.push_back({.Name = i == 0 ? longName + "-data" : "volume-" + std::to_string(i),
                           .Driver = i == 5 ? "nfs" : "local",
                           .Mountpoint = "/var/lib/docker/volumes/v/_data"});
    runtime.setVolumes(volumes);
    std::vector<DockerNetwork> networks = {{.Id = "n1", .Name = "bridge", .Driver = "bridge"},
                                           {.Id = "n2", .Name = "host", .Driver = "host"},
                                           {.Id = "n3", .Name = "none", .Driver = "null"},
                                           {.Id = "n4", .Name = longName + "-net", .Driver = "macvlan"}};
    runtime.setNetworks(networks);
    std::string log;
    for (int i = 0; i < 400; ++i)
        log += "2026-12-29T10:" + std::to_string(10 + i % 50) +
               ":00.000000000Z GET /api/v1/items?page=" + std::to_string(i) +
               " 200 1.2ms – Verbindung hergestellt, Größe des Puffers 4096 Bytes, " + longName + "\n";
    runtime.setDetails(log);
    // A copy is changed and handed back whole, so the settings not named here keep their values.
    // The three shares cover a plain folder, a read-only one and an automatic one.
    auto settings = runtime.settings();
    settings.shares = {{.path = "/tmp"},
                       {.path = "/home/ann/projects/" + longName + "/" + longName, .readOnly = true},
                       {.path = "/media/usb/photos", .automatic = true}};
    runtime.setSettings(settings);
    // Only the first share gets a mount; the other two are left as shares without one.
    runtime.setShareMounts({{"/tmp", "/macos/tmp"}});
    // The first container is running and carries the long name, so the detail column is pictured
    // with both.
    runtime.setSelectedContainerID(containers[0].Id);
    runtime.setSynchronizationError("Zeitüberschreitung bei /containers/json?all=1 nach 5 s (Engine antwortet nicht)");
    runtime.setState("Läuft");
    runtime.setRunning(true);
}

std::string recorded(const std::string& name)
{
    // Opened in binary mode so that the bytes reach the decoders as they were recorded. The folder
    // is fixed when the program is built.
    std::ifstream file(std::string(QB_SUMMARY_ANSWERS) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A clock on which every wait is over at once: an alarm rings on the next turn of the event loop,
// and the time jumps to its deadline.
class SkippingClock final : public Clock {
public:
    // Time stands still between alarms and moves only when one rings. The wall time below stays
    // real.
    Instant now() const override { return now_; }
    WallTime wallTime() const override { return std::chrono::system_clock::now(); }
    std::unique_ptr<Alarm> alarm(Instant deadline, std::function<void()> ring) override
    {
        // The alarm is also the context object of the timer. Destroying it cancels a ring that is
        // still pending, so its owner stops waiting just by letting go of it.
        auto alarm = std::make_unique<QueuedAlarm>();
        // Even a wait of zero goes through the event loop, so the caller holds the alarm before
        // `ring` runs. The callback uses the clock itself, which therefore has to outlive its
        // alarms.
        QTimer::singleShot(0, alarm.get(), [this, deadline, ring = std::move(ring)] {
            // Alarms may ring out of the order of their deadlines. With the time at 5 and a
            // deadline of 3, max keeps it at 5, so that it does not run backwards.
            now_ = std::max(now_, deadline);
            ring();
        });
        return alarm;
    }

private:
    // A QObject only to serve as the timer's context. It has no signals or slots and so needs no
    // Q_OBJECT.
    class QueuedAlarm final : public Alarm, public QObject {};
    Instant now_{Duration(1'000'000'000)};
};

// The engine's stats answers for a container that works in waves: reading n of a series, with
// counters that only grow.
class StatsEngine {
public:
    explicit StatsEngine(const std::string& socketPath)
    {
        ::unlink(socketPath.c_str());
        // A socket file left by an earlier round has to be gone by now, since bind refuses a path
        // that exists, and each language and scheme serves under the same one.
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un address = unixSocketAddress(socketPath);
        if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 16) != 0)
            std::fprintf(stderr, "cannot serve %s\n", socketPath.c_str());
        // The thread starts only after listen, so a client that connects once the constructor has
        // returned is at least queued.
        thread_ = std::thread([this] { serve(); });
    }
    // The order matters: shutdown makes the blocked accept fail, which ends `serve`; join waits
    // for that; only then is the descriptor closed, so the thread cannot accept on a number that
    // was given out again.
    ~StatsEngine()
    {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }

private:
    void serve()
    {
        for (;;) {
            // Connections are served one after the other, with one answer each. A failing accept
            // is the way out of the loop, and the destructor brings it about.
            const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                return;
            std::string head;
            char buffer[4096];
            // Reads up to the blank line that ends a request's head. What was asked for is not
            // looked at, as every request gets the next stats reading.
            while (head.find("\r\n\r\n") == std::string::npos) {
                const auto n = ::recv(connection, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                head.append(buffer, static_cast<std::size_t>(n));
            }
            // The first answer is reading 0, in which the counters are still zero, and each
            // connection moves the series on by one.
            const std::string body = answer(served_++);
            // Content-Length counts bytes, and the connection closes after each answer, so the
            // client can tell the end either way. MSG_NOSIGNAL turns a client that has already
            // hung up into a failed send instead of a signal that ends the program.
            const std::string raw =
                "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\nConnection: close\r\n\r\n" + body;
            (void)::send(connection, raw.data(), raw.size(), MSG_NOSIGNAL);
            ::close(connection);
        }
    }

    // Adds the series up from its start for each call instead of keeping totals, so reading n
    // depends on n alone. Every step adds zero or more, which is why the counters never fall.
    static std::string answer(int n)
    {
        double cpu = 0, rx = 0, tx = 0, read = 0, write = 0;
        for (int i = 1; i <= n; ++i) {
            // The wave lies between 0 and 1. Reception follows it, from 300,000 to 2,100,000 bytes
            // a reading, while sending uses 1 - wave and peaks where reception is low.
            const double wave = 0.5 + 0.5 * std::sin(i / 4.0);
            cpu += 2e8 * (0.2 + 1.4 * wave);
            rx += 2 * (150'000 + 900'000 * wave);
            tx += 2 * (40'000 + 200'000 * (1 - wave));
            // Every seventh reading is a burst of 12,000,000 bytes; the others stay at 160,000 or
            // below, so the read curve shows single spikes.
            read += i % 7 == 0 ? 12e6 : 2 * 80'000 * wave;
            write += 2 * 500'000 * wave;
        }
        // Memory is a level and not a counter, so it may fall: it swings between 120 and 240
        // million bytes. At n = 0 it is 180 million, or 160 million once the inactive file cache
        // is taken off as docker stats does.
        const double memory = 180e6 + 60e6 * std::sin(n / 6.0);
        // Cut to whole numbers, because to_string of a double would write six decimals into what
        // are integer counters in the engine's answer.
        const auto number = [](double value) { return std::to_string(static_cast<long long>(value)); };
        // System time grows by 8 * 2e9 ns a reading, that is two seconds on eight CPUs. The
        // container adds between 0.04e9 and 0.32e9 ns to it, so the usual formula, share of system
        // time times CPUs, gives 2 % to 16 %.
        return R"({"cpu_stats": {"cpu_usage": {"total_usage": )" + number(cpu) + R"(}, "system_cpu_usage": )" +
               number(1e12 + n * 8 * 2e9) + R"(, "online_cpus": 8}, "memory_stats": {"usage": )" + number(memory) +
               R"(, "limit": 8326942720, "stats": {"inactive_file": 20000000}}, "networks": {"eth0": {"rx_bytes": )" +
               number(rx) + R"(, "tx_bytes": )" + number(tx) +
               R"(}}, "blkio_stats": {"io_service_bytes_recursive": [{"op": "read", "value": )" + number(read) +
               R"(}, {"op": "write", "value": )" + number(write) + "}]}}";
    }

    int listener_ = -1;
    std::atomic<int> served_ = 0;
    std::thread thread_;
};

// Declared ahead of its definition because `saveMetrics` comes first.
void save(QWidget& widget, const QString& path);

// The detail column with the live resources of a busy container, then of the same one stopped.
void saveMetrics(MachineHost& machines, const QString& scratch, const QString& prefix, const QDir& folder)
{
    // Declared before the runtime that refers to it, so that it is destroyed after it.
    SkippingClock skipping;
    RuntimeManager runtime({.machines = machines,
                            .clock = skipping,
                            .makeVolumeFinder = [] { return std::unique_ptr<VolumeFinder>(); },
                            .hostname = nullptr,
                            .resourcesFolder = (scratch + QStringLiteral("/Resources")).toStdString(),
                            .bridgePrompt = nullptr});
    // bind does not create folders, so the socket's folder has to exist before the engine opens
    // its listener in it.
    QDir().mkpath(QString::fromStdString(runtime.socketDirectory()));
    StatsEngine engine(runtime.dockerSocketPath());
    DockerContainer container;
    // Twelve characters to tell it by and 52 to fill it up to the 64 of a full ID.
    container.Id = "3f9c2a7be01d" + std::string(52, 'e');
    container.Names = {"/" + longName};
    container.State = "running";
    runtime.setContainers({container});
    runtime.setRunning(true);
    runtime.setDashboardVisible(true);
    runtime.setDetails("{\n  \"cpu_stats\": {}\n}");
    DashboardModel model(runtime);
    DetailColumn column(model);
    column.resize(380, 640);
    column.show();
    runtime.setSelectedContainerID(container.Id);
    runtime.setContainerDetailMode(ContainerDetailMode::resources);
    QCoreApplication::processEvents();
    auto* view = column.findChild<ContainerMetricsView*>();
    // Measured on the real clock, since the runtime's own clock races ahead and could not tell
    // when to give up.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // 31 readings span 30 intervals of two seconds, the full minute. Without a view the loop ends
    // at once, and a run that gets stuck is pictured as it stands after 20 seconds.
    while (view != nullptr && view->history().samples().size() < 31 && std::chrono::steady_clock::now() < giveUp)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    save(column, folder.filePath(prefix + "metrics-live.png"));
    // The same ID with another state, so the selection stays valid and the open view sees its
    // container stop.
    container.State = "exited";
    runtime.setContainers({container});
    QTest::qWait(30);
    save(column, folder.filePath(prefix + "metrics-stopped.png"));
}

void save(QWidget& widget, const QString& path)
{
    // A picture that cannot be written is reported and the run goes on, so one failure does not
    // cost the others.
    if (!widget.grab().save(path))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

// A clock whose waits pass twenty times faster than real time, so that the history's rereads and
// the watchdog of a hanging command come within a picture's patience.
class HurriedClock final : public Clock {
public:
    Instant now() const override { return now_; }
    WallTime wallTime() const override { return std::chrono::system_clock::now(); }
    std::unique_ptr<Alarm> alarm(Instant deadline, std::function<void()> ring) override
    {
        auto alarm = std::make_unique<TimedAlarm>();
        // A deadline ten seconds ahead rings after 500 ms of real time. Unlike a skipped wait,
        // this leaves a real command time to answer before its time limit strikes.
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now_) / 20;
        // A deadline already passed gives a negative wait, which is raised to zero and rings on
        // the next turn of the event loop. As above, the alarm is the timer's context and cancels
        // it when destroyed.
        QTimer::singleShot(std::max(wait, std::chrono::milliseconds(0)), alarm.get(),
                           [this, deadline, ring = std::move(ring)] {
                               now_ = std::max(now_, deadline);
                               ring();
                           });
        return alarm;
    }

private:
    class TimedAlarm final : public Alarm, public QObject {};
    Instant now_{Duration(1'000'000'000)};
};

// Processes events until `done` holds, for at most `patience`.
bool waitFor(const std::function<bool()>& done, std::chrono::seconds patience = std::chrono::seconds(20))
{
    const auto giveUp = std::chrono::steady_clock::now() + patience;
    while (!done() && std::chrono::steady_clock::now() < giveUp)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asked once more after the loop, so that a condition fulfilled in the last slice of events
    // still counts. Callers report a false result and carry on.
    return done();
}

void writeExecutable(const QString& path, const std::string& text)
{
    QDir().mkpath(QFileInfo(path).path());
    // The stream is a temporary, so the file is written and closed at the end of this statement.
    // That has to come before the tool is run, since Linux refuses to execute a file still open
    // for writing.
    std::ofstream(path.toStdString()) << "#!/bin/sh\n" << text << "\n";
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A Docker tool whose Buildx answers as the file "mode" beside it says: "list" a history, "hang"
// a read that never ends, "huge" a list of 16 MiB and more, "fail" a refused read.
QString writeBuildxTool(const QString& resources)
{
    const QString tools = resources + QStringLiteral("/DockerTools");
    // The two plugins only have to exist and succeed. The answers come from the docker script
    // further down.
    writeExecutable(tools + QStringLiteral("/cli-plugins/docker-buildx"), "exit 0");
    writeExecutable(tools + QStringLiteral("/cli-plugins/docker-compose"), "exit 0");
    const std::string mode = (tools + QStringLiteral("/mode")).toStdString();
    // `times` goes in as it is and so brings its own leading comma, or is empty for a record
    // without any times.
    const auto record = [](const std::string& ref, const std::string& name, const std::string& status,
                           const std::string& times) {
        return R"({"ref":"default/default/)" + ref + R"(","name":")" + name + R"(","status":")" + status + "\"" +
               times + "}";
    };
    // One JSON object a line, with each of five states once. Among them are a record with the long
    // name, one without a name and one without times. The caller counts on there being five.
    const std::string list =
        record("qk1x7f0w2l3mz9e4c8v5b6n1a", "app", "Running", R"(,"created_at":"2026-12-29T21:58:12.402Z")") + "\n" +
        record("p9d2m4s6f8h0j1k3l5z7x9c2v", longName, "Completed",
               R"(,"created_at":"2026-12-29T21:40:03.118Z","completed_at":"2026-12-29T21:41:15.9Z")") +
        "\n" +
        record("w3e5r7t9y1u2i4o6p8a0s2d4f", "", "Error",
               R"(,"created_at":"2026-12-29T20:12:00Z","completed_at":"2026-12-29T20:12:04.25Z")") +
        "\n" +
        record("m1n2b3v4c5x6z7l8k9j0h1g2f", "worker", "Canceled",
               R"(,"created_at":"2026-12-28T09:05:30Z","completed_at":"2026-12-28T09:05:31Z")") +
        "\n" + record("z0x9c8v7b6n5m4l3k2j1h0g9f", "cache-warmup", "Queued", "");
    std::string logs;
    // Two lines a step make 120 lines, longer than the column is high. The stage is step % 6 + 1,
    // so step 5 reads 6/6 and step 6 starts over at 1/6.
    for (int step = 1; step <= 60; ++step)
        logs += "#" + std::to_string(step) + " [app " + std::to_string(step % 6 + 1) +
                "/6] RUN npm ci --omit=dev && npm run build -- --mode=production\n#" + std::to_string(step) + " DONE " +
                std::to_string(step % 9) + "s: added 812 packages\n";
    const std::string inspect = R"({
  "Name": "app",
  "Ref": "qk1x7f0w2l3mz9e4c8v5b6n1a",
  "Context": ".",
  "Dockerfile": "Dockerfile",
  "Platform": ["linux/amd64"],
  "Status": "Running",
  "CreatedAt": "2026-12-29T21:58:12.402Z",
  "NumCachedSteps": 4,
  "NumTotalSteps": 11,
  "NumCompletedSteps": 7,
  "BuildArgs": [{"Name": "NODE_ENV", "Value": "production"}]
})";
    // Wraps a text in single quotes for the shell. A quote inside ends the quoting, adds an
    // escaped quote and starts it again: it's becomes 'it'\''s'.
    const auto quoted = [](const std::string& text) {
        std::string out = "'";
        for (const char c : text)
            out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return out + "'";
    };
    // The script reads the mode on every call, so a change takes effect with the next command. The
    // arguments are padded with blanks to let a pattern match whole words at either end. "history
    // ls" must stand before the bare "ls", which would match it too. exec replaces the shell, so
    // ending the process ends the sleep itself. The huge answer is 84 bytes above 16 MiB.
    writeExecutable(tools + QStringLiteral("/bin/docker"),
                    "mode=$(cat '" + mode + "')\n" +
                        "case \" $* \" in\n"
                        "*' history ls '*)\n"
                        "  case $mode in\n"
                        "  hang) exec sleep 600;;\n"
                        "  huge) exec head -c 16777300 /dev/zero;;\n"
                        "  fail) echo 'ERROR: failed to list build records: no such builder instance' >&2; exit 1;;\n"
                        "  esac\n"
                        "  printf '%s\\n' " +
                        quoted(list) +
                        "; exit 0;;\n"
                        "*' history inspect '*) printf '%s\\n' " +
                        quoted(inspect) +
                        "; exit 0;;\n"
                        "*' history logs '*) printf '%s' " +
                        quoted(logs) +
                        "; exit 0;;\n"
                        "*' ls '*) echo default; echo observer-kit; exit 0;;\n"
                        "esac\nexit 0");
    return tools + QStringLiteral("/mode");
}

void setMode(const QString& file, const char* mode)
{
    // Opening the stream empties the file first, so a shorter mode leaves nothing of a longer one
    // behind.
    std::ofstream(file.toStdString()) << mode;
}

// The Builds page with a history, with a record's details and its logs, and with the reasons a
// history cannot be read, in a window of a runtime of its own.
void saveBuilds(MachineHost& machines, const QString& scratch, const QString& prefix, const QDir& folder)
{
    HurriedClock hurried;
    const QString resources = scratch + QStringLiteral("/BuildsResources");
    const QString mode = writeBuildxTool(resources);
    // Written before the runtime exists, so that even its first command finds a mode to read.
    setMode(mode, "list");
    RuntimeManager runtime({.machines = machines,
                            .clock = hurried,
                            .makeVolumeFinder = [] { return std::unique_ptr<VolumeFinder>(); },
                            .hostname = nullptr,
                            .resourcesFolder = resources.toStdString(),
                            .bridgePrompt = nullptr});
    DockerContainer kit;
    kit.Id = "7c1e0b5d9a2f" + std::string(52, '4');
    // Buildx names the containers of its builders this way, the builder's name followed by the
    // number of the node. The container makes the list look like that of an engine with such a
    // builder.
    kit.Names = {"/buildx_buildkit_" + longName.substr(0, 30) + "0"};
    kit.State = "running";
    runtime.setContainers({kit});
    runtime.setState("Läuft");
    runtime.setRunning(true);
    MainWindow window(runtime);
    window.resize(MainWindow::smallestSize);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        std::fprintf(stderr, "the window does not show\n");
    window.dashboard()->model().setSection("Builds");
    const auto shoot = [&](const char* name) {
        QTest::qWait(30);
        save(window, folder.filePath(prefix + "builds-" + name + ".png"));
    };
    auto* page = window.findChild<BuildHistoryView*>();
    // Finds the buttons by their text in the current language and only among the visible ones.
    // They are looked up afresh on each call, since the rows may have been rebuilt after a reread.
    const auto buttons = [&](const char* german) {
        std::vector<QAbstractButton*> found;
        if (page != nullptr)
            for (auto* button : page->findChildren<QAbstractButton*>())
                if (button->isVisible() && button->text() == uiText(german))
                    found.push_back(button);
        return found;
    };
    // Each of the five records brings one such button, so five of them mean that the whole list
    // has arrived.
    if (!waitFor([&] { return buttons("Details").size() == 5; }))
        std::fprintf(stderr, "the build history does not show\n");
    shoot("records");

    window.resize(1680, 1050);
    for (const auto& [button, name] : {std::pair{"Details", "details"}, {"Logs", "logs"}}) {
        // Emptied before the click, so that any text found afterwards must be the answer to it.
        // Otherwise the logs would seem to have arrived while the details were still showing.
        runtime.setDetails("");
        if (const auto found = buttons(button); !found.empty())
            found.front()->click();
        if (!waitFor([&] { return !runtime.details().empty(); }))
            std::fprintf(stderr, "no %s arrive\n", name);
        shoot(name);
    }
    runtime.setDetails("");
    window.resize(MainWindow::smallestSize);

    auto* problem = page != nullptr ? page->findChild<QLabel*>("historyProblem") : nullptr;
    // The first two texts are the app's own, in the current language; the third is what the script
    // writes to its error output.
    const std::pair<const char*, std::string> failures[] = {
        {"hang", localized("Zeitüberschreitung beim Lesen des Build-Verlaufs.")},
        {"huge", localized("Build-Verlauf ist zu groß für die Anzeige.")},
        {"fail", "ERROR: failed to list build records: no such builder instance"},
    };
    // Nothing is clicked here: the page rereads its history by itself, on the hurried clock, and
    // runs into the new mode.
    for (const auto& [failure, text] : failures) {
        setMode(mode, failure);
        if (!waitFor([&] {
                // Only the end is compared, as the label may put words of its own before the
                // reason. Waiting for this very text also keeps the previous failure from passing
                // for the new one.
                return problem != nullptr && problem->isVisible() &&
                       problem->text().endsWith(QString::fromStdString(text));
            }))
            std::fprintf(stderr, "the build history does not fail with %s\n", failure);
        shoot(failure);
    }
    // The page's commands end before the clock and the runtime go.
    runtime.setRunning(false);
    waitFor([] { return async::blockingWorkInFlight() == 0; });
    QTest::qWait(30);
}

// The summaries of the detail column, on answers recorded from a real engine and guest.
void saveSummaries(RuntimeManager& runtime, MainWindow& window, const QDir& folder, const QString& prefix)
{
    // A copy, as the next call replaces the list. The backups pictured later need the long one
    // back.
    const auto containers = runtime.containers();
    runtime.setContainers(json::decode<std::vector<DockerContainer>>(recorded("containers.json")));
    runtime.setVmIPAddresses({"10.0.2.15", "fd00::5"});
    runtime.setMacIPAddress("192.168.1.20");
    runtime.setForwardedTCPPorts({8080});
    // Switches the section first and publishes afterwards, so that the summary arrives in the
    // section it belongs to.
    const auto shoot = [&](const char* section, const char* name, const std::function<void()>& show) {
        window.dashboard()->model().setSection(section);
        show();
        QTest::qWait(30);
        save(window, folder.filePath(prefix + "summary-" + name + ".png"));
    };
    shoot("Container", "container", [&] {
        const std::string body = recorded("container.json");
        runtime.setDetails(body);
        // The ID is taken from the recorded answer itself, so the selection and the summary speak
        // of the same container.
        runtime.setSelectedContainerID(json::parse(body).value("Id", ""));
        runtime.setContainerDetailMode(ContainerDetailMode::summary);
        runtime.setContainerSummary(body);
    });
    shoot("Runtime", "guest", [&] {
        runtime.setDetails(recorded("health.json"));
        runtime.setGuestSummary(recorded("health.json"));
    });
    // The first of each pair is the section's key, which stays German in both languages. The
    // second names the recorded answer as well as the picture: "Images" reads image.json and
    // becomes summary-image.png.
    for (const auto& [key, name] : {std::pair{"Images", "image"}, {"Volumes", "volume"}, {"Netzwerke", "network"}})
        shoot(key, name, [&runtime, section = std::string(key), file = std::string(name) + ".json"] {
            const std::string body = recorded(file);
            runtime.setDetails(body);
            runtime.setInventorySummary(InventorySummary{.section = section, .data = body});
        });
    // Clears the details and the selection and puts the containers back. The addresses and the
    // forwarded port stay set for the pictures that follow.
    runtime.setDetails("");
    runtime.setSelectedContainerID(std::nullopt);
    runtime.setContainers(containers);
}

// The creation sheet of each section, once more with a refused form, and the two rename sheets.
void shootSheets(MainWindow& window, const QDir& folder, const QString& prefix)
{
    DashboardModel& model = window.dashboard()->model();
    for (std::string_view kind : resourceSections) {
        const std::string key(kind);
        // Setting the key opens the sheet and clearing it at the end of the round closes it, so
        // each section starts with a fresh form.
        model.setCreation(key);
        QTest::qWait(30);
        save(window, folder.filePath(prefix + "create-" + QString::fromStdString(key) + ".png"));
        if (key == "Container") {
            // An empty name is refused before anything is sent.
            if (auto* create = window.findChild<QPushButton*>("createAction"))
                create->click();
            QTest::qWait(30);
            save(window, folder.filePath(prefix + "create-Container-refused.png"));
        }
        if (key == "Netzwerke") {
            // The longest form: ipvlan in L3 mode, with IPv6.
            if (auto* driver = window.findChild<QComboBox*>("createDriver"))
                driver->setCurrentIndex(driver->findData(QStringLiteral("ipvlan")));
            if (auto* mode = window.findChild<QComboBox*>("createIPvlanMode"))
                mode->setCurrentIndex(mode->findData(QStringLiteral("l3")));
            if (auto* ipv6 = window.findChild<QAbstractButton*>("createIPv6")) {
                ipv6->setEnabled(true);
                ipv6->setChecked(true);
            }
            QTest::qWait(30);
            save(window, folder.filePath(prefix + "create-Netzwerke-ipvlan.png"));
        }
        model.setCreation(std::nullopt);
    }
    // The same network and, below, a volume of the same name as in the filled lists, so the sheets
    // appear over a page that knows them.
    model.setRenamingNetwork(DockerNetwork{.Id = "n4", .Name = longName + "-net", .Driver = "macvlan"});
    QTest::qWait(30);
    save(window, folder.filePath(prefix + "rename-network.png"));
    model.setRenamingNetwork(std::nullopt);
    model.setRenamingVolume(DockerVolume{.Name = "volume-1", .Driver = "local", .Mountpoint = "/v"});
    QTest::qWait(30);
    save(window, folder.filePath(prefix + "rename-volume.png"));
    model.setRenamingVolume(std::nullopt);
    QTest::qWait(30);
}

// The restore section on its own, over a folder of backups with long names: one picker chosen,
// and the import sheet of a volume backup.
void saveRestoreSection(RuntimeManager& runtime, const QString& scratch, const QDir& folder, const QString& prefix)
{
    const std::string backups = (scratch + QStringLiteral("/backups")).toStdString();
    // Lays the files out in a staging folder and lets the store turn it into a backup, so the
    // section reads a folder made the way the app makes it.
    const auto finalize = [&](const std::map<std::string, std::string>& content, BackupManifest manifest,
                              const char* name) {
        const std::string staging = backups + "/.backup-" + name;
        for (const auto& [path, bytes] : content) {
            // The part up to the last slash is the folder: "images/a.tar" gives "images/". For
            // "images.tar" rfind finds nothing, and npos + 1 wraps to 0, which leaves the staging
            // folder itself.
            QDir().mkpath(QString::fromStdString(staging + "/" + path.substr(0, path.rfind('/') + 1)));
            std::ofstream(staging + "/" + path) << bytes;
        }
        // A fixed date keeps the backup's time the same from one gallery to the next, so the
        // pictures can be compared.
        return BackupStore::finalizeBackup(staging, backups, std::move(manifest), std::nullopt, Date{788'000'000});
    };
    std::string volume;
    // The scratch folder is shared by every language and scheme, so the backup is made in the
    // first round and reused in the later ones.
    if (!QDir(QString::fromStdString(backups)).exists()) {
        QDir().mkpath(QString::fromStdString(backups));
        finalize({{"images.tar", "i"},
                  {"images/a.tar", "a"},
                  {"networks/networks.json", "[]"},
                  {"volumes/" + longName + ".tar", "v"}},
                 {.kind = "resources",
                  .imageNames = std::map<std::string, std::string>{{"images/a.tar", "library/" + longName + ":1.0"}}},
                 "resources");
    }
    // The backup's folder name is read from the disk, which also serves the rounds that made no
    // backup. Hidden entries are not listed, so a staging folder with its leading dot would not be
    // taken for a backup.
    for (const auto& entry : QDir(QString::fromStdString(backups)).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        volume = backups + "/" + entry.toStdString() + "/volumes/" + longName + ".tar";
    BackupController& controller = runtime.backups();
    // The preferences are a copy of what was loaded, changed in one field. Taken too early, they
    // would put defaults in place of the stored settings.
    if (!QTest::qWaitFor([&] { return controller.loaded(); }))
        std::fprintf(stderr, "the backup settings do not load\n");
    auto preferences = controller.preferences();
    preferences.folder = backups;
    controller.setPreferences(preferences);

    // Declared before the frame, so the section inside the frame is destroyed while its model
    // still exists.
    DashboardModel model(runtime);
    QWidget frame;
    // The section stands outside the main window here, so the frame has to paint the background of
    // the current palette itself.
    frame.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&frame);
    auto* section = new BackupRestoreSection(model, &frame);
    layout->addWidget(section);
    layout->addStretch();
    frame.resize(720, 760);
    frame.show();
    if (!QTest::qWaitFor([&] { return !section->scanning() && !section->restoreChoices().empty(); }))
        std::fprintf(stderr, "the restore section finds no backups\n");
    const auto pickers = section->findChildren<QComboBox*>(QStringLiteral("restorePicker"));
    if (pickers.size() > 3) {
        // setCurrentIndex only moves the picker. activated is the signal for a choice by the user,
        // which Qt does not send for a change made in code, so it is emitted by hand.
        pickers[3]->setCurrentIndex(1);
        emit pickers[3]->activated(1);
    }
    QTest::qWait(30);
    save(frame, folder.filePath(prefix + "restore-section.png"));
    // Takes the route of a chosen volume with the path of its archive. The sheet opens later
    // through the event loop, hence the wait for it.
    section->restoreChoice(BackupRestoreCategory::volume, volume);
    if (!QTest::qWaitFor([&] { return frame.findChild<BackupImportSheet*>() != nullptr; }))
        std::fprintf(stderr, "the import sheet does not open\n");
    QTest::qWait(30);
    save(frame, folder.filePath(prefix + "restore-import.png"));
    if (auto* sheet = frame.findChild<BackupImportSheet*>())
        sheet->close();
    QTest::qWait(30);
}

// The Backups page in the window and, whole, on its own: a full shared plan into a folder of a
// long path, the same choosing resources, the individual plans of a shared plan switched off (one
// of a container that is gone), and a run under way with its banner over another page and its
// long status; then the question before a full backup by hand. The preferences are put back as
// they were.
void saveBackups(RuntimeManager& runtime, MainWindow& window, const QDir& folder, const QString& prefix)
{
    BackupController& controller = runtime.backups();
    if (!QTest::qWaitFor([&] { return controller.loaded(); }))
        std::fprintf(stderr, "the backup settings do not load\n");
    const BackupPreferences before = controller.preferences();
    DashboardModel& model = window.dashboard()->model();
    // Looked up on each use, because changing the section in between may replace the page.
    const auto page = [&] { return window.findChild<BackupView*>(); };
    const auto shoot = [&](const QString& name) {
        QTest::qWait(30);
        save(window, folder.filePath(prefix + "backups-" + name + ".png"));
        // The whole page, taller than the window, on the window's background.
        if (BackupView* shown = page()) {
            // Rendered with its children only, without the window background, so the image is
            // filled with the palette's window colour first. The size is the page's own and not
            // the part the window shows.
            QImage whole(shown->size(), QImage::Format_RGB32);
            whole.fill(QApplication::palette().color(QPalette::Window));
            shown->render(&whole, {}, {}, QWidget::DrawChildren);
            if (!whole.save(folder.filePath(prefix + "backups-" + name + "-whole.png")))
                std::fprintf(stderr, "cannot write the whole Backups page\n");
        }
    };

    BackupPreferences shared = before;
    shared.folder = "/media/ann/Backup-Platte/" + longName + "/quillbarrow";
    shared.sharedPlan = true;
    shared.enabled = true;
    shared.hours = 12;
    shared.intervalUnit = "days";
    shared.sharedFullBackup = true;
    // The plan counts from this moment and has no earlier automatic run, so what the page says
    // about it does not hang on a previous round.
    shared.enabledAt = controller.now();
    shared.lastAutomatic.reset();
    controller.setPreferences(shared);
    model.setSection("Backups");
    shoot(QStringLiteral("full"));

    shared.sharedFullBackup = false;
    shared.sharedResources =
        std::set<SharedBackupResource>{SharedBackupResource::images, SharedBackupResource::volumes};
    controller.setPreferences(shared);
    shoot(QStringLiteral("resources"));

    BackupPreferences individual = shared;
    individual.sharedPlan = false;
    std::map<std::string, IndividualBackupPlan> plans;
    // Needs at least two containers in the list. The filled runtime has 24, and the summaries have
    // put them back by now. The two are copied, so the plans do not depend on the list staying as
    // it is.
    for (const DockerContainer& container :
         std::vector(runtime.containers().begin(), runtime.containers().begin() + 2)) {
        IndividualBackupPlan plan = IndividualBackupPlan::forTarget(
            {.kind = IndividualBackupTarget::Kind::container, .reference = container.Id, .name = container.name()},
            controller.now());
        plan.folder = shared.folder;
        plan.enabled = true;
        // Filed under the key the plan works out for itself, so key and target cannot drift apart.
        plans[plan.key()] = plan;
    }
    // A plan whose container is gone.
    IndividualBackupPlan gone = IndividualBackupPlan::forTarget(
        {.kind = IndividualBackupTarget::Kind::container, .reference = "0f1e2d3c4b5a", .name = "old-database"},
        controller.now());
    plans[gone.key()] = gone;
    individual.individualPlans = plans;
    controller.setPreferences(individual);
    shoot(QStringLiteral("individual"));

    controller.setPreferences(shared);
    // The flag lives on this stack frame and the task refers to it, so the function must not
    // return before the run has ended. The wait for `working` below sees to that.
    bool release = false;
    controller.runExclusive([&release]() -> QCoro::Task<> {
        // Each nap of 20 ms is awaited, so the event loop keeps running and pictures can be taken
        // during the run. The flag is looked at between two naps, so the run ends shortly after it
        // is set.
        while (!release)
            co_await async::runBlocking([] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });
    });
    controller.setStatus("Volume \"" + longName + "-data\" wird gesichert (3 von 16) …");
    shoot(QStringLiteral("working"));
    // In the background the run no longer needs its own page, so another section is opened to show
    // the banner over it.
    controller.setBackground(true);
    model.setSection("Container");
    QTest::qWait(30);
    save(window, folder.filePath(prefix + "backups-background.png"));
    controller.setBackground(false);
    release = true;
    if (!QTest::qWaitFor([&] { return !controller.working(); }))
        std::fprintf(stderr, "the run does not end\n");
    // Set only after the run is over, so it is the last word on the status line and not that of a
    // run still going.
    controller.setStatus(localized("Backup erfolgreich erstellt und geprüft."));

    // The question belongs to the full backup, so the plan has to be back on it before the button
    // is clicked.
    shared.sharedFullBackup = true;
    controller.setPreferences(shared);
    model.setSection("Backups");
    QTest::qWait(30);
    if (BackupView* shown = page())
        if (auto* button = shown->findChild<QPushButton*>("backUpNow"))
            button->click();
    QTest::qWait(30);
    save(window, folder.filePath(prefix + "backups-confirmation.png"));
    // The question is closed without an answer, so no backup is started. Then the status and the
    // preferences return to what they were for the next window.
    if (BackupView* shown = page())
        if (Confirmation* question = shown->backupConfirmation())
            question->close();
    controller.setStatus({});
    controller.setPreferences(before);
    QTest::qWait(30);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: dashboard_gallery FOLDER\n");
        return 2;
    }
    // Qt picks its platform when the application object is made, so this has to come first.
    // Offscreen, the pictures need no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    QApplication application(argc, argv);
    style::applyStyle(application);
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(folder.path());
    // Kept for the way back: without it, the light pictures of the second language would inherit
    // the dark palette of the first.
    const QPalette light = QApplication::style()->standardPalette();

    NoMachines machines;
    MonotonicClock clock;
    // The process number in the name keeps two galleries running at once out of each other's
    // files.
    const auto scratch =
        QDir::temp().filePath(QStringLiteral("quillbarrow-gallery-%1").arg(QCoreApplication::applicationPid()));
    // Set before the first runtime is built, so that data and sockets go to the scratch folder and
    // not to those of an installed app.
    qputenv("QUILLBARROW_HOME", (scratch + QStringLiteral("/data")).toLocal8Bit());
    qputenv("QUILLBARROW_SOCKET_DIR", (scratch + QStringLiteral("/sockets")).toLocal8Bit());

    const std::pair<const char*, QSize> sizes[] = {{"small", MainWindow::smallestSize}, {"large", {1680, 1050}}};
    for (const char* language : {"de", "en"}) {
        // Comes before any window of the round is built, as widgets take their texts when they are
        // made.
        installLanguage(language);
        for (const bool dark : {false, true}) {
            QApplication::setPalette(dark ? style::darkPalette() : light);
            QApplication::processEvents();
            const QString scheme = QStringLiteral("%1-%2-").arg(QLatin1String(language), dark ? "dark" : "light");
            saveMetrics(machines, scratch, scheme, folder);
            saveBuilds(machines, scratch, scheme, folder);
            for (const bool full : {false, true}) {
                // One runtime serves both window sizes. Each window lives within the inner loop
                // and is gone before the runtime it shows.
                RuntimeManager runtime({.machines = machines,
                                        .clock = clock,
                                        .makeVolumeFinder = [] { return std::unique_ptr<VolumeFinder>(); },
                                        .hostname = nullptr,
                                        .resourcesFolder = (scratch + QStringLiteral("/Resources")).toStdString(),
                                        .bridgePrompt = nullptr});
                if (full)
                    fill(runtime);
                for (const auto& [sizeName, size] : sizes) {
                    MainWindow window(runtime);
                    window.resize(size);
                    window.show();
                    if (!QTest::qWaitForWindowExposed(&window))
                        std::fprintf(stderr, "the window does not show\n");
                    const QString prefix = QStringLiteral("%1-%2-%3-%4-")
                                               .arg(QLatin1String(language), dark ? "dark" : "light",
                                                    QLatin1String(sizeName), full ? "full" : "empty");
                    if (full) {
                        // A command under way, with a transcript longer than the column.
                        LaunchController& launcher = window.dashboard()->launchController();
                        // The launcher belongs to the window's dashboard and not to the runtime,
                        // so it is filled again for each window. Every seventh of the 120 lines
                        // carries the long name and has to wrap or scroll.
                        launcher.setKind(LaunchKind::yaml);
                        launcher.setProject(longName.substr(0, 40));
                        launcher.clearOutput();
                        for (int line = 0; line < 120; ++line)
                            launcher.appendOutput("#" + std::to_string(line) + " [web 2/4] RUN apk add --no-cache " +
                                                  (line % 7 == 0 ? longName : "curl") + "\n");
                        launcher.setStatus(localized("Läuft …"));
                        launcher.setWorking(true);
                    }
                    std::vector<std::string_view> keys(std::begin(resourceSections), std::end(resourceSections));
                    keys.insert(keys.end(), std::begin(toolSections), std::end(toolSections));
                    for (std::string_view key : keys) {
                        // The key does double duty: it selects the page and names the picture, so
                        // file names stay the same in both languages.
                        window.dashboard()->model().setSection(std::string(key));
                        QTest::qWait(30);
                        save(window,
                             folder.filePath(
                                 prefix + QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())) + ".png"));
                    }
                    if (!full)
                        continue;
                    window.dashboard()->model().setSection("Images");
                    // The request holds an empty set of resources; the names shown come from the
                    // message alone. The dialog is closed again without being confirmed.
                    window.dashboard()->model().setDeletion(
                        DeleteRequest{.title = localized("Ausgewählte Objekte löschen?"),
                                      .target = DeleteRequest::Resources{},
                                      .message = "library/image-1:1.1\n" + longName + "\nlibrary/image-2:1.2"});
                    QTest::qWait(30);
                    save(window, folder.filePath(prefix + "deletion.png"));
                    window.dashboard()->model().setDeletion(std::nullopt);
                    // The order counts: the summaries swap the containers and put them back, and
                    // the backups then build plans for the first two of them.
                    saveSummaries(runtime, window, folder, prefix);
                    shootSheets(window, folder, prefix);
                    saveBackups(runtime, window, folder, prefix);
                    // The section is pictured in a frame of a fixed size, so a second window size
                    // would give the same picture again.
                    if (std::string_view(sizeName) == "small")
                        saveRestoreSection(runtime, scratch, folder, prefix);
                    runtime.setError("Docker CLI (Exit 1):\nError response from daemon: conflict: unable to remove "
                                     "repository reference \"" +
                                     longName +
                                     "\" (must force) - container is using "
                                     "its referenced image");
                    QTest::qWait(30);
                    // The alert is a window of its own and would not be part of a picture of the
                    // main window, so it is grabbed by itself. Clearing the error afterwards keeps
                    // it out of the next round.
                    if (QMessageBox* alert = window.dashboard()->errorAlert())
                        save(*alert, folder.filePath(prefix + "alert.png"));
                    runtime.setError(std::nullopt);
                    QTest::qWait(30);
                }
            }
        }
    }
    // The runtimes are local to the loops above, so none of them still uses the folder when it is
    // removed.
    QDir(scratch).removeRecursively();
    return 0;
}
