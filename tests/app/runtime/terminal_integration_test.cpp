// The pieces of the terminal integration that need no runtime: the wrapper's text, the PATH block
// of ".zshrc", the reading of the Docker tool's answers about the app's context, and the bundle's
// bridge switch.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/runtime/docker_context.h"
#include "app/runtime/docker_wrapper.h"
#include "app/runtime/native_bridge.h"
#include "platform/files.h"
#include "shared/failure.h"
#include "shared/json.h"
#include "tests/support/file_mode.h"
#include "tests/support/temporary_folder.h"

namespace qb {
namespace {

using test::modeOf;

// Single quotes keep the space of /opt/Quill barrow inside one word. No escape works between
// single quotes, so the quote in o'neil is written as '\'': close the quoting, add an escaped
// quote, open it again. The caller's own arguments follow as "$@", which passes them on with their
// word limits intact.
TEST(DockerWrapper, QuotesEveryPathAsOneWord)
{
    const DockerWrapper wrapper{.companion = "/opt/Quill barrow/quillbarrow-cli",
                                .mountSocket = "/home/o'neil/.quillbarrow/terminal-mounts.sock",
                                .dockerHost = "unix:///home/o'neil/.quillbarrow/docker.sock",
                                .dockerTool = "/opt/Quill barrow/docker"};
    EXPECT_EQ(wrapper.script(),
              "#!/bin/sh\n"
              "exec '/opt/Quill barrow/quillbarrow-cli' "
              "'/home/o'\\''neil/.quillbarrow/terminal-mounts.sock' "
              "'unix:///home/o'\\''neil/.quillbarrow/docker.sock' '/opt/Quill barrow/docker' \"$@\"\n");
}

// The folder stands in single quotes and is taken literally, while $PATH stands in double quotes
// and is expanded when the shell reads the profile. The folder comes before the old value, so its
// commands win over others of the same name.
TEST(DockerWrapper, ProfileBlockPutsTheFolderFirstOnPath)
{
    EXPECT_EQ(profileBlock("/home/ann/.quillbarrow/bin"),
              "\n# Quillbarrow bundled CLI\nexport PATH='/home/ann/.quillbarrow/bin':\"$PATH\"\n");
}

// The home folder is real and belongs to one test. The bin path is just text for the block and
// need not exist. block() takes its text from profileBlock(), whose exact form the test above
// pins.
class ShellProfile : public testing::Test {
protected:
    std::string zshrc() const { return home / ".zshrc"; }
    std::string block() const { return profileBlock(bin); }

