/*
 * Polls the Docker engine for the statistics of one container and draws them as four cards of
 * small line charts with legends. Showing the view or a change of activity restarts a coroutine,
 * which empties the history, then asks, records and redraws in a loop until it is cancelled or the
 * view is gone. The history is the one store behind charts, legends and memory limit, so whatever
 * changes it must redraw afterwards. Polling needs a visible dashboard, a running engine and a
 * running container; otherwise the coroutine ends after clearing.
 */
#include "app/dashboard/details/container_metrics_view.h"

#include <QGridLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <optional>
#include <utility>

#include "app/host/socket_http.h"
#include "app/runtime/runtime_manager.h"
#include "app/views/localized_text.h"
#include "app/views/style.h"
#include "app/views/surfaces.h"
#include "shared/formatting.h"

namespace qb {
namespace {

using namespace std::chrono_literals;

// The pause begins once an answer has been handled, so a round lasts this long plus the request:
// up to about five seconds when the request times out.
constexpr auto pollInterval = 2s;
constexpr auto requestTimeout = 3s;

// The fonts of the name line and of the small lines below the cards.
QFont subheadlineFont(const QFont& base)
{
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 0.94);
    font.setBold(true);
    return font;
}

QFont smallCaptionFont(const QFont& base)
{
    QFont font = base;
    // A base font of 10 points gives 8.
    font.setPointSizeF(base.pointSizeF() * 0.8);
    return font;
}

// The charts' colours in series order, from the style table so that both palettes read well.
QColor seriesColor(std::size_t position, const QPalette& palette)
{
    // The position counts within one chart, not within the sample's values: the RAM chart's only
    // series has index 1 but position 0, and is blue.
    return style::tone(position == 0 ? style::Tone::blue : style::Tone::green, palette);
}

QString text(const std::string& utf8)
{
    return QString::fromStdString(utf8);
}

} // namespace

// ---- The chart ---------------------------------------------------------------------------------

MetricsChart::MetricsChart(std::vector<std::size_t> series, QWidget* parent)
    : QWidget(parent)
    , series_(std::move(series))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(height);
}

// Keeps its own copy of the samples, as painting happens later, when Qt delivers the paint event.
// The given end becomes the right edge of the time axis.
void MetricsChart::showSamples(const std::vector<ContainerMetricsSample>& samples, Clock::Instant end)
{
    samples_ = samples;
    end_ = end;
    update();
}

// Rounds the largest finite value of all the chart's series up to 1, 2, 2.5, 5 or 10 times a power
// of ten. With 37 the power is 10, the steps 10, 20 and 25 are too small, and the top is 50.
double MetricsChart::scaleTop() const
{
    double largest = 0;
    for (const auto& sample : samples_)
        for (const std::size_t index : series_)
            if (const auto& value = sample.values.at(index); value && std::isfinite(*value))
                largest = std::max(largest, *value);
    // No samples or only zeros end here, before the logarithm of zero; the top of 1 also keeps the
    // division in points() valid.
    if (!(largest > 0))
        return 1;
    const double power = std::pow(10.0, std::floor(std::log10(largest)));
    for (const double step : {1.0, 2.0, 2.5, 5.0})
        if (step * power >= largest)
            return step * power;
    // Reached when the leading part is above 5: 70 has the power 10, 50 is too small, so the top
    // is 100.
    return 10 * power;
}

// Turns one series into widget coordinates, in the order of the samples. The scale covers all
// series of the chart, so that two lines in one card can be compared.
std::vector<QPointF> MetricsChart::points(std::size_t position) const
{
    std::vector<QPointF> found;
    const std::size_t index = series_.at(position);
    const double top = scaleTop();
    const QRectF area = QRectF(rect()).adjusted(1, 1, -1, -1); // room for half the line's width
    const auto start = end_ - ContainerMetricsHistory::span;
    const double span = std::chrono::duration<double>(ContainerMetricsHistory::span).count();
    for (const auto& sample : samples_) {
        const auto& value = sample.values.at(index);
        // A missing value adds no point, so the line runs straight from the reading before it to
        // the one after.
        if (!value || !std::isfinite(*value))
            continue;
        // The share of the time span: 1 for a sample at the end, 0.5 for one half a span earlier.
        // Older samples than the span get a negative share and fall to the left of the area, where
        // the painter's clipping cuts them.
        const double along = std::chrono::duration<double>(sample.time - start).count() / span;
        // Widget coordinates grow downwards, so the value is subtracted from the bottom: zero lies
        // on the bottom edge, the scale's top on the upper one.
        found.emplace_back(area.left() + along * area.width(), area.bottom() - *value / top * area.height());
    }
    return found;
}

