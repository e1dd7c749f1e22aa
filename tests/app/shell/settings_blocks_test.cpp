// The settings blocks of the update check and of launch at login, and the update alerts, driven
// as a user drives them and found by their names.

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "app/shell/login_view.h"
#include "app/shell/update_views.h"
#include "shared/preferences.h"
#include "tests/app/shell/tls_server.h"
#include "tests/support/event_loop.h"
#include "tests/support/fake_desktop.h"
#include "tests/support/temporary_folder.h"

namespace qb::test {
namespace {

template <class Widget>
Widget* named(QWidget& root, const char* name)
{
    auto* found = root.findChild<Widget*>(QString::fromUtf8(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

TEST(LoginBlock, TheSwitchFollowsTheSystemAndAFailureShowsInTheBlock)
{
    FakeLoginItem item;
    item.current = LoginItemStatus::requiresApproval;
    LaunchAtLoginSetting setting(item);
    LaunchAtLoginSettings block(setting);
    block.show();
    auto* toggle = named<QAbstractButton>(block, "launchAtLogin");
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_TRUE(named<QLabel>(block, "loginApproval")->isVisible());
    QTest::mouseClick(named<QPushButton>(block, "openLoginItems"), Qt::LeftButton);

    toggle->click();
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_FALSE(named<QLabel>(block, "loginApproval")->isVisible());
    EXPECT_EQ(item.calls, (std::vector<std::string>{"open settings", "unregister"}));

    item.failChanges = true;
    toggle->click();
    EXPECT_FALSE(toggle->isChecked()) << "the registration failed";
    auto* error = named<QLabel>(block, "loginError");
    EXPECT_TRUE(error->isVisible());
    EXPECT_TRUE(error->text().startsWith(QStringLiteral("Autostart konnte nicht geändert werden: ")));

    // Coming back to the app shows a change made meanwhile in the system's settings.
    item.current = LoginItemStatus::enabled;
    setting.refreshStatus();
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_TRUE(error->isVisible());
}

class Alerts final : public UpdateAlerts {
public:
    QCoro::Task<> presentAlert(std::string, std::string) override { co_return; }
    QCoro::Task<bool> presentUpdateAlert(AppUpdate) override { co_return false; }
};

TEST(UpdateBlock, TheFeedsTextIsPlainAndTheDownloadOpensInTheBrowser)
{
    const TestCertificate identity = TestCertificate::make();
    TlsServer server(identity);
    server.handler = [](const QByteArray&) {
        return okay(R"({"version":"<b>2.0</b>","build":5,"downloadURL":"https://quillbarrow.test/q.zip"})");
    };
    TemporaryFolder folder;
    Preferences preferences(folder / "preferences.json");
    Alerts alerts;
    FakeDesktop desktop;
    UpdateFeed feed;
    feed.address = QUrl(server.base() + "/files/updates/quillbarrow.json");
    feed.updateHost = "quillbarrow.test";
    feed.tls.setCaCertificates({identity.certificate});
    AppUpdateController updates(
        {.preferences = preferences, .alerts = alerts, .desktop = desktop, .feed = feed, .installedBuild = "3"});
    AppUpdateSettings block(updates);
    block.show();
    EXPECT_FALSE(named<QPushButton>(block, "openDownload")->isVisible());
    EXPECT_FALSE(named<QLabel>(block, "lastUpdateCheck")->isVisible());

    QTest::mouseClick(named<QPushButton>(block, "checkForUpdates"), Qt::LeftButton);
    EXPECT_FALSE(named<QPushButton>(block, "checkForUpdates")->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !updates.checking(); }));
    auto* message = named<QLabel>(block, "updateMessage");
    EXPECT_EQ(message->text(), QStringLiteral("Version <b>2.0</b> (Build 5) ist verfügbar."));
    EXPECT_EQ(message->textFormat(), Qt::PlainText);
    EXPECT_TRUE(named<QLabel>(block, "lastUpdateCheck")->isVisible());
    QTest::mouseClick(named<QPushButton>(block, "openDownload"), Qt::LeftButton);
    EXPECT_EQ(desktop.urls, std::vector<std::string>{"https://quillbarrow.test/q.zip"});

    named<QAbstractButton>(block, "automaticUpdateChecks")->click();
    EXPECT_TRUE(updates.automaticChecks());
}

TEST(UpdateAlert, ShowsTheFeedsVersionAsPlainTextAndSaysWhichButtonWasChosen)
{
    MessageBoxUpdateAlerts alerts;
    for (const bool download : {true, false}) {
        auto chosen = alerts.presentUpdateAlert({.version = "<i>9</i>", .build = 9, .downloadURL = "https://x.test/a"});
        QMessageBox* box = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (auto* found = qobject_cast<QMessageBox*>(window); found && found->isVisible())
                    box = found;
            }
            return box != nullptr;
        }));
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        // The feed's version stands in the informative text: that label is plain text too.
        const auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
        ASSERT_NE(informative, nullptr);
        EXPECT_EQ(informative->textFormat(), Qt::PlainText);
        EXPECT_TRUE(box->informativeText().startsWith(QStringLiteral("Version <i>9</i> (Build 9)")));
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == QString::fromUtf8(download ? "Download öffnen" : "Später"))
                button->click();
        }
        EXPECT_EQ(await(std::move(chosen)), download);
    }
}

} // namespace
} // namespace qb::test
