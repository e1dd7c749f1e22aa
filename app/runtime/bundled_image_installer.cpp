/*
 * Builds a whole image folder from the packed one in the app's resources and exchanges it for the
 * installed one by renames. An install first judges the target and the source, then fills a
 * staging folder beside the image; the kernel, the unpacked disk, the marker and the version
 * record all stand there before swapIn gives the folder its final name. Version records are read
 * leniently: a missing or broken one yields nothing instead of an error.
 */
#include "app/runtime/bundled_image_installer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "channel/unique_fd.h"
#include "platform/decompress.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "shared/failure.h"
#include "shared/integers.h"
#include "shared/texts.h"
#include "shared/uuid.h"

namespace qb {
namespace {

using paths::join;
using paths::parentOf;

constexpr const char* versionFile = "installed-app-version.json";

// lstat does not follow links, so a symbolic link counts as missing even when it points to a good
// file.
bool isNonEmptyFile(const std::string& path)
{
    struct stat info{};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
}

[[noreturn]] void unpackFailed()
{
    throw AppFailure(localized("Linux-Basisimage konnte nicht entpackt werden."));
}

// "system.raw" of the staging folder, created empty with its final mode and filled by gzip.
void decompressSystemDisk(const std::string& source, const std::string& staging)
{
    const std::string disk = join(staging, "system.raw");
    const UniqueFd output(::open(disk.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    // The mode passed to open goes through the umask; fchmod sets exactly 0600.
    if (!output || ::fchmod(output.get(), 0600) != 0)
        unpackFailed();
    // Synced before the image is swapped in, so that a crash never leaves a whole-looking image
    // with a disk that did not reach the drive.
    if (!decompress::gunzipSparse(join(source, "system.raw.gz"), output.get()) || ::fsync(output.get()) != 0)
        unpackFailed();
}

// Puts the staged image in place of `image`; the old one is removed only once the new one stands.
void swapIn(const std::string& staging, const std::string& image)
{
    if (!files::exists(image)) {
        files::moveNoReplace(staging, image);
        files::syncFolder(parentOf(image));
        return;
    }
    // A sibling folder keeps the renames within one parent, and the random part keeps clear of a
    // folder that an earlier run left behind.
    const std::string previous = join(parentOf(image), "image-install-previous-" + Uuid::random().text());
    files::moveNoReplace(image, previous);
    // At this point nothing stands at `image`, so a failed second rename has to bring the old
    // folder back before the error goes on.
    try {
        files::moveNoReplace(staging, image);
    } catch (const std::exception&) {
        files::moveNoReplace(previous, image); // When this fails too, its error is the one to report.
        throw;
    }
    // The renames are synced before the old image is deleted, so that a crash cannot lose both.
    files::syncFolder(parentOf(image));
    std::error_code ignored;
    std::filesystem::remove_all(previous, ignored); // A failure leaves that folder behind.
}

} // namespace

std::optional<BundledImageInstaller::AppVersion>
BundledImageInstaller::AppVersion::current(const std::string& resourcesFolder)
{
    if (resourcesFolder.empty())
        return std::nullopt;
    try {
        const auto text = files::readIfPresent(join(resourcesFolder, "Info.json"));
        return text ? fromInfo(json::parse(*text)) : std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<BundledImageInstaller::AppVersion> BundledImageInstaller::AppVersion::fromInfo(const json::Value& info)
{
    if (!info.is_object())
        return std::nullopt;
    const auto version = info.find("CFBundleShortVersionString");
    const auto build = info.find("CFBundleVersion");
    if (version == info.end() || !version->is_string() || build == info.end() || !build->is_string())
        return std::nullopt;
    // The build arrives as text: "42" gives 42, while "0" and "1.2" give no version at all.
    const auto number = signedInteger(build->get<std::string>());
    if (!number || *number < 1)
        return std::nullopt;
    // The sharing generation comes from the constant, not from the info. Raising the constant
    // therefore makes each record with a lower or absent generation compare unequal to the running
    // app.
    return AppVersion{.version = version->get<std::string>(),
                      .build = *number,
                      .directorySharingVersion = currentDirectorySharingVersion};
}

BundledImageInstaller::AppVersion BundledImageInstaller::AppVersion::fromJson(const json::Reader& in)
{
    return {.version = in.required<std::string>("version"),
            .build = in.required<std::int64_t>("build"),
            .directorySharingVersion = in.optional<std::int64_t>("directorySharingVersion")};
}

json::Value BundledImageInstaller::AppVersion::toJson() const
{
    json::Value object{{"version", version}, {"build", build}};
    // Left out when empty, which fromJson reads back as empty, so a record survives the round trip
    // unchanged.
    if (directorySharingVersion)
        object["directorySharingVersion"] = *directorySharingVersion;
    return object;
}

void BundledImageInstaller::install(const std::string& source, const std::string& image, const std::string& dataDisk,
                                    bool force, const std::optional<AppVersion>& version)
{
    // Without force, an incomplete image is replaced only when no data disk exists.
    if (!force) {
        if (isComplete(image))
            return;
        if (files::exists(dataDisk))
            throw AppFailure(
                localized("Vorhandenes Linux-Image ist unvollständig. Unter Runtime das Basisimage aktualisieren."));
    }
    // Checked before anything is written: even a forced install with incomplete resources leaves
    // the installed image untouched.
    for (const char* name : {"vmlinuz", "initramfs", "system.raw.gz"}) {
        if (!isNonEmptyFile(join(source, name)))
            throw AppFailure(
                localized("Das mitgelieferte Linux-Basisimage fehlt. Bitte die vollständige App verwenden."));
    }
    const std::string staging = join(parentOf(image), "image-install-" + Uuid::random().text());
    files::createFolders(staging, 0700);
    try {
        files::copyFile(join(source, "vmlinuz"), join(staging, "vmlinuz"));
        files::copyFile(join(source, "initramfs"), join(staging, "initramfs"));
        decompressSystemDisk(source, staging);
        // Catches a file that came out empty, such as a system.raw of 0 bytes, while the old image
        // is still in place.
        if (!isComplete(staging))
            unpackFailed();
        files::writeAtomically(join(staging, "multiple-directory-sharing"), "");
        if (version)
            recordVersion(*version, staging);
        swapIn(staging, image);
    } catch (...) {
        // The error code keeps a failed cleanup from hiding the original exception. If swapIn had
        // already moved the staging folder, there is nothing left to remove.
        std::error_code ignored;
        std::filesystem::remove_all(staging, ignored);
        throw;
    }
}

bool BundledImageInstaller::isComplete(const std::string& folder)
{
    return isNonEmptyFile(join(folder, "vmlinuz")) && isNonEmptyFile(join(folder, "initramfs")) &&
           isNonEmptyFile(join(folder, "system.raw"));
}

void BundledImageInstaller::recordVersion(const AppVersion& version, const std::string& folder)
{
    files::writeAtomically(join(folder, versionFile), json::write(version.toJson()));
}

std::optional<BundledImageInstaller::AppVersion> BundledImageInstaller::recordedVersion(const std::string& folder)
{
    try {
        const auto text = files::readIfPresent(join(folder, versionFile));
        return text ? std::optional(json::decode<AppVersion>(*text)) : std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace qb
