/*
 * Puts a filter in front of Qt's message handler that drops a fixed set of warnings and hands on
 * everything else. Installing it stores the handler it replaces in a file-wide pointer, and the
 * filter calls that pointer for each message it does not recognise.
 */
#include "app/shell/offscreen_notices.h"

#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <array>
#include <cstring>

namespace qb {
namespace {

// Qt's words for what a window of the offscreen platform does not do.
constexpr std::array windowNotices = {
    "This plugin does not support setParent!",
    "This plugin does not support raise()",
    "This plugin does not support lower()",
    "This plugin does not support propagateSizeHints()",
    "This plugin does not support setting window opacity",
    "This plugin does not support setting window masks",
    "This plugin does not support grabbing the keyboard",
    "This plugin does not support grabbing the mouse",
    "This plugin does not support QCursor::setPos(); emulating movement within the application.",
};

// The tray icon listens for a tray window that only a display has.
constexpr const char* trayCategory = "qt.core.qobject.connect";
constexpr const char* trayNotice =
    "QObject::connect: No such signal QPlatformNativeInterface::systemTrayWindowChanged(QScreen*)";

QtMessageHandler passOn = nullptr;

bool offscreenNotice(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtWarningMsg)
        return false;
    // The whole text must match: a warning that differs by one character, or has more text around
    // it, is still shown.
    if (std::ranges::any_of(windowNotices, [&message](const char* notice) { return message == QLatin1String(notice); }))
        return true;
    // strcmp needs a non-null string, so the category is tested for null first.
    return context.category != nullptr && std::strcmp(context.category, trayCategory) == 0 &&
           message == QLatin1String(trayNotice);
}

void filter(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (!offscreenNotice(type, context, message))
        passOn(type, context, message);
}

} // namespace

void quietOffscreenNotices()
{
    // Meant to run once: a second call would get `filter` itself back as the previous handler, and
    // the next message passed on would recurse without end.
    passOn = qInstallMessageHandler(filter);
}

} // namespace qb