void MetricsChart::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(rect());
    for (std::size_t position = 0; position < series_.size(); ++position) {
        const QColor color = seriesColor(position, palette());
        const auto line = points(position);
        // A path with a single moveTo would draw nothing.
        if (line.size() == 1) { // a lone reading is a dot
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            painter.drawEllipse(line.front(), 1.5, 1.5);
            continue;
        }
        QPainterPath path;
        for (std::size_t i = 0; i < line.size(); ++i)
            i == 0 ? path.moveTo(line[i]) : path.lineTo(line[i]);
        painter.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    }
}

// ---- The view ----------------------------------------------------------------------------------

ContainerMetricsView::ContainerMetricsView(DashboardModel& model, std::string containerID, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , containerID_(std::move(containerID))
    , cards_{{{.indices = {0}, .names = {"CPU"}, .unit = "%"},
              {.indices = {1}, .names = {"RAM"}, .unit = "MB"},
              {.indices = {2, 3}, .names = {"↓", "↑"}, .unit = "MB/s"},
              {.indices = {4, 5}, .names = {localized("Lesen"), localized("Schreiben")}, .unit = "MB/s"}}}
{
    setObjectName("containerMetrics");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    name_ = plainLabel({}, this);
    name_->setObjectName("metricsName");
    name_->setFont(subheadlineFont(font()));
    name_->setWordWrap(true);
    column->addWidget(name_);

    auto* grid = new QGridLayout();
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(8);
    const QString titles[] = {QStringLiteral("CPU"), QStringLiteral("RAM"), uiText("Netzwerk"),
                              QStringLiteral("Disk I/O")};
    // Two cards to a row: card 2 goes to row 1, column 0. The titles must stand in the order of
    // the cards.
    for (std::size_t card = 0; card < cards_.size(); ++card)
        grid->addWidget(chartCard(titles[card], cards_[card]), static_cast<int>(card / 2), static_cast<int>(card % 2));
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnMinimumWidth(0, 10);
    grid->setColumnMinimumWidth(1, 10);
    column->addLayout(grid);

    limit_ = plainLabel({}, this);
    limit_->setObjectName("metricsMemoryLimit");
    limit_->setFont(smallCaptionFont(font()));
    limit_->setProperty("secondary", true);
    column->addWidget(limit_);

    connect(&model_.runtime(), &RuntimeManager::changed, this, [this](RuntimeProperty property) {
        if (property == RuntimeProperty::dashboardVisible || property == RuntimeProperty::running ||
            property == RuntimeProperty::containers)
            followRuntime();
    });
    // Fills the labels before the first show; polling starts only with showEvent.
    showName();
    showHistory();
}

ContainerMetricsView::~ContainerMetricsView()
{
    stop();
}

// Appends the legends in the order of the card's indices, which showHistory relies on to pair them
// by position. It must therefore run once per card.
QWidget* ContainerMetricsView::chartCard(const QString& title, Card& card)
{
    auto* frame = new qb::Card(title, {.padding = 8, .lineSpacing = 4}, this);
    for (std::size_t position = 0; position < card.indices.size(); ++position) {
        QLabel* line = frame->addText({});
        line->setFont(smallCaptionFont(font()));
        line->setWordWrap(true);
        line->setObjectName(QStringLiteral("metricsLegend"));
        card.legends.push_back(line);
    }
    card.chart = new MetricsChart(card.indices, frame);
    frame->addWidget(card.chart);
    // An explicit minimum replaces the one the layout would derive from the content, so a long
    // legend cannot force the column wider.
    frame->setMinimumWidth(10);
    return frame;
}

bool ContainerMetricsView::isActive() const
{
    const RuntimeManager& runtime = model_.runtime();
    if (!runtime.dashboardVisible() || !runtime.running())
        return false;
    return std::ranges::any_of(runtime.containers(), [this](const DockerContainer& container) {
        return container.Id == containerID_ && container.State == "running";
    });
}

// Only the app shows and hides the view. The window system's hide and show of a window that is
// minimised and restored leave it in place, polling on with its history, as the window stays open.
void ContainerMetricsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    shown_ = true;
    restart();
}

