#pragma once

// The look of the whole app, made once. Text, window and field colours follow the desktop's
// palette; what a palette has no role for (the named hues, card fills, outlines, the dimmed
// sheet backdrop) comes from one table with a light and a dark column. Sizes are logical pixels,
// so Qt's scale factor applies to everything, and font sizes derive from the desktop's font.

#include <optional>

#include <QColor>
#include <QDBusConnection>
#include <QFont>
#include <QPalette>
#include <QString>

class QApplication;

namespace qb::style {

enum class Scheme { light, dark };

// Colour roles beyond the palette's own.
enum class Tone {
    red,
    orange,
    yellow,
    green,
    teal,
    cyan,
    blue,
    indigo,
    purple,
    gray,
    cardFill,     // cards, grouped forms, the code editor
    cardOutline,  // the hairline inside a card's edge
    separator,    // rules between rows, field borders
    controlFill,  // plain buttons, stepper and picker tracks
    controlHover, // a control under the pointer
    backdrop,     // the window behind an open sheet
};

// Dark when the palette's window colour is closer to black than to white.
Scheme schemeOf(const QPalette& palette);

// The colour of a tone for a palette: the hues from the table's column for the palette's scheme,
// the neutral tones mixed from the palette's own colours.
QColor tone(Tone tone, const QPalette& palette);

// The same for the application's current palette.
QColor tone(Tone tone);

// The palette's accent, the desktop's highlight colour.
QColor accent();

// Text in a secondary role: the window text, faded.
QColor secondaryText(const QPalette& palette);
// Text of a disabled control, a label of one included: the active window text, faded further.
QColor disabledText(const QPalette& palette);

// The style sheet for a palette and a base font.
QString styleSheet(const QPalette& palette, const QFont& font);

// Font of a caption: smaller than the base font. Headline: larger and semibold.
QFont captionFont(const QFont& base);
QFont headlineFont(const QFont& base);
QFont monospaceFont(qreal pointSize);

// Our dark palette: for a desktop that prefers dark while Qt gives the app a light palette.
QPalette darkPalette();

// The palette to use: the desktop's own, unless the desktop prefers dark and that is light.
QPalette paletteFor(const QPalette& desktop, std::optional<bool> prefersDark);

// Gives the application its look: the Fusion style (unless the user chose a style with
// QT_STYLE_OVERRIDE), the style sheet for the desktop's palette and the app icon as window icon.
// The sheet is made again whenever the desktop's palette or font changes; the desktop's dark
// preference and its animation setting are asked of the desktop portal on `bus` and followed.
// Applied again, it keeps one sheet and follows the portal on the new bus.
void applyStyle(QApplication& application, const QDBusConnection& bus = QDBusConnection::sessionBus());

// Whether the desktop asks for less motion: its animations are off.
bool reduceMotion();

// Overrides what the desktop says about motion; nullopt follows the desktop again.
void setReduceMotion(std::optional<bool> reduce);

} // namespace qb::style
