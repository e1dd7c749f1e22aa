// The app-update check against an HTTPS server on loopback whose certificate the test made and
// the check trusts only through its feed's TLS setting.

#include "app/shell/update_controller.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shared/preferences.h"
#include "tests/app/shell/tls_server.h"
#include "tests/support/event_loop.h"
#include "tests/support/failure_text.h"
#include "tests/support/fake_desktop.h"
#include "tests/support/temporary_folder.h"

namespace qb::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* host = "quillbarrow.test";

QByteArray feedBody(std::int64_t build, const std::string& url = "https://downloads.quillbarrow.test/Quillbarrow.zip",
                    const std::string& version = "1.2")
{
    return QByteArray::fromStdString(
        json::write(json::Value{{"version", version}, {"build", build}, {"downloadURL", url}}));
}

class UpdateCheck : public testing::Test {
protected:
    UpdateCheck()
    {
        feed.address = QUrl(server.base() + "/files/updates/quillbarrow.json");
        feed.updateHost = host;
        feed.tls.setCaCertificates({identity.certificate});
        // Generous, so that a megabyte over TLS under a sanitizer on a busy machine stays in time;
        // the stalled server's test sets short ones of its own.
        feed.requestTimeout = 30s;
    }

    // The check's outcome: the update or the failure's text.
    std::string outcome(const UpdateFeed& from)
    {
        return describedFailureOf([&] {
            const AppUpdate update = await(AppUpdate::fetch(from));
            throw AppFailure("build " + std::to_string(update.build));
        });
    }
    std::string outcome() { return outcome(feed); }

    const TestCertificate identity = TestCertificate::make();
    TlsServer server{identity};
    UpdateFeed feed;
};

TEST_F(UpdateCheck, AFeedFromTheTrustedServerIsReadWithItsHeaders)
{
    server.handler = [](const QByteArray&) { return okay(feedBody(7)); };
    EXPECT_EQ(outcome(), "build 7");
    ASSERT_EQ(server.requests.size(), 1u);
    EXPECT_TRUE(server.requests[0].startsWith("GET /files/updates/quillbarrow.json HTTP/1.1\r\n"));
    EXPECT_TRUE(server.requests[0].toLower().contains("\r\naccept: application/json"))
        << server.requests[0].toStdString();

    // The same server without the test's trust: the system's certificates do not know it.
    UpdateFeed untrusted = feed;
    untrusted.tls = QSslConfiguration::defaultConfiguration();
    EXPECT_NE(outcome(untrusted), "build 7");
}

TEST_F(UpdateCheck, OnlyAWholeAnswerOf200FromHttpsWithinTheLimitCounts)
{
    const QByteArray limit(UpdateFeed::sizeLimit, ' ');
    const QByteArray exactly = feedBody(7) + limit.left(UpdateFeed::sizeLimit - feedBody(7).size());
    const QByteArray httpAddress = "http://localhost:" + QByteArray::number(server.port()) + "/plain";
    struct Case {
        const char* what;
        QByteArray answer;
        std::string outcome;
    };
    const std::vector<Case> cases = {
        {"a body of exactly the limit", okay(exactly), "build 7"},
        {"one byte more", okay(exactly + " "), "Die Updateinformationen sind zu gross."},
        {"a declared length above the limit, before any byte", "HTTP/1.1 200 OK\r\nContent-Length: 1048577\r\n\r\n",
         "Die Updateinformationen sind zu gross."},
        {"an undeclared length above the limit",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n100001\r\n" + limit + " \r\n0\r\n\r\n",
         "Die Updateinformationen sind zu gross."},
        {"404 with a feed",
         "HTTP/1.1 404 Not Found\r\nContent-Length: " + QByteArray::number(feedBody(7).size()) + "\r\n\r\n" +
             feedBody(7),
         "Der Updateserver hat keine gültige Antwort geliefert."},
        {"204", "HTTP/1.1 204 No Content\r\n\r\n", "Der Updateserver hat keine gültige Antwort geliefert."},
        {"404 with a body above the limit", "HTTP/1.1 404 Not Found\r\nContent-Length: 1048577\r\n\r\n" + limit + " ",
         "Der Updateserver hat keine gültige Antwort geliefert."},
        {"500 with an undeclared body above the limit",
         "HTTP/1.1 500 Internal Server Error\r\nTransfer-Encoding: chunked\r\n\r\n100001\r\n" + limit +
             " \r\n0\r\n\r\n",
         "Der Updateserver hat keine gültige Antwort geliefert."},
        {"a redirect to http", "HTTP/1.1 302 Found\r\nLocation: " + httpAddress + "\r\nContent-Length: 0\r\n\r\n",
         "Der Updateserver hat keine gültige Antwort geliefert."},
        {"a download on a foreign host", okay(feedBody(7, "https://quillbarrow.test.example/Quillbarrow.zip")),
         "Downloadadressen sind nur auf quillbarrow.test und dessen Subdomains über HTTPS erlaubt."},
        {"a build of 0", okay(feedBody(0)), "Die Updateinformationen sind ungültig."},
    };
    for (const auto& c : cases) {
        server.handler = [&c](const QByteArray&) { return c.answer; };
        EXPECT_EQ(outcome(), c.outcome) << c.what;
    }
}