void ContainerMetricsView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (event->spontaneous())
        return;
    shown_ = false;
    stop();
}

// A change of activity (or of the container's name) while shown: polling starts afresh, since
// its key, the container and the activity, changed.
void ContainerMetricsView::followRuntime()
{
    showName();
    // The remembered activity is that of the last restart. Without this comparison each change of
    // the container list would throw away the history.
    if (shown_ && isActive() != active_)
        restart();
    else
        showHistory();
}

// The old task is cancelled before the new one starts, so that two loops never feed the same
// history. The task gets a guarded pointer, since it can resume after the view is deleted.
void ContainerMetricsView::restart()
{
    stop();
    active_ = isActive();
    task_ = TaskHandle::start([view = QPointer(this)](CancellationToken token) { return poll(view, token); });
}

// Also called with no task started, as on the first restart.
void ContainerMetricsView::stop()
{
    task_.cancel();
    task_ = {};
}

QCoro::Task<> ContainerMetricsView::poll(QPointer<ContainerMetricsView> view, CancellationToken token)
{
    view->history_.clear();
    view->showHistory();
    if (!view->isActive())
        co_return; // a change of activity starts the next run

    RuntimeManager& runtime = view->model_.runtime();
    // With one-shot the engine answers with a single reading instead of waiting for a second to
    // compare, so rates have to come from the previous answer kept here.
    const std::string path = "/containers/" + pathSegment(view->containerID_) + "/stats?stream=false&one-shot=true";
    std::optional<ContainerMetrics> previous;
    while (!token.isCancelled()) {
        // Declared inside the loop, so that a failed request leaves it empty rather than holding
        // the last answer.
        std::optional<std::string> answer;
        try {
            answer = co_await SocketHTTP::request(
                {.timeout = requestTimeout, .socket = runtime.dockerSocketPath(), .method = "GET", .path = path});
        } catch (const std::exception&) {
            // No socket, no answer in time or a refused status: shown as unavailable below.
        }
        if (token.isCancelled() || !view)
            co_return; // the view went away or started afresh; this answer is no longer wanted
        std::optional<ContainerMetrics> reading;
        if (answer) {
            try {
                reading.emplace(*answer, runtime.clock().now());
            } catch (const json::Error&) {
                // Not JSON: as unavailable as no answer.
            }
        }
        if (reading) {
            // Record before replacing the previous reading, or the reading would be compared with
            // itself. The first one after a start has no predecessor.
            view->history_.record(*reading, previous);
            previous = reading;
        } else {
            view->history_.fail();
            // After a reading, a failure and another reading, the last has nothing to compare
            // with; rates return with the one that follows.
            previous.reset(); // rates need two readings in a row
        }
        view->showHistory();
        try {
            // The view may be deleted during this wait; until the check after the next request
            // only the runtime, the path and the token are used.
            co_await sleep(runtime.clock(), pollInterval, token);
        } catch (const Cancelled&) {
            co_return;
        }
    }
}

void ContainerMetricsView::showName()
{
    const auto& containers = model_.runtime().containers();
    const auto found = std::ranges::find(containers, containerID_, &DockerContainer::Id);
    // A container no longer in the list is named by the first 12 characters of its id, Docker's
    // usual short form.
    name_->setText(text(found != containers.end() ? found->name() : containerID_.substr(0, 12)));
}

void ContainerMetricsView::showHistory()
{
    const bool active = isActive();
    const auto& samples = history_.samples();
    // The axis ends at the newest sample, not at the present, so a redraw between two polls leaves
    // the lines where they are.
    const Clock::Instant end = samples.empty() ? model_.runtime().clock().now() : samples.back().time;
    for (Card& card : cards_) {
        for (std::size_t position = 0; position < card.indices.size(); ++position) {
            const QString line =
                text(history_.legendText(card.names[position], card.indices[position], card.unit, active));
            if (card.legends[position]->text() != line)
                card.legends[position]->setText(line);
        }
        card.chart->showSamples(samples, end);
    }
    const auto limit = history_.memoryLimitText();
    limit_->setVisible(limit.has_value());
    if (limit && limit_->text() != text(*limit))
        limit_->setText(text(*limit));
}

} // namespace qb
