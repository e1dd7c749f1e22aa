#pragma once

// The views' side of the one text lookup: a German text, in the app's language, as a QString.

#include <QString>

#include <string_view>

#include "shared/texts.h"

namespace qb {

inline QString uiText(std::string_view german)
{
    return QString::fromStdString(localized(german));
}

} // namespace qb
