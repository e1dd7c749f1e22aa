// Launch at login: the setting over the system's login item, and the XDG autostart entry that
// stands for it here.

#include "app/shell/login_setting.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/linux/autostart.h"
#include "shared/failure.h"
#include "tests/support/fake_desktop.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temporary_folder.h"

namespace qb {
namespace {

using Calls = std::vector<std::string>;

// The fake item records each call, which shows when the setting touches the system at all.
// Approval pending counts as on, so switching on from there makes no call, while switching off
// unregisters. After a change the shown status is the one the item reports, not the one asked for:
// registering here ends in requiresApproval.
TEST(LaunchAtLogin, TheSwitchShowsWhatTheSystemReportsAfterEachChange)
{
    test::FakeLoginItem item;
    item.current = LoginItemStatus::requiresApproval;
    LaunchAtLoginSetting setting(item);
    EXPECT_TRUE(setting.isEnabled()) << "waiting for approval counts as on";

    setting.setEnabled(true); // on already: nothing to do
    EXPECT_TRUE(item.calls.empty());
    setting.setEnabled(false);
    EXPECT_EQ(item.calls, Calls{"unregister"});
    EXPECT_FALSE(setting.isEnabled());

    item.registrationNeedsApproval = true;
    setting.setEnabled(true);
    EXPECT_EQ(setting.status(), LoginItemStatus::requiresApproval);
    setting.openLoginItems();
    EXPECT_EQ(item.calls, (Calls{"unregister", "register", "open settings"}));

    // A change made in the system's settings shows at the next refresh.
    item.current = LoginItemStatus::enabled;
    setting.refreshStatus();
    EXPECT_EQ(setting.status(), LoginItemStatus::enabled);
}

// When the change throws, the setting keeps showing the item's real status and stores the reason
// as text. A refresh updates the status but not the text; the next successful change clears it.
TEST(LaunchAtLogin, AFailedChangeSaysWhyUntilTheNextChange)
{
    test::FakeLoginItem item;
    item.failChanges = true;
    LaunchAtLoginSetting setting(item);
    setting.setEnabled(true);
    EXPECT_FALSE(setting.isEnabled());
    // The expected reason goes through describe as well, because the system's wording for EACCES
    // is not fixed.
    const std::string reason = describe(std::system_error(EACCES, std::generic_category(), "autostart"));
    EXPECT_EQ(setting.error(), "Autostart konnte nicht geändert werden: " + reason);

    item.current = LoginItemStatus::enabled; // changed elsewhere meanwhile
    setting.refreshStatus();
    EXPECT_TRUE(setting.isEnabled());
    EXPECT_TRUE(setting.error()) << "a refresh keeps the text";

    item.failChanges = false;
    setting.setEnabled(false);
    EXPECT_FALSE(setting.error());
    EXPECT_FALSE(setting.isEnabled());
}

// The config folder is redirected into the temporary folder, so the tests leave the user's real
// autostart entries alone. The folder is declared first because the entry path is built from it.
class Autostart : public testing::Test {
protected:
    Autostart() { environment.set("XDG_CONFIG_HOME", folder / "config"); }

    test::TemporaryFolder folder;
    test::ScopedEnvironment environment;
    const std::string entry = folder / "config/autostart/quillbarrow.desktop";
};

TEST_F(Autostart, AnEntryThatStartsThisProgramIsTheRegistration)
{
    linux_host::AutostartEntry item("/opt/Quillbarrow/Quillbarrow");
    EXPECT_EQ(linux_host::AutostartEntry::path(), entry);
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
    item.unregisterItem(); // nothing there: fine

    item.registerItem();
    EXPECT_EQ(item.status(), LoginItemStatus::enabled);
    EXPECT_EQ(files::readAll(entry), "[Desktop Entry]\nType=Application\nName=Quillbarrow\n"
                                     "Exec=\"/opt/Quillbarrow/Quillbarrow\"\nTerminal=false\n"
                                     "X-GNOME-Autostart-enabled=true\n");
    struct stat info{};
    ASSERT_EQ(::stat(entry.c_str(), &info), 0);
    // The mask keeps the permission bits and drops the file type; the entry is readable and
    // writable by its owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Another copy of the app, an entry the user hid or switched off: not this registration.
    EXPECT_EQ(linux_host::AutostartEntry("/elsewhere/Quillbarrow").status(), LoginItemStatus::notRegistered);
    // Both entries carry the right Exec line, so the added line is what makes them count as not
    // registered.
    for (const std::string line : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
        files::writeAtomically(entry, "[Desktop Entry]\nExec=\"/opt/Quillbarrow/Quillbarrow\"\n" + line + "\n");
        EXPECT_EQ(item.status(), LoginItemStatus::notRegistered) << line;
    }

    // The file still holds the switched-off entry from the loop. Unregistering removes it although
    // the status already reads notRegistered.
    item.unregisterItem();
    EXPECT_FALSE(files::exists(entry));
}

TEST(AutostartExec, ThePathIsQuotedAsTheEntryFormatAsks)
{
    // Two escapings stack up. Inside the quotes a backslash goes before each dollar sign, quote,
    // backtick and backslash, and then every backslash is doubled for the entry file. So a dollar
    // sign ends up behind two backslashes, and one backslash becomes four. A percent sign is
    // doubled, since a single one starts a field code. A space needs nothing beyond the quotes.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/opt/Quill barrow/Quillbarrow", R"("/opt/Quill barrow/Quillbarrow")"},
        {R"(/a$b"c`d\e%f)", R"("/a\\$b\\"c\\`d\\\\e%%f")"},
    };
    for (const auto& [program, exec] : cases)
        EXPECT_EQ(linux_host::AutostartEntry::execValue(program), exec) << program;
}

} // namespace
} // namespace qb
