/*
 * Keeps the inputs of a start dialog with three modes, loads a Compose file into its editor and
 * holds the output transcript. The output shown is either a note to the user or raw bytes, of
 * which the newest `outputLimit` are kept; arriving bytes displace a note. Listeners hear of a new
 * whole text through changed() and of an addition through outputAppended(), which also tells how
 * many bytes fell off the front. A running byte count, which goes on when old bytes are dropped,
 * lets replaceOutputSince() compare a complete output with what was already streamed after a mark.
 */
#include "app/commands/launch_controller.h"

#include <QString>

#include <algorithm>
#include <array>
#include <utility>

#include "platform/async/blocking.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "shared/characters.h"
#include "shared/failure.h"
#include "shared/texts.h"

namespace qb {
namespace {

// Indexed by the enumerator's value, so the order must follow LaunchKind. launchKind() matches
// these texts exactly, and unlike the titles they are not localized.
constexpr std::array<std::string_view, 3> rawValues = {"Docker run", "Compose-YAML", "Compose-Befehl"};

constexpr std::string_view sampleCompose = "services:\n"
                                           "  web:\n"
                                           "    image: nginx:alpine\n"
                                           "    ports:\n"
                                           "      - \"8080:80\"\n";

bool isNameCharacter(char32_t c)
{
    // ASCII only, which lets projectName() narrow an accepted character to a single byte.
    return (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9') || c == U'_' || c == U'-';
}

// The whole file as UTF-8 text; a file that is not refuses to load rather than change its bytes.
std::string readText(const std::string& path)
{
    std::string bytes = files::readAll(path);
    for (std::size_t index = 0; index < bytes.size();) {
        const auto character = characters::at(bytes, index);
        if (!character.valid)
            throw AppFailure(localized("Die Datei „%1“ ist kein gültiger UTF-8-Text.", {paths::lastComponent(path)}));
        index += character.size;
    }
    return bytes;
}

} // namespace

std::string_view rawValue(LaunchKind kind)
{
    return rawValues.at(static_cast<std::size_t>(kind));
}

std::optional<LaunchKind> launchKind(std::string_view raw)
{
    for (const LaunchKind kind : launchKinds)
        if (rawValue(kind) == raw)
            return kind;
    return std::nullopt;
}

std::string title(LaunchKind kind)
{
    switch (kind) {
    case LaunchKind::run:
        return localized("Docker run");
    case LaunchKind::yaml:
        return localized("Compose-YAML");
    case LaunchKind::compose:
        return localized("Compose-Befehl");
    }
    return {};
}

std::string projectName(std::string_view folderName)
{
    const QString lower = QString::fromUtf8(folderName.data(), static_cast<qsizetype>(folderName.size())).toLower();
    std::string name;
    // Goes by characters, not bytes, so each unsuitable character gives one dash: "Größe 1"
    // becomes "gr--e-1".
    for (const char32_t c : lower.toUcs4())
        name += isNameCharacter(c) ? static_cast<char>(c) : '-';
    // A project name must begin with a letter or digit: "_tmp" becomes "projekt-_tmp", and an
    // empty name "projekt-".
    const bool letterOrDigit = !name.empty() && name.front() != '_' && name.front() != '-';
    return letterOrDigit ? name : "projekt-" + name;
}

LaunchController::LaunchController(Launcher* terminals)
    : terminals_(terminals)
    , runText_("docker run -d --name web -p 8080:80 nginx:alpine")
    , composeText_("docker compose up -d")
    , yamlText_(sampleCompose)
    , project_("mein-projekt")
    , directory_(paths::homeFolder())
    , status_(localized("Bereit"))
    , note_(localized("Befehl oder Compose-Inhalt eingeben und starten. Die Ausgabe erscheint hier."))
{
}

LaunchController::~LaunchController() = default;

const std::string& LaunchController::currentText() const
{
    switch (kind_) {
    case LaunchKind::run:
        return runText_;
    case LaunchKind::yaml:
        return yamlText_;
    case LaunchKind::compose:
        return composeText_;
    }
    return runText_;
}

void LaunchController::setCurrentText(std::string value)
{
    switch (kind_) {
    case LaunchKind::run:
        return setRunText(std::move(value));
    case LaunchKind::yaml:
        return setYamlText(std::move(value));
    case LaunchKind::compose:
        return setComposeText(std::move(value));
    }
}

std::string LaunchController::output() const
{
    // The bytes are repaired only when read, because a chunk can end in the middle of a character
    // that the next one completes, and trimming can cut one at the front.
    return note_ ? *note_ : characters::repaired(outputData_);
}

void LaunchController::appendOutput(std::string_view bytes)
{
    // The view is showing the note, so an addition would not fit; the whole text is announced
    // instead. Bytes held from before the note appear again in front of the new ones.
    if (note_) {
        note_.reset();
        resetOutput(outputData_ + std::string(bytes));
        appended_ += bytes.size();
        return;
    }
    appended_ += bytes.size();
    std::size_t dropped = 0;
    if (outputData_.size() + bytes.size() > outputLimit) {
        // A chunk that fills the limit alone replaces everything. With a limit of 10, 7 bytes held
        // and 12 arriving, 7 are dropped and the last 10 are kept and announced.
        if (bytes.size() >= outputLimit) {
            dropped = outputData_.size();
            outputData_.assign(bytes.substr(bytes.size() - outputLimit));
            emit outputAppended(dropped, outputData_.size());
            return;
        }
        // With a limit of 10, 7 bytes held and 5 arriving, 2 go from the front. The chunk is
        // shorter than the limit here, so never more is dropped than is held.
        dropped = outputData_.size() + bytes.size() - outputLimit;
        outputData_.erase(0, dropped);
    }
    outputData_.append(bytes);
    emit outputAppended(dropped, bytes.size());
}

void LaunchController::clearOutput()
{
    appended_ = 0;
    // The byte count starts again at 0, so a position marked earlier means nothing now; the
    // changed number of clears gives such a mark away.
    ++clears_;
    resetOutput({});
}

// Leaves the byte count alone: a caller that replaces the text has to set it.
void LaunchController::resetOutput(std::string_view bytes)
{
    note_.reset();
    outputData_.assign(bytes.substr(bytes.size() - std::min(bytes.size(), outputLimit)));
    emit changed(LaunchProperty::output);
}

LaunchController::OutputMark LaunchController::markOutput() const
{
    // Copies the transcript, since its older bytes may be trimmed away before the mark is used.
    return {.before = outputData_, .position = appended_, .clears = clears_};
}

void LaunchController::replaceOutputSince(const OutputMark& mark, std::string_view bytes)
{
    // What came since the mark, as far as the transcript still holds it.
    const std::size_t since = appended_ - std::min(appended_, mark.position);
    const std::size_t kept = std::min(since, outputData_.size());
    const std::string_view shown = std::string_view(outputData_).substr(outputData_.size() - kept);
    const std::size_t skipped = since - kept; // dropped at the front since the mark
    // True when the streamed bytes are the beginning of the complete output. With 30 bytes since
    // the mark, 10 of them trimmed, the 20 still held are compared with bytes 10 to 29 of the new
    // text. The length test must come before substr, which throws for a start beyond the end.
    const bool continues = !note_ && mark.clears == clears_ && mark.position <= appended_ && skipped <= bytes.size() &&
                           bytes.substr(skipped).starts_with(shown);
    if (continues) {
        // Only the missing rest is added: of 50 bytes with 30 already streamed, the last 20. The
        // match above ensures that the text is at least that long.
        appendOutput(bytes.substr(since));
        return;
    }
    // Counts as if exactly these bytes had followed the mark, so that later additions go on from
    // the right position.
    appended_ = mark.position + bytes.size();
    resetOutput(mark.before + std::string(bytes));
}

void LaunchController::chooseDirectory(const OpenPanel& panel)
{
    const OpenPanelRequest request{.folders = true,
                                   .nameFilters = {},
                                   .message = localized("Basis für relative Bind-Pfade, Compose-Dateien und .env.")};
    // The panel may answer after the controller is gone, hence the guarded pointer; without a
    // chosen path nothing changes.
    panel(request, [self = QPointer(this)](std::optional<std::string> path) {
        if (self && path)
            self->setDirectory(std::move(*path));
    });
}

void LaunchController::loadComposeFile(const OpenPanel& panel)
{
    const OpenPanelRequest request{.folders = false,
                                   .nameFilters = {"*.yaml", "*.yml", "*.json"},
                                   .message = localized("Compose-Datei in den Editor laden.")};
    panel(request, [self = QPointer(this)](std::optional<std::string> path) {
        // The returned task is not awaited. The coroutine turns a failed read into a note itself,
        // so that failure is not lost.
        if (self && path)
            self->loadComposeFile(std::move(*path));
    });
}

QCoro::Task<> LaunchController::loadComposeFile(std::string path)
{
    // Taken before the suspension, after which the controller may no longer exist; both ways out
    // of the read test it before they touch a member.
    const QPointer self(this);
    std::string text;
    try {
        text = co_await async::runBlocking([path] { return readText(path); });
    } catch (const std::exception& error) {
        if (!self)
            co_return;
        // A failed read changes only the output shown; editor text, folder, project and mode stay
        // as they were.
        note_ = describe(error);
        emit changed(LaunchProperty::output);
        co_return;
    }
    if (!self)
        co_return;
    // Reached only with the whole text in hand. "/srv/My Shop/compose.yaml" sets the folder
    // "/srv/My Shop" and the project "my-shop".
    const std::string folder = paths::parentOf(path);
    setYamlText(std::move(text));
    setDirectory(folder);
    setProject(projectName(paths::lastComponent(folder)));
    setKind(LaunchKind::yaml);
}

void LaunchController::cancel()
{
    // Either one may be absent, and both are asked when both exist. The pointers are kept; this
    // only requests the end.
    if (job_)
        job_->cancel();
    if (task_)
        task_->cancel();
}

} // namespace qb
