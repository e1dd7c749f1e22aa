/*
 * Copies the runtime's "image" folder and "data.raw" into snapshots under "engine-recovery" and
 * can put them back. Each snapshot is a folder named by a random UUID, and a small "latest-" file
 * per kind holds the name of the current one; that pointer is written last, once the copy is known
 * to be complete. A restore clones the snapshot into a "restore-" folder and swaps the clones in
 * by moves, undoing them on failure. Cleanup deletes snapshots no pointer names, but only while
 * the runtime and all pointers are intact.
 */
#include "app/runtime/recovery_snapshots.h"

#include <sys/stat.h>

#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

#include "app/runtime/runtime_lock.h"
#include "platform/async/blocking.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "shared/failure.h"
#include "shared/json.h"
#include "shared/texts.h"
#include "shared/uuid.h"

namespace qb {
namespace {

using paths::join;

// `latestRecoverySnapshot` looks only at the kinds listed here, so a new kind must be added.
constexpr RecoveryKind allKinds[] = {RecoveryKind::engineUpdate, RecoveryKind::baseImage, RecoveryKind::backupRestore};

// Attributes are read without following links: a link is neither a folder nor a file here, and
// an item whose attributes cannot be read counts as absent.
bool isDirectory(const std::string& path)
{
    struct stat info{};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isRegularFile(const std::string& path)
{
    struct stat info{};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The content modification time; the distant past when it cannot be read.
std::pair<long long, long> modificationTime(const std::string& path)
{
    struct stat info{};
    // The lowest possible value makes an item with an unreadable date sort as the oldest.
    if (::lstat(path.c_str(), &info) != 0)
        return {LLONG_MIN, 0};
    return {info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
}

// `mkdir` fails when the path already exists, so success means that this call created the folder.
void makeFolder(const std::string& path)
{
    if (::mkdir(path.c_str(), 0700) != 0)
        throw std::system_error(errno, std::generic_category(), path);
}

// For use while another error is being handled: a failed removal must not take that error's place.
void removeQuietly(const std::string& path)
{
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

// Names in the folder, hidden ones left out when asked. Throws when it cannot be listed.
std::vector<std::string> entryNames(const std::string& folder, bool withHidden)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (withHidden || !name.starts_with('.'))
            names.push_back(std::move(name));
    }
    // Directory iteration has no defined order, and `isCompleteLeftover` compares the result with
    // a sorted list.
    std::ranges::sort(names);
    return names;
}

// An empty list of containers is a valid manifest. Callers must therefore test whether there is a
// value, not whether the list has entries.
std::optional<std::vector<std::string>> readManifest(const std::string& path)
{
    if (!isRegularFile(path))
        return std::nullopt;
    try {
        return json::decode<std::vector<std::string>>(files::readAll(path));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Checks that the items exist with the right type and that the manifest decodes; the contents of
// the image and of "data.raw" are not examined.
bool isCompleteSnapshot(const std::string& folder)
{
    return isDirectory(folder) && imageDirectoryIsComplete(join(folder, "image")) &&
           isRegularFile(join(folder, "data.raw")) && readManifest(join(folder, "manifest.json")).has_value();
}

// Whether snapshot `a` is older than snapshot `b`: by its manifest's date, then by folder name.
bool isOlder(const std::string& a, const std::string& b)
{
    // `writeRecoverySnapshot` writes the manifest after both clones, so its date stands for the
    // finished snapshot.
    const auto dateA = modificationTime(join(a, "manifest.json"));
    const auto dateB = modificationTime(join(b, "manifest.json"));
    if (dateA != dateB)
        return dateA < dateB;
    // The names are random, so this says nothing about age; it only makes the order definite when
    // dates are equal.
    return std::filesystem::path(a).filename().string() < std::filesystem::path(b).filename().string();
}

// What a successful restore leaves: exactly the two items it replaced.
bool isCompleteLeftover(const std::string& recovery, const std::string& name)
{
    constexpr std::string_view prefix = "restore-";
    if (!name.starts_with(prefix) || !Uuid::parse(std::string_view(name).substr(prefix.size())))
        return false;
    const std::string folder = join(recovery, name);
    if (!isDirectory(folder))
        return false;
    try {
        // Relies on the sorted order, "previous-data.raw" before "previous-image". A restore that
        // failed midway holds other items such as "image" or "failed-image", does not match, and
        // is therefore left alone by the cleanup.
        if (entryNames(folder, false) != std::vector<std::string>{"previous-data.raw", "previous-image"})
            return false;
    } catch (const std::exception&) {
        return false;
    }
    return imageDirectoryIsComplete(join(folder, "previous-image")) && isRegularFile(join(folder, "previous-data.raw"));
}

// A move of the rollback: when it fails the item stays where it is and the rollback goes on.
bool moveIfPossible(const MoveItem& move, const std::string& from, const std::string& to)
{
    try {
        move(from, to);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void logCleanupFailure(const std::exception& error)
{
    qWarning("Recovery cleanup: %s", describe(error).c_str());
}

} // namespace

// The names are part of the pointer files' names on disk. Changing one would leave existing
// "latest-" files of that kind unfound.
std::string_view recoveryKindName(RecoveryKind kind)
{
    switch (kind) {
    case RecoveryKind::engineUpdate:
        return "engine-update";
    case RecoveryKind::baseImage:
        return "base-image";
    case RecoveryKind::backupRestore:
        return "backup-restore";
    }
    return "engine-update";
}

// Copies a folder depth first, creating each target folder before its contents; a target folder
// that already exists is an error. Only failures of the file copy get the German message, while
// errors from creating or listing a folder pass through unchanged.
void cloneItem(const std::string& from, const std::string& to, const CloneFile& cloneFile)
{
    if (files::isFolder(from)) {
        makeFolder(to);
        // Hidden entries are included, so that the copy has everything the source has.
        for (const auto& name : entryNames(from, true))
            cloneItem(join(from, name), join(to, name), cloneFile);
        return;
    }
    try {
        if (cloneFile)
            cloneFile(from, to);
        else
            files::copyFile(from, to);
    } catch (const std::system_error& error) {
        throw AppFailure(
            localized(
                "Sicherung benötigt ein Dateisystem mit APFS-Klonunterstützung und ausreichend freien Speicher: ") +
            error.code().message());
    }
}

bool imageDirectoryIsComplete(const std::string& folder)
{
    return isDirectory(folder) && isRegularFile(join(folder, "vmlinuz")) && isRegularFile(join(folder, "initramfs")) &&
           isRegularFile(join(folder, "system.raw"));
}

RecoveryStore::RecoveryStore(std::string dataFolder, FileOperations operations)
    : dataFolder_(std::move(dataFolder))
    , operations_(std::move(operations))
{
    // Empty operations get their defaults once here, so the methods can call both without testing
    // them.
    if (!operations_.cloneFile)
        operations_.cloneFile = files::copyFile;
    if (!operations_.move)
        operations_.move = files::moveNoReplace;
}

std::string RecoveryStore::recoveryFolder() const
{
    return join(dataFolder_, "engine-recovery");
}

void RecoveryStore::createRecoverySnapshot(const std::vector<std::string>& containers, RecoveryKind kind) const
{
    withRuntimeLock(dataFolder_, [&] { writeRecoverySnapshot(containers, kind); });
}

// Takes no lock itself; `createRecoverySnapshot` holds the runtime lock around the call.
void RecoveryStore::writeRecoverySnapshot(const std::vector<std::string>& containers, RecoveryKind kind) const
{
    const std::string recovery = recoveryFolder();
    files::createFolders(recovery, 0700);
    const std::string name = Uuid::random().text();
    const std::string snapshot = join(recovery, name);
    // Stands before the `try`, so the handler below removes only a folder this call has made.
    makeFolder(snapshot);
    try {
        cloneItem(join(dataFolder_, "image"), join(snapshot, "image"), operations_.cloneFile);
        cloneItem(join(dataFolder_, "data.raw"), join(snapshot, "data.raw"), operations_.cloneFile);
        files::writeAtomically(join(snapshot, "manifest.json"), json::write(json::Value(containers)));
        // Must come before the pointer is written: a pointer to an incomplete snapshot would make
        // `recoverySnapshot` find nothing and stop the cleanup.
        if (!isCompleteSnapshot(snapshot))
            throw AppFailure(localized("Die Wiederherstellungssicherung ist unvollständig."));
        // Until here a restore still finds the kind's previous snapshot.
        files::writeAtomically(join(recovery, "latest-" + std::string(recoveryKindName(kind))), name);
    } catch (...) {
        removeQuietly(snapshot);
        throw;
    }
    // A separate `try`, because an error in the one above would delete the snapshot the pointer
    // now names.
    try {
        cleanUpRecoverySnapshots();
    } catch (const std::exception& error) {
        logCleanupFailure(error); // The new snapshot stands.
    }
}

std::optional<std::string> RecoveryStore::recoverySnapshot(RecoveryKind kind) const
{
    std::optional<std::string> text;
    try {
        text = files::readIfPresent(join(recoveryFolder(), "latest-" + std::string(recoveryKindName(kind))));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // Only a UUID is joined to the path, so the pointer's text cannot lead out of the recovery
    // folder.
    if (!text || !Uuid::parse(*text))
        return std::nullopt; // Not trimmed: a pointer with a line end names nothing.
    std::string folder = join(recoveryFolder(), *text);
    if (!isCompleteSnapshot(folder))
        return std::nullopt;
    return folder;
}

std::optional<std::string> RecoveryStore::latestRecoverySnapshot() const
{
    std::optional<std::string> choice;
    for (const RecoveryKind kind : allKinds) {
        auto found = recoverySnapshot(kind);
        // Replaces the choice only with a newer snapshot. A kind without a usable one is skipped.
        if (found && (!choice || isOlder(*choice, *found)))
            choice = std::move(found);
    }
    return choice;
}

// Works in two phases: all pointers are read and checked before the first deletion, and any doubt
// returns early with nothing removed.
void RecoveryStore::cleanUpRecoverySnapshots() const
{
    const std::string recovery = recoveryFolder();
    if (!isDirectory(recovery))
        return;
    // Only a runtime that is whole may lose its older snapshots.
    if (!imageDirectoryIsComplete(join(dataFolder_, "image")) || !isRegularFile(join(dataFolder_, "data.raw")))
        return;
    const std::vector<std::string> names = entryNames(recovery, false);

    std::set<std::string> keep;
    for (const auto& name : names) {
        if (!name.starts_with("latest-"))
            continue;
        const std::string pointer = join(recovery, name);
        if (!isRegularFile(pointer))
            return;
        std::string text;
        try {
            text = files::readAll(pointer);
        } catch (const std::exception&) {
            return;
        }
        if (!Uuid::parse(text) || !isCompleteSnapshot(join(recovery, text)))
            return; // A broken pointer stops every deletion until it is mended or replaced.
        keep.insert(std::move(text));
    }
    // Without a single pointer nothing is known to be current, so even the leftovers of restores
    // stay.
    if (keep.empty())
        return;

    std::vector<std::string> leftovers;
    for (const auto& name : names) {
        if (isCompleteLeftover(recovery, name))
            leftovers.push_back(name);
    }
    // Newest first, with equal dates ordered by name, so that index 0 is the one to keep.
    std::ranges::sort(leftovers, [&](const std::string& a, const std::string& b) {
        const auto dateA = modificationTime(join(recovery, a));
        const auto dateB = modificationTime(join(recovery, b));
        return dateA != dateB ? dateA > dateB : a < b;
    });

    for (const auto& name : names) {
        const std::string folder = join(recovery, name);
        // Incomplete UUID folders are left in place. A deletion that fails throws and ends the
        // cleanup; both callers log it.
        if (Uuid::parse(name) && !keep.contains(name) && isDirectory(folder) && isCompleteSnapshot(folder))
            std::filesystem::remove_all(folder);
    }
    // Starts at 1 to keep the newest leftover: of three, the two older ones go.
    for (std::size_t i = 1; i < leftovers.size(); ++i)
        std::filesystem::remove_all(join(recovery, leftovers[i]));
}

std::vector<std::string> RecoveryStore::restoreLatestRecoverySnapshot(std::optional<RecoveryKind> kind) const
{
    // The named object holds the lock until the function returns, covering the choice of the
    // snapshot, the cloning and the swap.
    const RuntimeLock lock = RuntimeLock::take(dataFolder_);
    const auto snapshot = kind ? recoverySnapshot(*kind) : latestRecoverySnapshot();
    if (!snapshot)
        throw AppFailure(localized("Keine Wiederherstellungssicherung vorhanden."));
    // Read before anything is created, so an unreadable manifest ends the restore without leaving
    // a folder behind.
    auto containers = json::decode<std::vector<std::string>>(files::readAll(join(*snapshot, "manifest.json")));
    const std::string restore = join(recoveryFolder(), "restore-" + Uuid::random().text());
    makeFolder(restore);
    // A failed clone leaves the restore folder with what it holds and the runtime untouched.
    cloneItem(join(*snapshot, "image"), join(restore, "image"), operations_.cloneFile);
    // The swap moves these clones away, so the snapshot itself stays whole and can be restored
    // again.
    cloneItem(join(*snapshot, "data.raw"), join(restore, "data.raw"), operations_.cloneFile);
    swapIntoPlace(restore);
    return containers;
}

void RecoveryStore::swapIntoPlace(const std::string& restore) const
{
    std::vector<std::string> swapped;
    try {
        for (const std::string item : {"image", "data.raw"}) {
            const std::string current = join(dataFolder_, item);
            // A runtime item that is missing has nothing to put aside; the restore still brings it back.
            if (files::exists(current))
                operations_.move(current, join(restore, "previous-" + item));
            // Recorded between the two moves on purpose. If the first move fails, the item is
            // still in place and needs no undoing; if the second fails, the old item is already
            // set aside and must come back.
            swapped.push_back(item);
            operations_.move(join(restore, item), current);
        }
    } catch (...) {
        // Undone in reverse order. If moving the new "data.raw" in fails, the old one returns from
        // "previous-data.raw"; then the new image goes to "failed-image" and "previous-image"
        // returns.
        for (auto item = swapped.rbegin(); item != swapped.rend(); ++item) {
            const std::string current = join(dataFolder_, *item);
            if (files::exists(current))
                moveIfPossible(operations_.move, current, join(restore, "failed-" + *item));
            // An item that was missing before the restore has no "previous-" copy; that move fails
            // and is ignored.
            moveIfPossible(operations_.move, join(restore, "previous-" + *item), current);
        }
        throw;
    }
    // Outside the `try`, so an error here reaches the caller without undoing a completed swap.
    files::syncFolder(dataFolder_);
}

// Takes the store by value and moves it into the job, which then does not depend on the caller's
// object. Errors are logged inside the job rather than passed to whoever awaits it.
QCoro::Task<> runRecoveryCleanup(RecoveryStore store)
{
    co_await async::runBlocking([store = std::move(store)] {
        try {
            store.cleanUpRecoverySnapshots();
        } catch (const std::exception& error) {
            logCleanupFailure(error);
        }
    });
}

} // namespace qb