TEST_F(UpdateCheck, ARedirectOverHttpsIsFollowed)
{
    server.handler = [this](const QByteArray& head) {
        if (head.startsWith("GET /moved "))
            return okay(feedBody(9));
        return "HTTP/1.1 301 Moved Permanently\r\nLocation: " + server.base().toUtf8() +
               "/moved\r\nContent-Length: 0\r\n\r\n";
    };
    EXPECT_EQ(outcome(), "build 9");
    EXPECT_EQ(server.requests.size(), 2u);
}

TEST_F(UpdateCheck, AStalledServerEndsTheCheckAfterItsTimeOuts)
{
    server.handler = [](const QByteArray&) { return QByteArray(); }; // never answers
    feed.requestTimeout = 300ms;
    EXPECT_EQ(outcome(), "Zeitüberschreitung beim Laden der Updateinformationen.");

    // The whole request has a time-out of its own.
    feed.requestTimeout = 15s;
    feed.resourceTimeout = 300ms;
    EXPECT_EQ(outcome(), "Zeitüberschreitung beim Laden der Updateinformationen.");
}

TEST(UpdateRecord, DecodingChecksEveryRuleInOrder)
{
    const auto decoded = [](const std::string& version, std::int64_t build, const std::string& url) {
        return describedFailureOf([&] {
            const json::Value body{{"version", version}, {"build", build}, {"downloadURL", url}};
            AppUpdate::decode(json::write(body), host);
        });
    };
    const std::string invalid = "Die Updateinformationen sind ungültig.";
    const std::string foreign =
        "Downloadadressen sind nur auf quillbarrow.test und dessen Subdomains über HTTPS erlaubt.";
    const std::string fine = "https://quillbarrow.test/a.zip";
    struct Case {
        std::string version;
        std::int64_t build;
        std::string url;
        std::string outcome;
    };
    const std::vector<Case> cases = {
        {"1.0", 1, fine, noFailure},
        {"1.0", 0, fine, invalid},
        {"1.0", -3, fine, invalid},
        {" \n\t", 1, fine, invalid},
        {std::string(128, 'v'), 1, fine, noFailure},
        {std::string(129, 'v'), 1, fine, invalid},
        {" " + std::string(127, 'v') + " ", 1, fine, invalid}, // blanks count
        {std::string(64, 'e') + std::string(64, 'e'), 1, fine, noFailure},
        {"1.0", 1, "HTTPS://quillbarrow.test/a.zip", noFailure},
        {"1.0", 1, "http://quillbarrow.test/a.zip", invalid},
        {"1.0", 1, "https://user@quillbarrow.test/a.zip", invalid},
        {"1.0", 1, "https://user:secret@quillbarrow.test/a.zip", invalid},
        {"1.0", 1, "https://dl.QUILLBARROW.test/a.zip", noFailure},
        {"1.0", 1, "https://quillbarrow.test:443/a.zip", noFailure},
        {"1.0", 1, "https://quillbarrow.test:8443/a.zip", foreign},
        {"1.0", 1, "https://evilquillbarrow.test/a.zip", foreign},
        {"1.0", 1, "https://example.org/a.zip", foreign},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decoded(c.version, c.build, c.url), c.outcome) << c.version << " " << c.build << " " << c.url;
    // Characters as the user sees them: one accented letter of two code points is one.
    EXPECT_EQ(decoded(std::string(127, 'v') + "e\u0301", 1, fine), noFailure);
    EXPECT_NE(describedFailureOf([] { AppUpdate::decode(R"({"version":"1","build":"2","downloadURL":"x"})", host); }),
              noFailure);
    EXPECT_NE(describedFailureOf([] { AppUpdate::decode(R"({"version":"1","build":2})", host); }), noFailure);
}

// The alerts the check shows, each answered at once.
class RecordedAlerts final : public UpdateAlerts {
public:
    QCoro::Task<> presentAlert(std::string title, std::string text) override
    {
        shown.push_back(title + ": " + text);
        co_return;
    }
    QCoro::Task<bool> presentUpdateAlert(AppUpdate update) override
    {
        shown.push_back("update " + std::to_string(update.build));
        co_return download;
    }

    std::vector<std::string> shown;
    bool download = false;
};

class UpdateController : public UpdateCheck {
protected:
    std::unique_ptr<AppUpdateController> controller(const std::string& installed = "3")
    {
        return std::make_unique<AppUpdateController>(AppUpdateController::Services{
            .preferences = preferences,
            .alerts = alerts,
            .desktop = desktop,
            .feed = feed,
            .installedBuild = installed,
            .now = [this] { return now; },
        });
    }
    void finish(AppUpdateController& updates)
    {
        ASSERT_TRUE(waitUntil([&] { return !updates.checking(); }));
    }

