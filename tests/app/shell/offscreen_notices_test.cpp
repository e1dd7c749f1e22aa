// Qt's notices of what the offscreen platform lacks are dropped; every other message still reaches
// the handler that was in place before.

#include "app/shell/offscreen_notices.h"

#include <QLoggingCategory>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qb {
namespace {

std::vector<std::string> passed;

void record(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    passed.push_back(std::string(context.category ? context.category : "") + ": " + message.toStdString());
}

TEST(OffscreenNotices, DropsTheOffscreenPlatformsNoticesAndPassesOnTheRest)
{
    qInstallMessageHandler(record);
    quietOffscreenNotices();
    const QLoggingCategory connections("qt.core.qobject.connect");
    const QLoggingCategory other("qb.test");

    qWarning("This plugin does not support raise()");
    qWarning("This plugin does not support propagateSizeHints()");
    qCWarning(connections,
              "QObject::connect: No such signal QPlatformNativeInterface::systemTrayWindowChanged(QScreen*)");
    // Real ones: another failed connection, the same tray text elsewhere, a notice the platform
    // does not give for windows, and a window notice that is no mere warning.
    // (Qt's own text of a failed connection names the caller's file and line in debug builds.)
    qCWarning(connections, "QObject::connect: No such signal QObject::nothing()");
    qCWarning(other, "QObject::connect: No such signal QPlatformNativeInterface::systemTrayWindowChanged(QScreen*)");
    qWarning("This plugin does not support createPlatformOpenGLContext!");
    qCritical("This plugin does not support raise()");
    qInstallMessageHandler(nullptr);

    EXPECT_EQ(passed, (std::vector<std::string>{
                          "qt.core.qobject.connect: QObject::connect: No such signal QObject::nothing()",
                          "qb.test: QObject::connect: No such signal "
                          "QPlatformNativeInterface::systemTrayWindowChanged(QScreen*)",
                          "default: This plugin does not support createPlatformOpenGLContext!",
                          "default: This plugin does not support raise()",
                      }));
}

} // namespace
} // namespace qb
