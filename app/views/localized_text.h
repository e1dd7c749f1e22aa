#pragma once

// The views' side of the one text lookup: a German text, in the app's language, as a QString;
// and the locale's forms that the views build their dates from.

#include <QLocale>
#include <QRegularExpression>
#include <QString>

#include <string_view>

#include "shared/texts.h"

namespace qb {

inline QString uiText(std::string_view german)
{
    return QString::fromStdString(localized(german));
}

// The locale's short time of day as a format: the hour and the minute, with the day-period
// marker where the locale uses one. The seconds that some locales add (the C locale's format is
// "HH:mm:ss") are left out.
inline QString shortTimeFormat(const QLocale& locale)
{
    static const QRegularExpression seconds(QStringLiteral("[:.]s{1,2}"));
    return locale.timeFormat(QLocale::ShortFormat).remove(seconds);
}

} // namespace qb