    TemporaryFolder folder;
    Preferences preferences{folder / "preferences.json"};
    RecordedAlerts alerts;
    FakeDesktop desktop;
    QDateTime now = QDateTime(QDate(2026, 12, 29), QTime(9, 0), Qt::UTC);
};

TEST_F(UpdateController, ANewerBuildIsAnnouncedAndItsDownloadOpened)
{
    server.handler = [](const QByteArray&) { return okay(feedBody(5)); };
    const auto updates = controller("3");
    alerts.download = true;
    updates->check(true);
    EXPECT_TRUE(updates->checking());
    EXPECT_EQ(updates->message(), "App-Updates werden gesucht …");
    finish(*updates);
    EXPECT_EQ(updates->message(), "Version 1.2 (Build 5) ist verfügbar.");
    EXPECT_EQ(updates->available().value_or(AppUpdate{}).build, 5);
    EXPECT_EQ(updates->lastChecked(), now);
    EXPECT_EQ(alerts.shown, std::vector<std::string>{"update 5"});
    EXPECT_EQ(desktop.urls, std::vector<std::string>{"https://downloads.quillbarrow.test/Quillbarrow.zip"});
    EXPECT_EQ(*preferences.find("AppUpdateLastNotifiedBuild"), 5);

    // The same or an older build: up to date, nothing available any more.
    server.handler = [](const QByteArray&) { return okay(feedBody(3)); };
    updates->check(true);
    finish(*updates);
    EXPECT_EQ(updates->message(), "Quillbarrow ist aktuell.");
    EXPECT_FALSE(updates->available());
    EXPECT_EQ(alerts.shown.back(), "Keine neue App-Version: Quillbarrow ist aktuell.");
}

TEST_F(UpdateController, AFailedCheckKeepsWhatWasFoundAndSaysWhy)
{
    server.handler = [](const QByteArray&) { return okay(feedBody(5)); };
    const auto updates = controller("3");
    updates->check(false);
    finish(*updates);
    const QDateTime checked = now;
    now = now.addSecs(60);
    server.handler = [](const QByteArray&) { return QByteArray("HTTP/1.1 500 Oops\r\nContent-Length: 0\r\n\r\n"); };
    updates->check(true);
    finish(*updates);
    EXPECT_EQ(updates->message(),
              "App-Updateprüfung fehlgeschlagen: Der Updateserver hat keine gültige Antwort geliefert.");
    EXPECT_EQ(alerts.shown.back(), "Updateprüfung fehlgeschlagen: " + updates->message());
    EXPECT_TRUE(updates->available());
    EXPECT_EQ(updates->lastChecked(), checked);

    for (const std::string build : {"1.2", "abc", "0", ""}) {
        const std::size_t requests = server.requests.size();
        const auto broken = controller(build);
        broken->check(false);
        finish(*broken);
        EXPECT_EQ(broken->message(), "App-Updateprüfung fehlgeschlagen: Die installierte Buildnummer ist ungültig.");
        EXPECT_EQ(server.requests.size(), requests) << "no request for build " << build;
    }
}

TEST_F(UpdateController, AnAutomaticCheckIsSilentOnceABuildWasShownAndADayApart)
{
    server.handler = [](const QByteArray&) { return okay(feedBody(5)); };
    const auto updates = controller("3");
    updates->startAutomaticChecks(); // off: nothing
    EXPECT_FALSE(updates->checking());
    EXPECT_TRUE(server.requests.empty());

    updates->setAutomaticChecks(true); // never tried: due at once
    EXPECT_TRUE(updates->checking());
    // A manual request meanwhile makes this check tell its outcome.
    updates->check(true);
    finish(*updates);
    EXPECT_EQ(server.requests.size(), 1u);
    EXPECT_EQ(alerts.shown, std::vector<std::string>{"update 5"});

    now = now.addSecs(86'399);
    updates->checkIfDue();
    EXPECT_FALSE(updates->checking());
    now = now.addSecs(1);
    updates->checkIfDue();
    finish(*updates);
    EXPECT_EQ(server.requests.size(), 2u);
    EXPECT_EQ(alerts.shown.size(), 1u) << "build 5 was announced already";
    EXPECT_TRUE(updates->available());

    // A stored attempt in the future waits a full day after it.
    preferences.set("AppUpdateLastAttempt", now.addSecs(3600).toString(Qt::ISODateWithMs).toStdString());
    now = now.addSecs(86'400);
    updates->checkIfDue();
    EXPECT_FALSE(updates->checking());
    now = now.addSecs(3600);
    updates->checkIfDue();
    EXPECT_TRUE(updates->checking());
    finish(*updates);

    // The switch and the last successful check outlive the controller.
    const auto again = controller("3");
    EXPECT_TRUE(again->automaticChecks());
    EXPECT_EQ(again->lastChecked(), now);
    EXPECT_FALSE(again->available());
}

} // namespace
} // namespace qb::test
