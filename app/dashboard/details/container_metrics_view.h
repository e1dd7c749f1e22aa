#pragma once

// The live resources of one container in the detail column: its name, four small line charts of
// the last minute (CPU, memory, network and disk rates, each with a legend of the latest values)
// and its memory limit. While the view is shown, the dashboard window is open, the VM runs and
// the container runs, it asks the engine for one stats reading every 2 s; whenever one of these
// changes, polling starts afresh with an empty history. It never reports errors to the runtime.

#include <QPointer>
#include <QWidget>

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/dashboard/logic/container_metrics.h"
#include "app/dashboard/logic/dashboard_model.h"
#include "platform/async/cancellation.h"
#include "platform/async/task_handle.h"

class QLabel;

namespace qb {

// One chart of a card: a line per series (a value index of the samples) over the minute that
// ends at `end`, on a y scale from zero to a round number above the largest value. Axes and
// legend are left out; absent values add no point.
class MetricsChart : public QWidget {
    Q_OBJECT
public:
    static constexpr int height = 40;

    MetricsChart(std::vector<std::size_t> series, QWidget* parent = nullptr);

    void showSamples(const std::vector<ContainerMetricsSample>& samples, Clock::Instant end);

    // The points of series `position` in the widget's coordinates, oldest first.
    std::vector<QPointF> points(std::size_t position) const;
    // The top of the y scale: the smallest of 1, 2, 2.5 and 5 times a power of ten that holds
    // every value; 1 when there is none above zero.
    double scaleTop() const;

    QSize sizeHint() const override { return {120, height}; }
    QSize minimumSizeHint() const override { return {10, height}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<std::size_t> series_;
    std::vector<ContainerMetricsSample> samples_;
    Clock::Instant end_{};
};

class ContainerMetricsView : public QWidget {
    Q_OBJECT
public:
    using Sample = ContainerMetricsSample;

    ContainerMetricsView(DashboardModel& model, std::string containerID, QWidget* parent = nullptr);
    ~ContainerMetricsView() override;

    // The dashboard is shown, the VM runs and the runtime lists the container as running.
    bool isActive() const;
    // Whether a run of the polling task is under way.
    bool polling() const { return task_.active(); }

    const std::string& containerID() const { return containerID_; }
    const ContainerMetricsHistory& history() const { return history_; }

    // The four cards' charts and legend lines, in grid order, and the memory-limit line.
    MetricsChart* chart(std::size_t card) const { return cards_.at(card).chart; }
    QLabel* legend(std::size_t card, std::size_t position) const { return cards_.at(card).legends.at(position); }
    QLabel* memoryLimitLabel() const { return limit_; }
    QLabel* nameLabel() const { return name_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Card {
        std::vector<std::size_t> indices;
        std::vector<std::string> names;
        std::string unit;
        MetricsChart* chart = nullptr;
        std::vector<QLabel*> legends{};
    };

    QWidget* chartCard(const QString& title, Card& card);
    void followRuntime();
    void restart();
    void stop();
    void showHistory();
    void showName();
    static QCoro::Task<> poll(QPointer<ContainerMetricsView> view, CancellationToken token);

    DashboardModel& model_;
    const std::string containerID_;
    ContainerMetricsHistory history_;
    bool shown_ = false;  // shown by the app; a minimised window leaves it shown
    bool active_ = false; // the activity that the current run started with
    TaskHandle task_;
    QLabel* name_;
    QLabel* limit_;
    std::array<Card, 4> cards_;
};

} // namespace qb
