/*
 * Runs buildx as a child process to list, delete and show build records, and keeps the list a view
 * displays. A monitor loop rereads the history at intervals and merges each answer into the rows,
 * while deletions and detail loads run beside it as separate coroutines. They meet in shared
 * members: a run identifier retires an older loop, and a deletion flag with a revision counter
 * keeps a reading from before a deletion from bringing the row back. State changes are announced
 * through the changed signal.
 */
#include "app/builds/build_history_controller.h"

#include <algorithm>
#include <exception>
#include <map>
#include <utility>

#include <QString>

#include "platform/async/clock.h"
#include "platform/paths.h"
#include "shared/failure.h"
#include "shared/texts.h"

namespace qb {

namespace {

// Compares without regard to case, so "Running" and "running" both count.
bool isRunning(const BuildRecord& record)
{
    return QString::fromStdString(record.status).toLower() == QStringLiteral("running");
}

// The reference as the last word of a command: "--" first when it would read as an option.
void appendReference(std::vector<std::string>& arguments, const BuildRecord& record)
{
    // A reference "-x1" becomes the two arguments "--" and "-x1"; "x1" is passed alone. Options
    // must already be in the list, since what follows "--" is no longer read as one.
    auto reference = record.shortRef();
    if (reference.starts_with('-'))
        arguments.emplace_back("--");
    arguments.push_back(std::move(reference));
}

} // namespace

// The coroutines below call shared_from_this, which needs an object owned by a shared_ptr.
std::shared_ptr<BuildHistoryController> BuildHistoryController::create(std::string resources, Clock& clock)
{
    return std::shared_ptr<BuildHistoryController>(new BuildHistoryController(std::move(resources), clock));
}

BuildHistoryController::BuildHistoryController(std::string resources, Clock& clock)
    : resources_(std::move(resources))
    , clock_(clock)
    , directory_(paths::join(paths::dataFolder(), "build-history-buildx"))
{
}

QCoro::Task<CLIResult> BuildHistoryController::runBuildx(std::vector<std::string> arguments, std::string host,
                                                         CancellationToken token)
{
    const CLIProcess process(resources_);
    // Two things can cancel the process: the time limit and the caller's token. Both registrations
    // are locals, so they last until this coroutine ends.
    const auto watchdog = clock_.alarm(clock_.now() + commandTimeLimit, [process] { process.cancel(); });
    const auto registration = token.onCancel([process] { process.cancel(); });
    arguments.insert(arguments.begin(), "buildx");
    CLIResult result = co_await process.run({.arguments = std::move(arguments),
                                             .host = std::move(host),
                                             .buildxConfig = directory_,
                                             .directory = paths::homeFolder(),
                                             .onOutput = {}});
    // Checked before the exit status, so a run the caller cancelled is reported as cancelled and
    // not as a failed command.
    token.check();
    result.requireSuccess();
    co_return result;
}

// Returns the builder to name in a command: "default" without a container, else "observer-" and
// the container's ID, created on first need. It can therefore run up to two buildx commands of its
// own before the caller's.
QCoro::Task<std::string> BuildHistoryController::builderName(std::optional<std::string> containerID, std::string host,
                                                             CancellationToken token)
{
    if (!containerID)
        co_return "default";
    std::string name = "observer-" + *containerID;
    if (configured_.contains(*containerID))
        co_return name;
    const auto listing = co_await runBuildx({"ls", "--format", "{{.Name}}"}, host, token);
    bool found = false;
    const std::string_view output = listing.standardOutput;
    // Compares whole lines, so "observer-ab" is not found in "observer-abc". With
    // "default\nobserver-ab" (19 characters) the first pass ends at 7 and the second starts at 8;
    // no further newline is found, so the end becomes 19 and the last line still counts.
    for (std::size_t begin = 0; begin <= output.size() && !found;) {
        auto end = output.find('\n', begin);
        if (end == std::string_view::npos)
            end = output.size();
        found = output.substr(begin, end - begin) == name;
        begin = end + 1;
    }
    if (!found)
        co_await runBuildx({"create", "--name", name, "--driver", "remote", "docker-container://" + *containerID}, host,
                           token);
    // Reached only when the listing, and the creation if needed, succeeded; a failure throws
    // earlier, so the next call tries again.
    configured_.insert(*containerID);
    co_return name;
}

QCoro::Task<> BuildHistoryController::monitor(HistoryBuilder builder, std::string host, CancellationToken token)
{
    const auto self = shared_from_this();
    const Uuid run = Uuid::random();
    // Makes this the current run. An older loop sees the difference after its next read and stops
    // without touching the rows.
    generation_ = run;
    // Rows of another builder are dropped at once; for the same builder they stay visible while
    // the first read runs.
    if (displayedBuilder_ != builder.id)
        setRecords({});
    displayedBuilder_ = builder.id;
    setProblem(std::nullopt);
    setLoading(true);
    const auto end = [&] {
        // A retired run must not clear the loading state that its successor has set.
        if (generation_ == run)
            setLoading(false);
    };

    for (;;) {
        if (token.isCancelled())
            break;
        if (deleting_) {
            try {
                co_await sleep(clock_, deletionPollInterval, token);
            } catch (const Cancelled&) {
                break;
            }
            continue;
        }
        // Taken before the read. If it is 4 here and a deletion starts meanwhile, the counter
        // becomes 5 and the answer is discarded, as it may still hold the deleted record.
        const auto revision = mutationRevision_;
        std::vector<BuildRecord> answer;
        std::exception_ptr failure;
        try {
            const auto name = co_await builderName(builder.containerID, host, token);
            const auto result =
                co_await runBuildx({"history", "ls", "--builder", name, "--format", "json", "--no-trunc"}, host, token);
            if (result.truncated)
                throw AppFailure(localized("Build-Verlauf ist zu groß für die Anzeige."));
            answer = BuildRecord::parseList(result.standardOutput);
            token.check();
        } catch (...) {
            failure = std::current_exception();
        }
        if (generation_ != run)
            break;
        if (failure) {
            if (token.isCancelled())
                break;
            // The token is not cancelled here, so a cancellation can't have come from the caller
            // and is shown as a timeout. The rows stay, and the loop tries again after the
            // interval.
            setProblem(isCancellation(failure) ? localized("Zeitüberschreitung beim Lesen des Build-Verlaufs.")
                                               : describe(failure));
        } else {
            if (mutationRevision_ != revision)
                continue; // the read overlapped a deletion: read again at once
            merge(answer);
            setProblem(std::nullopt);
        }
        setLoading(false);
        try {
            co_await sleep(clock_, rereadInterval, token);
        } catch (const Cancelled&) {
            break;
        }
    }
    end();
}

// Rows already shown keep their order and take the new data, those absent from the answer go, and
// new ones follow at the end. Shown A, B, C and answer D, C, A give A, C, D.
void BuildHistoryController::merge(const std::vector<BuildRecord>& answer)
{
    std::map<std::string, const BuildRecord*> fresh;
    for (const auto& record : answer)
        fresh.emplace(record.ref, &record); // the first of a reference wins
    std::set<std::string> shown;
    std::vector<BuildRecord> merged;
    for (const auto& record : records_) {
        shown.insert(record.ref);
        if (const auto found = fresh.find(record.ref); found != fresh.end())
            merged.push_back(*found->second);
    }
    // New rows newest first (by the text of created_at, then by reference), in the answer's
    // order where both are equal.
    std::vector<std::size_t> added;
    for (std::size_t i = 0; i < answer.size(); ++i)
        if (!shown.contains(answer[i].ref))
            added.push_back(i);
    // A record without created_at counts as empty text and sorts behind the dated new ones.
    const auto created = [&](std::size_t i) -> std::string_view {
        return answer[i].created_at ? std::string_view(*answer[i].created_at) : std::string_view();
    };
    std::sort(added.begin(), added.end(), [&](std::size_t a, std::size_t b) {
        if (created(a) != created(b))
            return created(a) > created(b);
        if (answer[a].ref != answer[b].ref)
            return answer[a].ref > answer[b].ref;
        return a < b;
    });
    for (const auto i : added)
        merged.push_back(answer[i]);
    setRecords(std::move(merged));
}

// Does nothing when another deletion is under way or the record is still running. The commands get
// an empty token, so only the time limit can cut them short.
QCoro::Task<> BuildHistoryController::remove(BuildRecord record, HistoryBuilder builder, std::string host)
{
    const auto self = shared_from_this();
    if (deleting_ || isRunning(record))
        co_return;
    setDeleting(true);
    ++mutationRevision_;
    std::exception_ptr failure;
    try {
        const auto name = co_await builderName(builder.containerID, host, {});
        std::vector<std::string> arguments{"history", "rm", "--builder", name, "--", record.shortRef()};
        co_await runBuildx(std::move(arguments), host, {});
        // The monitor may have switched builders during the wait; its rows are then left alone.
        if (displayedBuilder_ == builder.id) {
            auto kept = records_;
            std::erase_if(kept, [&](const BuildRecord& shown) { return shown.ref == record.ref; });
            setRecords(std::move(kept));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Failure is rethrown only after the flag is reset, else the monitor would wait forever and
    // further deletions would be refused.
    setDeleting(false);
    ++mutationRevision_;
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<std::string> BuildHistoryController::loadDetails(BuildRecord record, HistoryBuilder builder,
                                                             std::string host, bool logs, CancellationToken token)
{
    const auto self = shared_from_this();
    // A counter, not a flag, because several loads may overlap.
    ++detailLoads_;
    emit changed();
    std::optional<std::string> text;
    std::exception_ptr failure;
    try {
        const auto name = co_await builderName(builder.containerID, host, token);
        std::vector<std::string> arguments =
            logs ? std::vector<std::string>{"history", "logs", "--progress", "plain", "--builder", name}
                 : std::vector<std::string>{"history", "inspect", "--format", "json", "--builder", name};
        appendReference(arguments, record);
        const auto result = co_await runBuildx(std::move(arguments), host, token);
        text = result.combinedText();
        // Cut text is still readable, so it is returned with a note, whereas the monitor rejects a
        // cut listing.
        if (result.truncated)
            *text += "\n" + localized("Ausgabe gekürzt.");
    } catch (...) {
        failure = std::current_exception();
    }
    --detailLoads_;
    emit changed();
    if (failure)
        std::rethrow_exception(failure);
    co_return std::move(*text);
}

void BuildHistoryController::setRecords(std::vector<BuildRecord> records)
{
    records_ = std::move(records);
    emit changed();
}

void BuildHistoryController::setProblem(std::optional<std::string> problem)
{
    problem_ = std::move(problem);
    emit changed();
}

void BuildHistoryController::setLoading(bool loading)
{
    loading_ = loading;
    emit changed();
}

void BuildHistoryController::setDeleting(bool deleting)
{
    deleting_ = deleting;
    emit changed();
}

} // namespace qb
