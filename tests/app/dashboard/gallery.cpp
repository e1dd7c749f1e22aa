// Pictures of every dashboard page, for checking the look by eye: dashboard_gallery FOLDER.
// Not part of the app. Each page is taken in German and English, light and dark, at the
// smallest window size and a large one, with an empty runtime (stopped, nothing in the engine)
// and a full one (running, every list with very long names, a long log in the detail column, a
// delayed refresh), in the app's window with its toolbar. The full runtime also gives pictures
// of the alert "Aktion fehlgeschlagen", of the deletion dialog and of the sheets. Files are named
// language-scheme-size-content-section.png.

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QtTest/QTest>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/dashboard/content_view.h"
#include "app/dashboard/sidebar.h"
#include "app/host/vm_hostname.h"
#include "app/host/volume_finder.h"
#include "app/runtime/runtime_manager.h"
#include "app/shell/language.h"
#include "app/shell/main_window.h"
#include "app/views/style.h"
#include "platform/async/clock.h"
#include "shared/texts.h"

namespace {

using namespace qb;

class NoMachines final : public MachineHost {
public:
    MachineLimits limits() const override { return {}; }
    std::vector<NetworkAdapter> adapters() const override { return {}; }
    std::unique_ptr<Machine> create(MachineConfiguration) override
    {
        throw std::logic_error("the gallery starts no VM");
    }
};

const std::string longName = "a-container-with-a-very-long-name-that-does-not-fit-anywhere-in-one-line-at-all";

void fill(RuntimeManager& runtime)
{
    std::vector<DockerContainer> containers;
    const char* states[] = {"running", "exited", "paused", "created", "restarting"};
    for (int i = 0; i < 24; ++i) {
        DockerContainer container;
        container.Id = std::string(64, static_cast<char>('a' + i % 6));
        container.Id.replace(0, 2, std::to_string(10 + i));
        container.Names = {"/" + (i == 0 ? longName : "web-" + std::to_string(i))};
        container.Image = i == 1 ? "registry.example.internal:5000/team/very/deep/path/image-name:2026.12.29-build.1234"
                                 : "nginx:alpine";
        container.State = states[i % 5];
        container.Status = i % 5 == 0 ? "Up 3 hours" : "Exited (0) 2 days ago";
        container.Ports = std::vector<DockerPort>{
            {.IP = "0.0.0.0", .PrivatePort = 80, .PublicPort = 8080 + i, .Type = "tcp"},
            {.IP = std::nullopt, .PrivatePort = 5432, .PublicPort = std::nullopt, .Type = "tcp"}};
        containers.push_back(container);
    }
    runtime.setContainers(containers);
    std::vector<DockerImage> images;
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
    auto settings = runtime.settings();
    settings.shares = {{.path = "/tmp"},
                       {.path = "/home/ann/projects/" + longName + "/" + longName, .readOnly = true},
                       {.path = "/media/usb/photos", .automatic = true}};
    runtime.setSettings(settings);
    runtime.setShareMounts({{"/tmp", "/macos/tmp"}});
    runtime.setSelectedContainerID(containers[0].Id);
    runtime.setSynchronizationError("Zeitüberschreitung bei /containers/json?all=1 nach 5 s (Engine antwortet nicht)");
    runtime.setState("Läuft");
    runtime.setRunning(true);
}

std::string recorded(const std::string& name)
{
    std::ifstream file(std::string(QB_SUMMARY_ANSWERS) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void save(QWidget& widget, const QString& path)
{
    if (!widget.grab().save(path))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

// The summaries of the detail column, on answers recorded from a real engine and guest.
void saveSummaries(RuntimeManager& runtime, MainWindow& window, const QDir& folder, const QString& prefix)
{
    const auto containers = runtime.containers();
    runtime.setContainers(json::decode<std::vector<DockerContainer>>(recorded("containers.json")));
    runtime.setVmIPAddresses({"10.0.2.15", "fd00::5"});
    runtime.setMacIPAddress("192.168.1.20");
    runtime.setForwardedTCPPorts({8080});
    const auto shoot = [&](const char* section, const char* name, const std::function<void()>& show) {
        window.dashboard()->model().setSection(section);
        show();
        QTest::qWait(30);
        save(window, folder.filePath(prefix + "summary-" + name + ".png"));
    };
    shoot("Container", "container", [&] {
        const std::string body = recorded("container.json");
        runtime.setDetails(body);
        runtime.setSelectedContainerID(json::parse(body).value("Id", ""));
        runtime.setContainerDetailMode(ContainerDetailMode::summary);
        runtime.setContainerSummary(body);
    });
    shoot("Runtime", "guest", [&] {
        runtime.setDetails(recorded("health.json"));
        runtime.setGuestSummary(recorded("health.json"));
    });
    for (const auto& [key, name] : {std::pair{"Images", "image"}, {"Volumes", "volume"}, {"Netzwerke", "network"}})
        shoot(key, name, [&runtime, section = std::string(key), file = std::string(name) + ".json"] {
            const std::string body = recorded(file);
            runtime.setDetails(body);
            runtime.setInventorySummary(InventorySummary{.section = section, .data = body});
        });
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
        model.setCreation(std::nullopt);
    }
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

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: dashboard_gallery FOLDER\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    QApplication application(argc, argv);
    style::applyStyle(application);
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(folder.path());
    const QPalette light = QApplication::style()->standardPalette();

    NoMachines machines;
    MonotonicClock clock;
    const auto scratch =
        QDir::temp().filePath(QStringLiteral("quillbarrow-gallery-%1").arg(QCoreApplication::applicationPid()));
    qputenv("QUILLBARROW_HOME", (scratch + QStringLiteral("/data")).toLocal8Bit());
    qputenv("QUILLBARROW_SOCKET_DIR", (scratch + QStringLiteral("/sockets")).toLocal8Bit());

    const std::pair<const char*, QSize> sizes[] = {{"small", MainWindow::smallestSize}, {"large", {1680, 1050}}};
    for (const char* language : {"de", "en"}) {
        installLanguage(language);
        for (const bool dark : {false, true}) {
            QApplication::setPalette(dark ? style::darkPalette() : light);
            QApplication::processEvents();
            for (const bool full : {false, true}) {
                RuntimeManager runtime({.machines = machines,
                                        .clock = clock,
                                        .makeVolumeFinder = [] { return std::unique_ptr<VolumeFinder>(); },
                                        .hostname = nullptr,
                                        .resourcesFolder = (scratch + QStringLiteral("/Resources")).toStdString(),
                                        .nativeBridgeEnabled = false,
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
                    std::vector<std::string_view> keys(std::begin(resourceSections), std::end(resourceSections));
                    keys.insert(keys.end(), std::begin(toolSections), std::end(toolSections));
                    for (std::string_view key : keys) {
                        window.dashboard()->model().setSection(std::string(key));
                        QTest::qWait(30);
                        save(window,
                             folder.filePath(
                                 prefix + QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())) + ".png"));
                    }
                    if (!full)
                        continue;
                    window.dashboard()->model().setSection("Images");
                    window.dashboard()->model().setDeletion(
                        DeleteRequest{.title = localized("Ausgewählte Objekte löschen?"),
                                      .target = DeleteRequest::Resources{},
                                      .message = "library/image-1:1.1\n" + longName + "\nlibrary/image-2:1.2"});
                    QTest::qWait(30);
                    save(window, folder.filePath(prefix + "deletion.png"));
                    window.dashboard()->model().setDeletion(std::nullopt);
                    saveSummaries(runtime, window, folder, prefix);
                    shootSheets(window, folder, prefix);
                    runtime.setError("Docker CLI (Exit 1):\nError response from daemon: conflict: unable to remove "
                                     "repository reference \"" +
                                     longName +
                                     "\" (must force) - container is using "
                                     "its referenced image");
                    QTest::qWait(30);
                    if (QMessageBox* alert = window.dashboard()->errorAlert())
                        save(*alert, folder.filePath(prefix + "alert.png"));
                    runtime.setError(std::nullopt);
                    QTest::qWait(30);
                }
            }
        }
    }
    QDir(scratch).removeRecursively();
    return 0;
}