    test::TemporaryFolder home;
    const std::string bin = "/home/ann/.quillbarrow/bin";
};

TEST_F(ShellProfile, AppendsTheBlockOnceAndKeepsEveryByte)
{
    struct Case {
        std::optional<std::string> before; // none: no file
        std::string after;
    };
    // Holds a lone 0xE9 byte, a CRLF line end and a last line without a line end, so decoding the
    // text or evening out its line ends would show up as a difference.
    const std::string latin1 = "# caf\xe9\r\nexport EDITOR=vi";
    // The byte order mark is a literal of its own because a hex escape takes in all hex digits
    // that follow: \xbf directly before alias would be read as \xbfa. In the last row the marker
    // text sits in the middle of another command and the file stays unchanged, so the marker
    // counts wherever it appears.
    const Case cases[] = {
        {std::nullopt, block()},
        {"", block()},
        {"export A=1\n", "export A=1\n" + block()},
        {"export A=1", "export A=1" + block()}, // the marker line follows the last line
        {latin1, latin1 + block()},             // not UTF-8, and not ours to mend
        {"\xef\xbb\xbf"
         "alias l=ls\n",
         "\xef\xbb\xbf"
         "alias l=ls\n" +
             block()},
        {"echo '# Quillbarrow bundled CLI was here'\n", "echo '# Quillbarrow bundled CLI was here'\n"},
    };
    for (const auto& c : cases) {
        // Clears the previous row's file, which the row without a file would otherwise find. On
        // the first round nothing is there, and remove() then just returns false.
        std::filesystem::remove(zshrc());
        if (c.before)
            files::writeAtomically(zshrc(), *c.before, 0644);
        appendProfileBlock(zshrc(), bin);
        EXPECT_EQ(files::readAll(zshrc()), c.after) << c.before.value_or("(none)");
        // The first call left the marker in the file, or it was there before, so this one must add
        // nothing. Otherwise the file and PATH would grow with repeated calls.
        appendProfileBlock(zshrc(), bin);
        EXPECT_EQ(files::readAll(zshrc()), c.after) << "a second time";
    }
}

TEST_F(ShellProfile, KeepsTheModeAndTheLink)
{
    files::writeAtomically(home / "dotfiles-zshrc", "export A=1\n", 0640);
    // The target is relative and so counts from the link's folder, not from the working directory
    // of the process.
    std::filesystem::create_symlink("dotfiles-zshrc", zshrc());
    EXPECT_TRUE(appendProfileBlock(zshrc(), bin));
    // Renaming a new file over .zshrc would put a plain file in the link's place, and the user's
    // dotfiles would no longer be the ones in use. The block therefore has to go to the link's
    // target.
    EXPECT_TRUE(std::filesystem::is_symlink(zshrc()));
    EXPECT_EQ(files::readAll(home / "dotfiles-zshrc"), "export A=1\n" + block());
    EXPECT_EQ(modeOf(home / "dotfiles-zshrc"), 0640u);

    // A link whose target is still to be made keeps pointing at it.
    std::filesystem::remove(zshrc());
    // The remove() above took away the link and left its target alone. The new link dangles: a
    // check that follows links reports no file here, yet the block has to create later-zshrc and
    // not replace the link.
    std::filesystem::create_symlink("later-zshrc", zshrc());
    EXPECT_TRUE(appendProfileBlock(zshrc(), bin));
    EXPECT_TRUE(std::filesystem::is_symlink(zshrc()));
    EXPECT_EQ(files::readAll(home / "later-zshrc"), block());
}

TEST(DockerContextAnswers, FindsTheAppsContextByItsExactName)
{
    // The output is compared line by line with the whole name, and the last line may lack its line
    // end. The fifth row covers other capitals, a longer name with the same start, and a leading
    // blank.
    const std::pair<std::string, bool> cases[] = {
        {"", false},
        {"default\n", false},
        {"default\nquillbarrow\n", true},
        {"quillbarrow", true},
        {"Quillbarrow\nquillbarrow-old\n quillbarrow\n", false},
        {"quillbarrow\r\n", false}, // the name, exactly
    };
    for (const auto& [output, listed] : cases)
        EXPECT_EQ(DockerContext::listed(output), listed) << output;
}

TEST(DockerContextAnswers, AcceptsOnlyTheAppsEndpoint)
{
    const std::string endpoint = "unix:///home/ann/.quillbarrow/docker.sock";
    // The raw string ends right after the JSON quote that opens the host and starts again with the
    // one that closes it, so the endpoint lands between them as a JSON string.
    const std::string ours = R"([{"Name":"quillbarrow","Endpoints":{"docker":{"Host":")" + endpoint + R"("}}}])";
    EXPECT_NO_THROW(DockerContext::requireEndpoint(ours + "\n", endpoint));

    // The second row differs from the endpoint by a final slash alone, so the texts are compared
    // as they are and not as paths. The later rows are valid JSON of the wrong shape: they get the
    // same refusal as a foreign endpoint, not a type error.
    const std::string foreign[] = {
        R"([{"Name":"quillbarrow","Endpoints":{"docker":{"Host":"unix:///var/run/docker.sock"}}}])",
        R"([{"Name":"quillbarrow","Endpoints":{"docker":{"Host":")" + endpoint + R"(/"}}}])",
        R"([{"Name":"quillbarrow","Endpoints":{"docker":{"Host":7}}}])",
        R"([{"Name":"quillbarrow","Endpoints":{"docker":{}}}])",
        R"([{"Name":"quillbarrow","Endpoints":[]}])",
        R"([])",
        R"({"Endpoints":{"docker":{"Host":")" + endpoint + R"("}}})",
    };
    for (const auto& output : foreign) {
        // Catching by hand allows the message to be compared as well as the type, and ADD_FAILURE
        // lets the loop go on to the remaining rows. An exception of another type leaves the loop
        // and fails the test.
        try {
            DockerContext::requireEndpoint(output, endpoint);
            ADD_FAILURE() << "accepted " << output;
        } catch (const AppFailure& error) {
            EXPECT_EQ(error.message(), "Ein anderer Docker-Context namens quillbarrow existiert bereits. Bitte diesen "
                                       "im Terminal umbenennen; er wird nicht überschrieben.");
        }
    }
    // Text that is no JSON at all fails in the parser, so a caller sees a json::Error here and not
    // the message about a foreign context.
    EXPECT_THROW(DockerContext::requireEndpoint("context not found", endpoint), json::Error);
}

TEST(DockerContextAnswers, CreatesTheContextForTheEndpoint)
{
    // The arguments form a list and no shell line, so the description with its blanks is one
    // element and needs no quoting.
    EXPECT_EQ(DockerContext::createArguments("unix:///s/docker.sock"),
              (std::vector<std::string>{"context", "create", "quillbarrow", "--description",
                                        "Quillbarrow Linux runtime", "--docker", "host=unix:///s/docker.sock"}));
}

TEST(NativeBridge, IsOnOnlyForTheBooleanTrue)
{
    // Nothing is converted to a boolean: the text "true" and the number 1 both leave the bridge
    // off. A missing file, a list at the top level and unreadable JSON also give false and do not
    // throw.
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {std::nullopt, false},
        {R"({"QuillbarrowNativeBridgeEnabled": true})", true},
        {R"({"QuillbarrowNativeBridgeEnabled": false})", false},
        {R"({"QuillbarrowNativeBridgeEnabled": "true"})", false},
        {R"({"QuillbarrowNativeBridgeEnabled": 1})", false},
        {R"({"CFBundleVersion": "5"})", false},
        {R"([true])", false},
        {"not json", false},
    };
    for (const auto& [info, enabled] : cases) {
        // A new folder for each row, so that the row without a file does not find the Info.json of
        // another one.
        const test::TemporaryFolder resources;
        if (info)
            files::writeAtomically(resources / "Info.json", *info, 0644);
        EXPECT_EQ(nativeBridgeEnabled(resources.path()), enabled) << info.value_or("(no file)");
    }
}

} // namespace
} // namespace qb
