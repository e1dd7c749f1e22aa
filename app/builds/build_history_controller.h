#pragma once

// The build history of one builder at a time, read through the bundled Docker tool's Buildx
// plug-in: a monitor that rereads the history list every 5 s and merges it into `records`, the
// deletion of one record, and the details or logs of one. Every command runs under a 30 s
// watchdog, with a Buildx configuration folder of the history's own, in which an observer builder
// is made once for each BuildKit container whose history is read.
//
// Everything runs on the main thread. The controller is held by a shared pointer (create()): each
// operation keeps it alive until it ends, so that whoever shows it may go away meanwhile.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QObject>
#include <qcoro/qcorotask.h>

#include "app/builds/build_record.h"
#include "app/host/cli_process.h"
#include "platform/async/cancellation.h"
#include "platform/async/clock.h"
#include "shared/uuid.h"

namespace qb {

class BuildHistoryController : public QObject, public std::enable_shared_from_this<BuildHistoryController> {
    Q_OBJECT

public:
    static constexpr std::chrono::seconds commandTimeLimit{30};
    static constexpr std::chrono::seconds rereadInterval{5};
    static constexpr std::chrono::seconds deletionPollInterval{1};

    // `resources` holds the bundled Docker tools; `clock` (which outlives the controller) times
    // the watchdog and the pauses.
    static std::shared_ptr<BuildHistoryController> create(std::string resources, Clock& clock);

    // The history of the displayed builder, in display order.
    const std::vector<BuildRecord>& records() const { return records_; }
    // Why the latest read failed.
    const std::optional<std::string>& problem() const { return problem_; }
    // The first read of the current monitor run has not ended yet.
    bool loading() const { return loading_; }
    // Details or logs are being loaded.
    bool showingDetails() const { return detailLoads_ > 0; }
    bool deleting() const { return deleting_; }
    // "build-history-buildx" in the data folder; not created here.
    const std::string& directory() const { return directory_; }

    // Reads the history of `builder` on the engine `host` at once and then every 5 s, until
    // `token` is cancelled or a newer run replaces this one. Never throws.
    QCoro::Task<> monitor(HistoryBuilder builder, std::string host, CancellationToken token);
    // Deletes one record of `builder`'s history. Does nothing while another deletion runs or for a
    // record whose status is "running" in any letter case. Throws the command's failure.
    QCoro::Task<> remove(BuildRecord record, HistoryBuilder builder, std::string host);
    // The inspect output as JSON (logs false) or the plain logs of one record: standard output and
    // standard error as they came, with "Ausgabe gekürzt." on a line of its own when cut.
    QCoro::Task<std::string> loadDetails(BuildRecord record, HistoryBuilder builder, std::string host, bool logs,
                                         CancellationToken token = {});

signals:
    // After any of records, problem, loading, showingDetails or deleting was assigned.
    void changed();

private:
    BuildHistoryController(std::string resources, Clock& clock);

    // "buildx" and `arguments` on `host`; the result of a run that exited with 0. Throws
    // Cancelled when `token` is cancelled or the watchdog ended the command.
    QCoro::Task<CLIResult> runBuildx(std::vector<std::string> arguments, std::string host, CancellationToken token);
    // "default" without a container, else its observer builder, made when it is not there yet.
    QCoro::Task<std::string> builderName(std::optional<std::string> containerID, std::string host,
                                         CancellationToken token);
    // An answer of the list into `records`: shown rows keep their places, new ones follow.
    void merge(const std::vector<BuildRecord>& answer);

    void setRecords(std::vector<BuildRecord> records);
    void setProblem(std::optional<std::string> problem);
    void setLoading(bool loading);
    void setDeleting(bool deleting);

    std::string resources_;
    Clock& clock_;
    std::vector<BuildRecord> records_;
    std::optional<std::string> problem_;
    bool loading_ = false;
    int detailLoads_ = 0;
    bool deleting_ = false;
    std::int64_t mutationRevision_ = 0;
    std::set<std::string> configured_; // container ids whose observer builder is known to exist
    Uuid generation_ = Uuid::random();
    std::optional<std::string> displayedBuilder_;
    std::string directory_;
};

} // namespace qb
