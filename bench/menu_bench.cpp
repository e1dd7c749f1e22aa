// How long one refresh of the open tray menu holds the main thread, for bench/menu.sh.
//
//   menu_bench CONTAINERS REFRESHES
//
// The menu is open (offscreen) over a runtime that lists CONTAINERS running containers, each with
// two published ports and two mounts, and refreshes REFRESHES times; before every other refresh
// each container shows an activity, so titles and enabled flags change on every refresh. The
// peer, in the same run, is the menu's full rebuild for the same list, which every opening costs.
// Prints "cpu_ms wall_ms repaint_ms peer_ms": the longest time one turn of the refresh held the
// main thread, in that thread's CPU time and on the wall clock; the longest repaint of the menu
// that followed (Qt's own event, in CPU time); and the median rebuild.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <QApplication>
#include <QMenu>
#include <QTimer>

#include "app/runtime/runtime_manager.h"
#include "app/shell/labels.h"
#include "app/shell/language.h"
#include "app/shell/menu_bar_controller.h"
#include "app/shell/tray_menu.h"
#include "app/views/style.h"
#include "bench/bench_support.h"
#include "bench/timed_application.h"

namespace {

using namespace qb::bench;

std::vector<qb::DockerContainer> containers(int count)
{
    std::vector<qb::DockerContainer> list;
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        const auto port = [](std::string ip, int published) {
            return qb::DockerPort{.IP = std::move(ip), .PrivatePort = 80, .PublicPort = published, .Type = "tcp"};
        };
        list.push_back(qb::DockerContainer{
            .Id = std::string(52, 'a') + n,
            .Names = {"/app-" + n},
            .Image = "registry.example/team/service:" + n,
            .State = "running",
            .Status = "Up 3 hours",
            .Ports = std::vector{port("0.0.0.0", 20000 + i), port("::", 20000 + i)},
            .Mounts =
                std::vector{qb::ContainerMount{.Source = "/var/lib/docker/volumes/data-" + n, .Destination = "/data"},
                            qb::ContainerMount{.Source = "/home/anna/site", .Destination = "/www"}}});
    }
    return list;
}

// The longest of some times, in the main thread's CPU time and on the wall clock.
struct Longest {
    double cpu = 0;
    double wall = 0;
    void add(double cpuMs, double wallMs)
    {
        cpu = std::max(cpu, cpuMs);
        wall = std::max(wall, wallMs);
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: menu_bench CONTAINERS REFRESHES\n");
        return 2;
    }
    const int count = std::atoi(argv[1]);
    const int refreshes = std::max(2, std::atoi(argv[2]));
    const auto scratch = scratchFolder("menu-bench");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

    TimedApplication application(argc, argv);
    qb::installLanguage("de");
    qb::style::applyStyle(application);
    BenchRuntime bench(scratch);
    qb::RuntimeManager& runtime = bench.runtime;
    runtime.setRunning(true);
    runtime.setState("Läuft");
    runtime.setContainers(containers(count));
    qb::TextMap activities;
    for (const auto& container : runtime.containers())
        activities[container.Id] = "Wird gestoppt …";

    qb::MenuBarController controller(
        runtime, qb::MenuBarController::Desktop{
                     .openDashboard = [] {},
                     .beep = [] {},
                     .copy = [](const std::string&) {},
                     .confirmDeletion = [](std::string) -> QCoro::Task<bool> { co_return false; },
                     .openDockerTerminal = [](std::vector<std::string>) -> QCoro::Task<> { co_return; },
                     .openPort = [](qb::DockerPort) -> QCoro::Task<> { co_return; },
                     .quit = [] {},
                     .updateChecking = [] { return false; },
                     .checkForUpdates = [] {},
                     .stateLabel = [](const std::string& state) { return qb::containerStateLabel(state); },
                 });
    qb::TrayMenu tray(controller);

    std::vector<double> rebuilds;
    for (int i = 0; i < 9; ++i) {
        const auto start = Clock::now();
        tray.rebuild();
        rebuilds.push_back(milliseconds(Clock::now() - start));
    }

    tray.menu().popup(QPoint(0, 0));
    QApplication::processEvents();
    if (!tray.tracking()) {
        std::fprintf(stderr, "the menu did not open\n");
        return 1;
    }
    // Each turn of the refresh on the event loop, timed alone: the model's (called below), then
    // the widgets' and the layout's, which arrive as calls queued to the tray and its menus. The
    // repaint that follows is Qt's own event and is timed apart.
    Longest refreshTurns;
    Longest repaints;
    application.onEvent = [&](QObject* receiver, QEvent* event, double cpu, double wall) {
        const bool menu = qobject_cast<QMenu*>(receiver) != nullptr;
        if (event->type() == QEvent::MetaCall && (receiver == &tray || menu))
            refreshTurns.add(cpu, wall);
        else if (menu && (event->type() == QEvent::Paint || event->type() == QEvent::UpdateRequest))
            repaints.add(cpu, wall);
    };
    int refreshed = 0;
    QTimer driver;
    driver.setInterval(30);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (refreshed == refreshes) {
            QApplication::quit();
            return;
        }
        runtime.setContainerActivities(refreshed % 2 == 0 ? activities : qb::TextMap{});
        runtime.setState(refreshed % 2 == 0 ? "Wird heruntergefahren …" : "Läuft");
        const double cpu = threadCPU();
        const auto start = Clock::now();
        tray.refreshOpenMenu();
        refreshTurns.add(threadCPU() - cpu, milliseconds(Clock::now() - start));
        ++refreshed;
    });
    driver.start();
    QApplication::exec();
    tray.menu().hide();
    std::printf("%.3f %.3f %.3f %.3f\n", refreshTurns.cpu, refreshTurns.wall, repaints.cpu, median(rebuilds));
    std::filesystem::remove_all(scratch);
    return 0;
}
