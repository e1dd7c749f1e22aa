#pragma once

// The app's symbols: our own SVG drawings under the names of the system symbols that the views
// ask for ("play.fill", "trash", "shippingbox" …). Each drawing is one shape in one colour and is
// tinted when it is painted, so one drawing serves every palette and every scale factor.

#include <QColor>
#include <QIcon>
#include <QStringList>

#include "app/views/style.h"

#include <string_view>

namespace qb::icons {

// Whether a drawing of that name exists.
bool hasSymbol(std::string_view name);

// Every name with a drawing, sorted.
QStringList symbolNames();

// The symbol tinted with the palette that is current when it is painted: the window text
// colour, the highlighted text colour when selected, faded when disabled. A null icon for an
// unknown name, so that a caller shows nothing rather than something wrong.
QIcon symbol(std::string_view name);

// The symbol in a fixed colour (faded when disabled).
QIcon symbol(std::string_view name, const QColor& color);

// The symbol in a tone of the style table, taken from the palette when it is painted.
QIcon symbol(std::string_view name, style::Tone tone);

// The symbol in the palette's accent colour when it is painted.
QIcon accentSymbol(std::string_view name);

// The app's own icon, in colour.
QIcon appIcon();

} // namespace qb::icons
