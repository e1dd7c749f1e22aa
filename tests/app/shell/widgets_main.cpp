// The main function of tests that show widgets: an application on the offscreen platform. The
// quit signals are blocked first, before any thread starts, as in the app.

#include <QApplication>

#include "app/shell/quit_signals.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qb::blockQuitSignals();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
