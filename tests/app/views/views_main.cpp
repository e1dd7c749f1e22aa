// The main function of the views' tests: an application on the offscreen platform, with the
// app's look applied as the app applies it, and no desktop portal.

#include <QApplication>
#include <QDBusConnection>

#include "app/views/style.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS"); // the look of a test never depends on the desktop it runs on
    QApplication application(argc, argv);
    // No bus at all: asking for the session bus starts Qt's bus thread even when there is none,
    // and ThreadSanitizer, which does not see Qt's locks, reports the memory that thread shares.
    qb::style::applyStyle(application, QDBusConnection(QString()));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
