#include "app/views/desktop_appearance.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDir>
#include <QProcess>
#include <QtTest/QTest>

#include <optional>

#include "app/views/style.h"
#include "tests/app/views/palette_scope.h"

#include "tests/support/event_loop.h"

#include <gtest/gtest.h>

namespace qb::style {
namespace {

// A desktop portal of our own on a private bus, with the settings a test gives it.
class FakeSettings : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    QVariantMap values; // "group key" → value

public slots:
    // Exported on the bus as a slot. For an unknown key sendErrorReply sends the error itself and
    // marks the reply as handled, so the empty value returned afterwards does not go out as a
    // second answer.
    QDBusVariant Read(const QString& group, const QString& key)
    {
        const auto found = values.constFind(group + QLatin1Char(' ') + key);
        if (found == values.constEnd()) {
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("no such key"));
            return {};
        }
        // As the portal answers Read: the value inside a second variant.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(*found)));
    }
};

// Runs a bus daemon of its own for as long as the object lives, so the tests neither need the
// user's session bus nor register names on it.
class PrivateBus {
public:
    PrivateBus()
    {
        daemon_.setProgram(QStringLiteral("dbus-daemon"));
        // With --nofork the daemon stays the direct child of this process, so terminate() reaches
        // it. It prints its address to standard output, where the constructor reads it.
        daemon_.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                              QStringLiteral("--print-address"),
                              QStringLiteral("--address=unix:dir=") + QDir::tempPath()});
        daemon_.start();
        // The address is known only from the daemon's first line, so nothing can connect before it
        // arrives. If none comes within ten seconds, the constructor throws.
        if (!daemon_.waitForReadyRead(10000))
            throw std::runtime_error("dbus-daemon did not start");
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        // Asks the daemon to end and waits up to five seconds, so the process is normally gone
        // before the QProcess member is destroyed.
        daemon_.terminate();
        daemon_.waitForFinished(5000);
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Qt keeps connections by name: the same name returns the existing connection, so the two
    // sides need different names to be separate peers.
    QDBusConnection connect(const QString& name) const { return QDBusConnection::connectToBus(address_, name); }

private:
    QProcess daemon_;
    QString address_;
};

struct Portal : ::testing::Test {
    // Optional, so that a skipped test starts no daemon; TearDown reads its absence as nothing to
    // undo.
    std::optional<PrivateBus> bus;
    // QDBusConnection has no default constructor. One made from an unknown name is merely not
    // connected and holds the place until SetUp.
    QDBusConnection portalSide{QString()};
    QDBusConnection appSide{QString()};
    FakeSettings settings;

    void SetUp() override
    {
#if __has_feature(thread_sanitizer)
        GTEST_SKIP() << "ThreadSanitizer cannot follow QProcess's clone";
#endif
        bus.emplace();
        portalSide = bus->connect(QStringLiteral("portal"));
        appSide = bus->connect(QStringLiteral("app"));
        ASSERT_TRUE(portalSide.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
        ASSERT_TRUE(portalSide.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &settings,
                                              QDBusConnection::ExportAllSlots));
    }

    void TearDown() override
    {
        if (!bus)
            return;
        // Both names are released so that the next test, with a new daemon, gets new connections
        // under them instead of these. The daemon itself ends later, with the fixture.
        portalSide.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
        QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
        QDBusConnection::disconnectFromBus(QStringLiteral("app"));
    }

    // Stores the value before announcing it, so a Read made in answer to the signal finds the new
    // one. The signal wraps the value in one variant, where Read wraps it in two.
    void change(const QString& group, const QString& key, const QVariant& value)
    {
        settings.values.insert(group + QLatin1Char(' ') + key, value);
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                         QStringLiteral("org.freedesktop.portal.Settings"),
                                                         QStringLiteral("SettingChanged"));
        signal << group << key << QVariant::fromValue(QDBusVariant(value));
        portalSide.send(signal);
    }
};

TEST_F(Portal, TheDesktopsPreferencesAreReadAndFollowed)
{
    // Set before the object below exists, so this value can arrive only by its first read. The
    // type is unsigned, as the portal sends it: 1 means dark, 2 light and 0 no preference, as the
    // steps below show.
    settings.values.insert(QStringLiteral("org.freedesktop.appearance color-scheme"), QVariant::fromValue(1U));
    DesktopAppearance appearance(appSide);
    ASSERT_TRUE(test::waitUntil([&] { return appearance.preferences().dark == std::optional(true); }));
    EXPECT_EQ(appearance.preferences().animations, std::nullopt); // a key the portal lacks: no preference

    change(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"), false);
    ASSERT_TRUE(test::waitUntil([&] { return appearance.preferences().animations == std::optional(false); }));
    change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), QVariant::fromValue(2U));
    ASSERT_TRUE(test::waitUntil([&] { return appearance.preferences().dark == std::optional(false); }));
    change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), QVariant::fromValue(0U));
    ASSERT_TRUE(test::waitUntil([&] { return appearance.preferences().dark == std::nullopt; }));
}

TEST_F(Portal, TheAppTurnsDarkWhileTheDesktopPrefersDarkAndItsMotionFollowsTheDesktop)
{
    // Kept from before the style is applied, to prove at the end that the window colour returns to
    // exactly this one.
    const QPalette light = QApplication::palette();
    ASSERT_EQ(schemeOf(light), Scheme::light);
    applyStyle(*qApp, appSide);
    change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), QVariant::fromValue(1U));
    ASSERT_TRUE(test::waitUntil([&] { return schemeOf(QApplication::palette()) == Scheme::dark; }));
    // The style sheet has to change along with the palette: it is compared with one built afresh
    // from the dark palette.
    EXPECT_EQ(qApp->styleSheet(), styleSheet(darkPalette(), QApplication::font()));
    change(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"), false);
    ASSERT_TRUE(test::waitUntil([&] { return reduceMotion(); }));

    change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), QVariant::fromValue(0U));
    ASSERT_TRUE(test::waitUntil([&] { return schemeOf(QApplication::palette()) == Scheme::light; }));
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), light.color(QPalette::Window));
    change(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"), true);
    ASSERT_TRUE(test::waitUntil([&] { return !reduceMotion(); }));
    applyStyle(*qApp, QDBusConnection(QString())); // back to no portal for the other tests
}

TEST(DesktopPalette, ADarkPreferenceDarkensOnlyALightPalette)
{
    // QPalette derives its other colours from this one light button colour, which makes a light
    // palette independent of the machine's theme.
    const QPalette light(QColor(0xF4, 0xF4, 0xF6));
    EXPECT_EQ(schemeOf(paletteFor(light, true)), Scheme::dark);
    EXPECT_EQ(paletteFor(light, false), light);
    EXPECT_EQ(paletteFor(light, std::nullopt), light);
    // A desktop whose own palette is dark keeps it.
    EXPECT_EQ(paletteFor(testing::darkPalette(), true), testing::darkPalette());
}

} // namespace
} // namespace qb::style

#include "desktop_appearance_test.moc"
