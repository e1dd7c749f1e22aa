// The main function of the views' tests: an application on the offscreen platform, with the
// app's look applied as the app applies it, and no desktop portal.

#include <QApplication>

#include "app/views/style.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS"); // the look of a test never depends on the desktop it runs on
    QApplication application(argc, argv);
    qb::style::applyStyle(application);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
