#pragma once

// The "Builds" page: a builder picker (the engine's own builder and every BuildKit container
// running in the VM), and the Buildx history of the chosen builder, reread every 5 s while the
// page is shown and the runtime is ready. Each record offers its details and logs, which become
// the runtime's `details` for the detail column, and a confirmed deletion, which runs as a tracked
// runtime operation under `busy`. Leaving the page cancels its reads and any details load; a
// deletion under way still ends and always clears `busy`.

#include <QDateTime>
#include <QLocale>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/builds/build_history_controller.h"
#include "app/builds/build_record.h"
#include "platform/async/task_handle.h"
#include "shared/engine_records.h"
#include "shared/uuid.h"

class QComboBox;
class QHBoxLayout;
class QLabel;
class QToolButton;
class QVBoxLayout;

namespace qb {

class Confirmation;
class DashboardModel;
class RuntimeManager;
class Spinner;

// The engine's own builder, then one per running container whose name begins with
// "buildx_buildkit_", sorted by that name (stable, by code points).
std::vector<HistoryBuilder> historyBuilders(const std::vector<DockerContainer>& containers);
// The localised label of a status, or the status as received.
std::string buildStatusLabel(const std::string& status);
// When a record began, in local time; none when `created_at` is absent or no RFC 3339 text.
std::optional<QDateTime> buildStartTime(const BuildRecord& record);
// The day, the abbreviated month, the hour and the minute in the locale's order; no year, no seconds.
QString buildStartText(const QDateTime& start, const QLocale& locale);

class BuildHistoryView : public QWidget {
    Q_OBJECT

public:
    // The model outlives the page.
    explicit BuildHistoryView(DashboardModel& model, QWidget* parent = nullptr);
    ~BuildHistoryView() override;
    BuildHistoryView(const BuildHistoryView&) = delete;
    BuildHistoryView& operator=(const BuildHistoryView&) = delete;

    // The chosen builder, "default" at first.
    const std::string& selected() const { return selected_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Row;
    QHBoxLayout* buildToolbar(QWidget* section);
    void connectChanges();
    struct PendingDeletion {
        BuildRecord record;
        HistoryBuilder builder;
        std::string host;
    };

    HistoryBuilder selectedBuilder() const;
    std::string taskID() const;
    std::string host() const;
    // Restarts the page task when its key changed (or `force`), or stops it while hidden.
    void followTask(bool force = false);
    void followRuntime();
    void followHistory();
    void rebuildPicker();
    void rebuildRows();
    std::unique_ptr<Row> makeRow();
    void updateRow(Row& row, const BuildRecord& record);
    void updateActions();
    void refresh();
    void openOutput(const BuildRecord& record, bool logs);
    void requestDeletion(const BuildRecord& record);
    void confirmDeletion(PendingDeletion taken);

    RuntimeManager& runtime_;
    std::shared_ptr<BuildHistoryController> history_;
    std::optional<PendingDeletion> pendingDeletion_;
    std::string selected_ = "default";
    Uuid refreshID_ = Uuid::random();
    TaskHandle detailTask_;
    TaskHandle pageTask_;
    std::string runningTaskID_; // the key of pageTask_, empty when none runs

    std::vector<HistoryBuilder> shownBuilders_;
    std::vector<BuildRecord> shownRecords_;
    QWidget* form_;
    QComboBox* picker_ = nullptr;
    Spinner* spinner_ = nullptr;
    QToolButton* refreshButton_ = nullptr;
    QLabel* unavailable_;
    QLabel* problem_;
    QLabel* empty_;
    QVBoxLayout* rowsLayout_;
    std::vector<std::unique_ptr<Row>> rows_;
    QPointer<Confirmation> deletionDialog_;
};

} // namespace qb
