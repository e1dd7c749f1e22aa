// How a command that prints a lot holds the main thread, for bench/commands.sh.
//
//   commands_bench MEBIBYTES
//
// A thread of its own stands in for the Docker tool's reader: it cuts MEBIBYTES of build log
// lines into chunks of 16 KiB, the reader's size, and hands each to the main thread as it is
// made, where it is appended to the command page's transcript. The dashboard window shows
// "Befehle", offscreen, so the detail column's output box follows the transcript as it comes.
// The peer, in the same run, is a read-only QPlainTextEdit at the same size that gets the same
// chunks inserted at its end, kept to as many lines as the transcript holds at most. For each:
// the longest time one event held the main thread, in that thread's CPU time, from the first
// chunk until the last is shown, and the time to get there. Prints "box_hold_ms box_total_ms
// peer_hold_ms peer_total_ms".

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "app/commands/launch_controller.h"
#include "app/dashboard/content_view.h"
#include "app/dashboard/details/detail_column.h"
#include "app/dashboard/details/output_box.h"
#include "app/views/style.h"
#include "bench/bench_support.h"
#include "bench/timed_application.h"

namespace {

using qb::bench::Clock;
using qb::bench::milliseconds;

constexpr std::size_t chunkBytes = 16 * 1024;

std::string logChunk(std::size_t& line)
{
    std::string chunk;
    chunk.reserve(chunkBytes + 200);
    while (chunk.size() < chunkBytes) {
        chunk += "#" + std::to_string(line % 40) + " [builder 3/7] RUN make -j8 object-" + std::to_string(line) +
                 ".o  Größe " + std::to_string(line * 7 % 100000) + " Bytes\n";
        ++line;
    }
    return chunk;
}

struct Run {
    double hold = 0;
    double total = 0;
};

// Feeds `mebibytes` of chunks from a thread of its own to `append` on the main thread and runs
// the event loop until they are all appended and `shown` holds.
Run feed(qb::bench::TimedApplication& application, QObject& receiver, std::size_t mebibytes,
         const std::function<void(std::string)>& append, const std::function<bool()>& shown)
{
    const std::size_t chunks = mebibytes * 1024 * 1024 / chunkBytes;
    std::atomic<std::size_t> appended = 0;
    Run run;
    application.onEvent = [&run](QObject*, QEvent*, double cpu, double) { run.hold = std::max(run.hold, cpu); };
    const auto start = Clock::now();
    std::thread reader([&] {
        std::size_t line = 0;
        for (std::size_t chunk = 0; chunk < chunks; ++chunk) {
            QMetaObject::invokeMethod(
                &receiver,
                [&, text = logChunk(line)]() mutable {
                    append(std::move(text));
                    ++appended;
                },
                Qt::QueuedConnection);
            // A reader waits for its pipe; this one lets the main thread keep up now and then.
            if (chunk % 64 == 0)
                std::this_thread::yield();
        }
    });
    while (appended < chunks || !shown())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    run.total = milliseconds(Clock::now() - start);
    reader.join();
    application.onEvent = nullptr;
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: commands_bench MEBIBYTES\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const auto scratch = qb::bench::scratchFolder("commands-bench");
    qb::bench::TimedApplication application(argc, argv);
    qb::style::applyStyle(application);
    const auto mebibytes = static_cast<std::size_t>(std::atol(argv[1]));

    Run box;
    {
        qb::bench::BenchRuntime bench(scratch);
        qb::ContentView view(bench.runtime);
        view.resize(1200, 760);
        view.show();
        view.model().setSection("Befehle");
        qb::LaunchController& launcher = view.launchController();
        launcher.clearOutput();
        launcher.appendOutput("warm-up ÄÖÜ\n");
        QApplication::processEvents();
        qb::OutputBox& output = *view.detailColumn()->outputBox();
        box = feed(
            application, launcher, mebibytes, [&launcher](std::string chunk) { launcher.appendOutput(chunk); },
            [&output] { return !output.loading(); });
        if (output.text() != launcher.outputData() || output.rowCount() == 0) {
            std::fprintf(stderr, "the output box does not show the transcript\n");
            return 1;
        }
    }

    QPlainTextEdit peer;
    peer.setReadOnly(true);
    peer.setFont(qb::style::monospaceFont(qb::style::captionFont(peer.font()).pointSizeF()));
    peer.resize(390, 600);
    // The transcript's lines at most: its limit in lines of this log.
    std::size_t line = 0;
    const std::string sample = logChunk(line);
    peer.setMaximumBlockCount(static_cast<int>(qb::LaunchController::outputLimit * line / sample.size()));
    peer.show();
    peer.setPlainText(QStringLiteral("warm-up ÄÖÜ\n"));
    QApplication::processEvents();
    const Run plain = feed(
        application, peer, mebibytes,
        [&peer](std::string chunk) {
            QTextCursor end(peer.document());
            end.movePosition(QTextCursor::End);
            end.insertText(QString::fromStdString(chunk));
        },
        [] { return true; });

    std::filesystem::remove_all(scratch);
    std::printf("%.2f %.2f %.2f %.2f\n", box.hold, box.total, plain.hold, plain.total);
    return 0;
}
