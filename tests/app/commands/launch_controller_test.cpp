// The command page's model: its modes and texts, the output transcript within its limit, and the
// two open panels, answered by a panel of the test's own.

#include "app/commands/launch_controller.h"

#include <sys/stat.h>

#include <QtTest/QSignalSpy>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "tests/support/app_folders.h"
#include "tests/support/event_loop.h"

namespace qb::test {
namespace {

using ::testing::ElementsAre;

// UTF-8 form of U+FFFD, three bytes long. The transcript cases expect it in the decoded text
// wherever the raw bytes hold no complete character.
constexpr std::string_view replacement = "\xEF\xBF\xBD";

// An open panel that records what it was asked for and answers with `path`.
struct RecordingPanel {
    // An empty optional plays the user cancelling the panel.
    std::optional<std::string> path;
    std::vector<OpenPanelRequest> requests{};

    // The returned function keeps a pointer to this object, so the RecordingPanel has to outlive
    // the call it is passed to. It answers before it returns, which lets a test check the request
    // right after the controller call.
    OpenPanel panel()
    {
        return [this](const OpenPanelRequest& request, PanelAnswer answer) {
            requests.push_back(request);
            answer(path);
        };
    }
};

// Creates the parent folders first, since an ofstream does not make them. The stream is a
// temporary, so the file is flushed and closed by the end of the statement and a controller can
// read it at once. Binary mode keeps deliberately malformed bytes as they are.
void writeFile(const std::string& path, std::string_view bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(LaunchController, StartsWithTheSamplesTheHintAndNothingRunning)
{
    const AppFolders folders;
    const auto controller = std::make_shared<LaunchController>();
    EXPECT_EQ(controller->kind(), LaunchKind::run);
    EXPECT_EQ(controller->runText(), "docker run -d --name web -p 8080:80 nginx:alpine");
    EXPECT_EQ(controller->composeText(), "docker compose up -d");
    EXPECT_EQ(controller->yamlText(), "services:\n  web:\n    image: nginx:alpine\n    ports:\n      - \"8080:80\"\n");
    // 10 + 7 + 24 + 11 + 18 bytes for the five lines. Later tests compare against this size alone
    // to tell that the sample was left untouched.
    EXPECT_EQ(controller->yamlText().size(), 70U);
    EXPECT_EQ(controller->project(), "mein-projekt");
    EXPECT_EQ(controller->directory(), folders.homeFolder);
    EXPECT_TRUE(controller->automaticallyShare());
    EXPECT_FALSE(controller->working());
    EXPECT_EQ(controller->status(), "Bereit");
    // The hint is display text and no transcript: output() returns it while outputData() is empty.
    // That is why the first append can replace it instead of following it.
    EXPECT_EQ(controller->output(), "Befehl oder Compose-Inhalt eingeben und starten. Die Ausgabe erscheint hier.");
    EXPECT_EQ(controller->shownOutput(), controller->output());
    EXPECT_TRUE(controller->outputData().empty());
    EXPECT_FALSE(controller->task());
    EXPECT_FALSE(controller->job());

    // The spy is attached after construction, so it counts what cancel() announces. With no task
    // to end, that has to be nothing.
    QSignalSpy changes(controller.get(), &LaunchController::changed);
    controller->cancel();
    EXPECT_EQ(changes.count(), 0);
    EXPECT_FALSE(controller->task());
}

// rawValue() and launchKind() have to be inverse to each other for the three kinds, and the lookup
// compares exactly: another case, a trailing space or an empty key gives nullopt rather than a
// nearby mode.
TEST(LaunchKind, TheThreeModesInOrderAndOnlyTheirExactKeys)
{
    std::vector<std::string_view> keys;
    for (const LaunchKind kind : launchKinds) {
        keys.push_back(rawValue(kind));
        EXPECT_EQ(launchKind(rawValue(kind)), kind);
        EXPECT_EQ(title(kind), rawValue(kind)); // German is its own key
    }
    EXPECT_THAT(keys, ElementsAre("Docker run", "Compose-YAML", "Compose-Befehl"));
    for (const std::string_view other : {"docker run", "Compose-yaml", "", "Docker run "})
        EXPECT_EQ(launchKind(other), std::nullopt) << other;
}

// setCurrentText() writes into the text of the mode that is current at that moment, and
// currentText() reads from there. Switching modes must therefore neither copy nor reset a text.
TEST(LaunchController, EachModeKeepsItsOwnEditorText)
{
    const AppFolders folders;
    const auto controller = std::make_shared<LaunchController>();
    const std::string run = controller->runText();
    const std::string compose = controller->composeText();
    QSignalSpy changes(controller.get(), &LaunchController::changed);

    controller->setKind(LaunchKind::yaml);
    controller->setCurrentText("services: {}\n");
    EXPECT_EQ(controller->yamlText(), "services: {}\n");
    EXPECT_EQ(controller->runText(), run);
    EXPECT_EQ(controller->composeText(), compose);
    controller->setKind(LaunchKind::run);
    EXPECT_EQ(controller->currentText(), run);
    controller->setKind(LaunchKind::compose);
    EXPECT_EQ(controller->currentText(), compose);
    controller->setKind(LaunchKind::yaml);
    EXPECT_EQ(controller->currentText(), "services: {}\n");

    // A change is announced once, under its own name; the same value again is no change.
    controller->setCurrentText("services: {}\n");
    // The signal's first argument is the changed property, taken out of the spy's QVariant to
    // compare the sequence.
    std::vector<LaunchProperty> announced;
    for (const auto& change : changes)
        announced.push_back(change.at(0).value<LaunchProperty>());
    // Six setter calls give five entries: the switch to yaml, its new text, then three switches.
    // The last call sets the text that is already there and adds none.
    EXPECT_THAT(announced, ElementsAre(LaunchProperty::kind, LaunchProperty::yamlText, LaunchProperty::kind,
                                       LaunchProperty::kind, LaunchProperty::kind));
}

TEST(ProjectName, FollowsTheFolderAndAlwaysMakesAValidName)
{
    // The cases pin the rule: letters become lower case, whatever is not a letter, digit, "_" or
    // "-" becomes one "-", and a name that does not begin with a letter or digit gets "projekt-"
    // in front. "ÄRGER" turns into "-rger" and so into "projekt--rger". The replacement counts
    // characters, not bytes: the four-byte emoji in "a😀b" leaves a single dash. Dashes at the end
    // are kept, as in "docker-demo-".
    const struct {
        std::string_view folder;
        std::string_view name;
    } cases[] = {
        {"My Project", "my-project"},
        {"_build", "projekt-_build"},
        {"2024-demo", "2024-demo"},
        {"Docker Demo!", "docker-demo-"},
        {"-x", "projekt--x"},
        {"", "projekt-"},
        {"Größe", "gr--e"},
        {"ÄRGER", "projekt--rger"},
        {"a😀b", "a-b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(projectName(c.folder), c.name) << c.folder;
}

// The transcript after each append holds the last bytes, at most the limit, and shows exactly
// their decoding.
TEST(LaunchController, TheTranscriptKeepsItsLastMebibyte)
{
    const AppFolders folders;
    // The cases are built relative to the limit, so they hit its exact edges whatever its value
    // is.
    constexpr std::size_t limit = LaunchController::outputLimit;
    // An empty output means that the decoded text equals data. The split "ü" shows that decoding
    // has to work on the joined bytes: decoding each chunk alone would give replacements for C3
    // and BC. The case of the cut lead byte appends 2 + (limit - 1) bytes, one too many, so C3 is
    // dropped and the orphaned BC is shown as one replacement character. In the last case 3 + 1 +
    // limit bytes arrive, and the four in front go.
    const struct {
        std::string_view name;
        std::vector<std::string> appends;
        std::string data;
        std::string output;
    } cases[] = {
        {"the first append replaces the hint", {"hello\n"}, "hello\n", "hello\n"},
        {"a character split by the chunks", {"gr\xC3", "\xBC\xC3\x9F"}, "gr\xC3\xBC\xC3\x9F", "grüß"},
        {"an incomplete end shows as a replacement", {"ab\xC3"}, "ab\xC3", "ab" + std::string(replacement)},
        {"exactly the limit stays whole", {std::string(limit - 1, 'a'), "b"}, std::string(limit - 1, 'a') + "b", {}},
        {"one byte more drops the first",
         {"x", std::string(limit - 1, 'a'), "b"},
         std::string(limit - 1, 'a') + "b",
         {}},
        {"a cut after the lead byte of ü",
         {"\xC3\xBC", std::string(limit - 1, 'a')},
         "\xBC" + std::string(limit - 1, 'a'),
         std::string(replacement) + std::string(limit - 1, 'a')},
        {"one append larger than the limit", {"old", "x" + std::string(limit, 'a')}, std::string(limit, 'a'), {}},
    };
    for (const auto& c : cases) {
        // A new controller for each case, still showing its hint, so the first append is the one
        // that replaces it.
        const auto controller = std::make_shared<LaunchController>();
        for (const auto& bytes : c.appends)
            controller->appendOutput(bytes);
        // Three views of one transcript: outputData() and shownOutput() give the raw bytes, broken
        // characters included, while output() gives the decoded text.
        EXPECT_EQ(controller->outputData(), c.data) << c.name;
        EXPECT_EQ(controller->shownOutput(), c.data) << c.name;
        EXPECT_EQ(controller->output(), c.output.empty() ? c.data : c.output) << c.name;
    }
}

// The pane hears what to change: the hint's replacement as a new text, then each append as the
// bytes it gained and the bytes it lost at the front.
TEST(LaunchController, AppendsAreAnnouncedAsWhatTheyChanged)
{
    const AppFolders folders;
    constexpr std::size_t limit = LaunchController::outputLimit;
    const auto controller = std::make_shared<LaunchController>();
    QSignalSpy changes(controller.get(), &LaunchController::changed);
    QSignalSpy appends(controller.get(), &LaunchController::outputAppended);

    // Replacing the hint cannot be described as bytes added to the old text, so it is announced as
    // a changed output and not as an append.
    controller->appendOutput("first\n");
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0).at(0).value<LaunchProperty>(), LaunchProperty::output);
    EXPECT_EQ(appends.count(), 0);

    // "first\n" has 6 bytes, so this append fills the transcript exactly to the limit and nothing
    // is lost. The next three bytes then push out three.
    controller->appendOutput(std::string(limit - 6, 'a'));
    controller->appendOutput("xyz");
    controller->appendOutput(std::string(limit + 5, 'b'));
    ASSERT_EQ(appends.count(), 3);
    // Argument 0 is the number of bytes lost at the front, argument 1 the number gained at the
    // end.
    EXPECT_EQ(appends.at(0).at(0).value<std::size_t>(), 0U);
    EXPECT_EQ(appends.at(0).at(1).value<std::size_t>(), limit - 6);
    EXPECT_EQ(appends.at(1).at(0).value<std::size_t>(), 3U);
    EXPECT_EQ(appends.at(1).at(1).value<std::size_t>(), 3U);
    // Of limit + 5 bytes only the last limit are kept. Both numbers describe the change of the
    // transcript, so the five bytes that never got in are counted on neither side.
    EXPECT_EQ(appends.at(2).at(0).value<std::size_t>(), limit);
    EXPECT_EQ(appends.at(2).at(1).value<std::size_t>(), limit);
    EXPECT_EQ(changes.count(), 1);

    // Clearing leaves an empty text and does not bring the hint back. It is announced through
    // changed, as a new text.
    controller->clearOutput();
    EXPECT_EQ(controller->output(), "");
    EXPECT_EQ(changes.count(), 2);
}

// Replacing what a run streamed by what it returned gives the transcript of a restore and an
// append, and announces only the bytes the pane lacks when the stream was their beginning.
TEST(LaunchController, ARunsResultReplacesItsStreamedOutput)
{
    const AppFolders folders;
    constexpr std::size_t limit = LaunchController::outputLimit;
    // Longer than the limit by itself, so the text before the run is pushed out completely while
    // the run streams.
    const std::string big(limit + 100, 'a');
    const struct {
        std::string_view name;
        std::string before;
        std::string streamed;
        std::string result;
        bool rewritten; // the pane shows a new text rather than an appended one
    } cases[] = {
        {"the same bytes", "Compose\n", "one\ntwo\n", "one\ntwo\n", false},
        {"chunks still on their way", "", "one\n", "one\ntwo\n", false},
        {"other bytes", "Compose\n", "one\n", "two\n", true},
        {"fewer bytes", "Compose\n", "one\ntwo\n", "one\n", true},
        {"a stream beyond the limit", "Compose\n", big, big, false},
        {"a stream beyond the limit and more", "Compose\n", big, big + "end\n", false},
        {"a result beyond the limit that differs", "Compose\n", "one\n", big, true},
    };
    for (const auto& c : cases) {
        const auto controller = std::make_shared<LaunchController>();
        // Removes the hint, so that the text before the run is appended to an empty transcript and
        // the hint's replacement plays no part in the case.
        controller->clearOutput();
        controller->appendOutput(c.before);
        // Has to be taken after the earlier text and before the first streamed byte, since it
        // marks where the run's own output begins.
        const auto mark = controller->markOutput();
        // Streams in pieces of 16 KiB, so that the big cases cross the limit in the middle of the
        // stream and the front moves several times after the mark was taken.
        for (std::size_t at = 0; at < c.streamed.size(); at += 16 * 1024)
            controller->appendOutput(std::string_view(c.streamed).substr(at, 16 * 1024));
        // Attached after the streaming, so it counts what the replacement alone announces.
        QSignalSpy changes(controller.get(), &LaunchController::changed);
        controller->replaceOutputSince(mark, c.result);

        const std::string whole = c.before + c.result;
        // The last limit bytes of the earlier text plus the result, or all of them when they are
        // fewer. For "Compose\n" and big that is 8 + limit + 100 bytes, of which the first 108 go.
        EXPECT_EQ(controller->outputData(), whole.substr(whole.size() - std::min(whole.size(), limit))) << c.name;
        EXPECT_EQ(changes.count(), c.rewritten ? 1 : 0) << c.name;

        // The transcript goes on from there as usual.
        controller->appendOutput("note\n");
        // The last four bytes of the result stand right before the note. The shortest results,
        // such as "one\n", have exactly four bytes, so the subtraction does not go below zero.
        EXPECT_TRUE(controller->outputData().ends_with(c.result.substr(c.result.size() - 4) + "note\n")) << c.name;
    }
}

TEST(LaunchController, TheFolderPanelSetsTheWorkingFolderOnlyWhenAFolderIsChosen)
{
    const AppFolders folders;
    const auto controller = std::make_shared<LaunchController>();
    // Without a path the panel still records its request, which shows that the panel was really
    // asked and not skipped.
    RecordingPanel cancelled{.path = std::nullopt};
    controller->chooseDirectory(cancelled.panel());
    EXPECT_EQ(controller->directory(), folders.homeFolder);
    ASSERT_EQ(cancelled.requests.size(), 1U);
    EXPECT_EQ(
        cancelled.requests[0],
        (OpenPanelRequest{.folders = true, .message = "Basis für relative Bind-Pfade, Compose-Dateien und .env."}));

    RecordingPanel chosen{.path = folders.folder / "work"};
    controller->chooseDirectory(chosen.panel());
    EXPECT_EQ(controller->directory(), folders.folder / "work");
}

// A loaded file is the YAML of a project named by its folder, which becomes the working folder.
TEST(LaunchController, AComposeFileBecomesTheYamlOfItsFoldersProject)
{
    const AppFolders folders;
    const auto controller = std::make_shared<LaunchController>();
    // The folder's name needs changing to be a project name, so the test can tell the folder,
    // taken over as it is, from the project derived from it.
    const std::string file = folders.folder / "My Project/compose.yaml";
    writeFile(file, "services:\n  db:\n    image: postgres\n");
    RecordingPanel panel{.path = file};
    controller->loadComposeFile(panel.panel());
    ASSERT_EQ(panel.requests.size(), 1U);
    EXPECT_EQ(panel.requests[0], (OpenPanelRequest{.folders = false,
                                                   .nameFilters = {"*.yaml", "*.yml", "*.json"},
                                                   .message = "Compose-Datei in den Editor laden."}));
    // The file is loaded after the call has returned, hence the wait. The other values are checked
    // without a further wait, so they have to be in place by the time the kind is seen to change.
    ASSERT_TRUE(waitUntil([&] { return controller->kind() == LaunchKind::yaml; }));
    EXPECT_EQ(controller->yamlText(), "services:\n  db:\n    image: postgres\n");
    EXPECT_EQ(controller->currentText(), controller->yamlText());
    EXPECT_EQ(controller->directory(), folders.folder / "My Project");
    EXPECT_EQ(controller->project(), "my-project");
}

// A file that cannot be read as UTF-8 text only shows why, in place of the transcript, until the
// next append; the inputs and the transcript stay.
TEST(LaunchController, AFileThatCannotBeReadChangesOnlyTheOutput)
{
    const AppFolders folders;
    const std::string invalid = folders.folder / "bad/compose.yaml";
    // E9 opens a three-byte sequence in UTF-8, but a line feed follows it, so the file is not
    // valid text although it can be read.
    writeFile(invalid, "services:\n  web:\n    image: caf\xE9\n");
    // A file without permissions, which the superuser reads all the same; for it, a folder.
    const bool superuser = ::geteuid() == 0;
    const std::string unreadable = folders.folder / "locked/compose.yaml";
    if (superuser) {
        // A folder under the file's name also fails to be read for the superuser, only with
        // another system message, which the table below takes into account.
        std::filesystem::create_directories(unreadable);
    } else {
        writeFile(unreadable, "services: {}\n");
        ::chmod(unreadable.c_str(), 0);
    }
    const struct {
        std::string path;
        std::string message;
    } cases[] = {
        {invalid, "Die Datei „compose.yaml“ ist kein gültiger UTF-8-Text."},
        {folders.folder / "gone/compose.yaml", "No such file or directory"},
        {unreadable, superuser ? "Is a directory" : "Permission denied"},
    };
    for (const auto& c : cases) {
        const auto controller = std::make_shared<LaunchController>();
        // Leaves a transcript of exactly "earlier\n", so that any other output is the failure's
        // text.
        controller->clearOutput();
        controller->appendOutput("earlier\n");
        RecordingPanel panel{.path = c.path};
        controller->loadComposeFile(panel.panel());
        ASSERT_TRUE(waitUntil([&] { return controller->output() != "earlier\n"; })) << c.path;
        // A substring is enough here, because the texts of the system may be part of a longer
        // message.
        EXPECT_THAT(controller->output(), ::testing::HasSubstr(c.message));
        EXPECT_EQ(controller->shownOutput(), controller->output());
        // The message replaces what is shown and not what is stored. That is what lets the append
        // below bring "earlier\n" back and drop the message.
        EXPECT_EQ(controller->outputData(), "earlier\n");
        EXPECT_EQ(controller->kind(), LaunchKind::run);
        EXPECT_EQ(controller->directory(), folders.homeFolder);
        EXPECT_EQ(controller->project(), "mein-projekt");
        EXPECT_EQ(controller->yamlText().size(), 70U);

        controller->appendOutput("later\n");
        EXPECT_EQ(controller->output(), "earlier\nlater\n");
    }
}

TEST(LaunchController, APanelThatAnswersAfterTheControllerWentAwayChangesNothing)
{
    const AppFolders folders;
    // Keeps the answer function beyond the controller's life, as a panel does that is still open
    // when the page closes.
    PanelAnswer late;
    {
        const auto controller = std::make_shared<LaunchController>();
        // Stores the answer instead of calling it. The scope's end then drops the only reference
        // the test holds to the controller.
        controller->chooseDirectory([&](const OpenPanelRequest&, PanelAnswer answer) { late = std::move(answer); });
    }
    late(folders.homeFolder); // must not reach the deleted controller
}

} // namespace
} // namespace qb::test
