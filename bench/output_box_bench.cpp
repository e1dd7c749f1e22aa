// How long a very large output holds the main thread in the detail column, for
// bench/output_box.sh.
//
//   output_box_bench MEBIBYTES
//
// The text is MEBIBYTES of log lines (a timestamp, a level and a message, some with umlauts). Two
// views show it, each offscreen at the detail column's width, in the monospaced caption font:
// the dashboard's output box, which reads the text in place, indexes its lines in slices, one a
// turn, and lays out only the rows in view, and, as the peer, a read-only QPlainTextEdit given the text with
// setPlainText. For each: the longest time one turn of the event loop held the main thread from handing over the text
// until it is painted (setting the text included), and a scroll step (a page down in the middle of the text, painted).
//
// Both views have drawn the font's glyphs before (a short text first), as a dashboard that has
// shown any output has. A turn is one pass of the event loop (QApplication::processEvents), as the app's own loop makes
// between the box's slices. Prints "box_hold_ms box_scroll_ms box_total_ms peer_hold_ms
// peer_scroll_ms".

#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/dashboard/details/output_box.h"
#include "app/views/style.h"
#include "bench/bench_support.h"

namespace {

using qb::bench::Clock;
using qb::bench::milliseconds;

std::string logText(std::size_t bytes)
{
    static const char* const messages[] = {
        "GET /api/v1/containers 200 1.2ms",
        "Verbindung zur Datenbank hergestellt, Größe des Puffers 4096",
        "worker 7 finished job 3141 in 27ms",
        "WARN retrying upstream request after timeout (attempt 2 of 5)",
    };
    std::string text;
    text.reserve(bytes + 200);
    for (std::size_t line = 0; text.size() < bytes; ++line) {
        text += "2026-12-29T10:";
        text += std::to_string(10 + line % 50);
        text += ":00.";
        text += std::to_string(100000 + line % 900000);
        text += "Z INFO ";
        text += messages[line % 4];
        text += " #";
        text += std::to_string(line);
        text += '\n';
    }
    return text;
}

// The longest single turn of the event loop until `done`, on the wall clock.
template <typename Done>
double longestTurnUntil(Done done)
{
    double longest = 0;
    while (!done()) {
        const auto start = Clock::now();
        QApplication::processEvents();
        longest = std::max(longest, milliseconds(Clock::now() - start));
    }
    return longest;
}

double pageDownPainted(QAbstractScrollArea& view)
{
    QScrollBar* bar = view.verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    view.viewport()->repaint();
    const auto start = Clock::now();
    bar->setValue(bar->value() + bar->pageStep());
    view.viewport()->repaint();
    return milliseconds(Clock::now() - start);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: output_box_bench MEBIBYTES\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    qb::style::applyStyle(application);
    const std::string text = logText(static_cast<std::size_t>(std::atol(argv[1])) * 1024 * 1024);
    const QSize size(390, 600);

    qb::OutputBox box;
    box.resize(size);
    box.show();
    // The font's glyphs are drawn once before, as a dashboard that has shown any output has.
    box.setText(text.substr(0, 64 * 1024));
    box.viewport()->repaint();
    QApplication::processEvents();
    bool shown = false;
    QObject::connect(&box, &qb::OutputBox::textShown, [&shown] { shown = true; });
    const auto boxStart = Clock::now();
    auto start = Clock::now();
    box.showText(text);
    double boxHold = milliseconds(Clock::now() - start);
    boxHold = std::max(boxHold, longestTurnUntil([&] { return shown; }));
    start = Clock::now();
    box.viewport()->repaint();
    boxHold = std::max(boxHold, milliseconds(Clock::now() - start));
    const double boxTotal = milliseconds(Clock::now() - boxStart);
    const double boxScroll = pageDownPainted(box);

    QPlainTextEdit peer;
    peer.setReadOnly(true);
    peer.setFont(qb::style::monospaceFont(qb::style::captionFont(peer.font()).pointSizeF()));
    peer.resize(size);
    peer.show();
    peer.setPlainText(QString::fromStdString(text.substr(0, 64 * 1024)));
    peer.viewport()->repaint();
    QApplication::processEvents();
    start = Clock::now();
    peer.setPlainText(QString::fromStdString(text));
    double peerHold = milliseconds(Clock::now() - start);
    start = Clock::now();
    peer.viewport()->repaint();
    peerHold = std::max(peerHold, milliseconds(Clock::now() - start));
    peerHold = std::max(peerHold, longestTurnUntil([turns = 0]() mutable { return ++turns > 20; }));
    const double peerScroll = pageDownPainted(peer);

    std::printf("%.2f %.2f %.2f %.2f %.2f\n", boxHold, boxScroll, boxTotal, peerHold, peerScroll);
    return 0;
}
