// How long the dashboard's resource list holds the main thread, for bench/dashboard.sh.
//
//   dashboard_bench SECTION IMAGES CONTAINERS POLLS
//
// The list of SECTION ("Images" or "Container") is shown (offscreen, 740 × 600) over a runtime
// with IMAGES images and CONTAINERS containers, each container using one image. A changed poll
// renames every container and changes its status text, so that every image's users line and
// every container card changes; an unchanged poll publishes equal lists; a scroll step moves the
// list by three rows. Each is followed by the event loop's own turns (the
// repaint among them). The peer, in the same run, is the list made anew for the section (a change
// of section and back), which every visit to the page costs.
//
// Prints "changed_ms scroll_ms unchanged_rows_painted peer_ms rss_mib": the longest time one
// changed poll or one turn after it held the main thread, the same for a scroll step (both in
// that thread's CPU time), the rows painted after all unchanged polls, the median rebuild, and
// the process's resident memory at the end.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <QAbstractItemView>
#include <QApplication>
#include <QListView>
#include <QPaintEvent>
#include <QScrollBar>

#include "app/dashboard/logic/dashboard_model.h"
#include "app/dashboard/resources/resource_list.h"
#include "app/runtime/runtime_manager.h"
#include "app/shell/language.h"
#include "app/views/style.h"
#include "bench/bench_support.h"
#include "bench/timed_application.h"

namespace {

using namespace qb::bench;

std::string imageID(int i)
{
    return "sha256:" + std::string(58, 'a') + std::to_string(100000 + i);
}

std::vector<qb::DockerImage> images(int count)
{
    std::vector<qb::DockerImage> list;
    for (int i = 0; i < count; ++i)
        list.push_back(
            {.Id = imageID(i),
             .RepoTags = std::vector<std::string>{"registry.example/team/service-" + std::to_string(i) + ":1.0"},
             .Size = 120'000'000 + i});
    return list;
}

std::vector<qb::DockerContainer> containers(int count, int images, const std::string& suffix)
{
    std::vector<qb::DockerContainer> list;
    for (int i = 0; i < count; ++i)
        list.push_back({.Id = std::string(52, 'c') + std::to_string(100000 + i),
                        .Names = {"/app-" + std::to_string(i) + suffix},
                        .Image = "registry.example/team/service",
                        .State = "running",
                        .Status = suffix.empty() ? "Up 3 hours" : "Up 4 hours",
                        .ImageID = imageID(i % std::max(images, 1))});
    return list;
}

// The rows the list paints: a paint of the viewport paints each row that its region meets.
class PaintCounter final : public QObject {
public:
    explicit PaintCounter(QListView& list) : list_(list) { list.viewport()->installEventFilter(this); }
    int rows = 0;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == list_.viewport() && event->type() == QEvent::Paint) {
            const QRect area = static_cast<QPaintEvent*>(event)->region().boundingRect();
            const QModelIndex first = list_.indexAt(QPoint(area.center().x(), area.top()));
            const QModelIndex last = list_.indexAt(QPoint(area.center().x(), area.bottom()));
            if (first.isValid())
                rows += (last.isValid() ? last.row() : list_.model()->rowCount() - 1) - first.row() + 1;
        }
        return false;
    }

private:
    QListView& list_;
};

// Runs the event loop until it is idle, and returns the longest turn meanwhile.
double settle(TimedApplication& application)
{
    double longest = 0;
    application.onEvent = [&longest](QObject*, QEvent*, double cpu, double) { longest = std::max(longest, cpu); };
    for (int turn = 0; turn < 20; ++turn)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    application.onEvent = nullptr;
    return longest;
}

double residentMiB()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            double kib = 0;
            status >> kib;
            return kib / 1024;
        }
        status.ignore(1 << 12, '\n');
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: dashboard_bench SECTION IMAGES CONTAINERS POLLS\n");
        return 2;
    }
    const std::string section = argv[1];
    const int imageCount = std::atoi(argv[2]);
    const int containerCount = std::atoi(argv[3]);
    const int polls = std::max(2, std::atoi(argv[4]));
    const auto scratch = scratchFolder("dashboard-bench");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

    TimedApplication application(argc, argv);
    qb::installLanguage("de");
    qb::style::applyStyle(application);
    BenchRuntime bench(scratch);
    qb::RuntimeManager& runtime = bench.runtime;
    runtime.setRunning(true);
    runtime.setImages(images(imageCount));
    runtime.setContainers(containers(containerCount, imageCount, ""));

    qb::DashboardModel model(runtime);
    model.setSection(section);
    qb::ResourceListView view(model);
    view.resize(740, 600);
    view.show();
    settle(application);
    QListView& list = *view.listView();
    PaintCounter painted(list);

    // The peer: the list made anew for the section.
    std::vector<double> rebuilds;
    for (int i = 0; i < 5; ++i) {
        const double cpu = threadCPU();
        model.setSection("Volumes");
        model.setSection(section);
        const double made = threadCPU() - cpu;
        rebuilds.push_back(std::max(made, settle(application)));
    }

    double changed = 0;
    std::string suffix;
    for (int poll = 0; poll < polls; ++poll) {
        suffix = poll % 2 == 0 ? "-b" : "";
        const auto fresh = containers(containerCount, imageCount, suffix);
        const double cpu = threadCPU();
        runtime.setContainers(fresh);
        const double direct = threadCPU() - cpu;
        const double after = settle(application);
        if (std::getenv("QB_BENCH_PARTS"))
            std::fprintf(stderr, "changed poll: %.2f ms in the change, %.2f ms after it\n", direct, after);
        changed = std::max({changed, direct, after});
    }

    double scroll = 0;
    const int step = 3 * list.visualRect(list.model()->index(0, 0)).height();
    for (int i = 0; i < polls; ++i) {
        const double cpu = threadCPU();
        list.verticalScrollBar()->setValue(list.verticalScrollBar()->value() + step);
        const double direct = threadCPU() - cpu;
        const double after = settle(application);
        if (std::getenv("QB_BENCH_PARTS"))
            std::fprintf(stderr, "scroll step: %.2f ms in the step, %.2f ms after it\n", direct, after);
        scroll = std::max({scroll, direct, after});
    }

    settle(application);
    painted.rows = 0;
    for (int poll = 0; poll < polls; ++poll) {
        runtime.setImages(images(imageCount));
        runtime.setContainers(containers(containerCount, imageCount, suffix));
        runtime.setLastSynchronization(std::chrono::system_clock::now());
        settle(application);
    }
    std::printf("%.3f %.3f %d %.3f %.1f\n", changed, scroll, painted.rows, median(rebuilds), residentMiB());
    std::filesystem::remove_all(scratch);
    return 0;
}
