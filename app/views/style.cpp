/*
 * Derives the application's look from its palette and font, and keeps it current. Semantic tones
 * come from a table of light and dark values, and styleSheet() inserts them into one template for
 * the whole application. applyStyle() installs a single keeper object, which rebuilds that sheet
 * when the palette or font changes and listens to the desktop's preferences. When the desktop
 * prefers dark but the palette is light, the keeper swaps in a dark palette, and the resulting
 * palette event leads back to the rebuild. Whether motion is reduced is kept apart in two
 * file-wide values, where an explicit setting outranks the desktop's.
 */
#include "app/views/style.h"

#include <array>

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QStyleFactory>

#include "app/views/desktop_appearance.h"
#include "app/views/icons.h"

namespace qb::style {

namespace {

// One row per tone: its light and its dark value. Neutral rows hold the opacity with which the
// palette's text colour is laid over its window colour.
struct Row {
    QRgb light;
    QRgb dark;
};

// Looked up by the numeric value of Tone, so the rows must stand in the order of its enumerators,
// and a new tone needs its row at the same position. The first ten rows are opaque colours; in the
// other six just the alpha is used.
constexpr std::array<Row, 16> table = {{
    {qRgb(0xE0, 0x3E, 0x3E), qRgb(0xFF, 0x6B, 0x6B)}, // red
    {qRgb(0xEE, 0x80, 0x12), qRgb(0xFF, 0xA2, 0x4C)}, // orange
    {qRgb(0xE0, 0xAE, 0x06), qRgb(0xFF, 0xD4, 0x3B)}, // yellow
    {qRgb(0x2B, 0x9A, 0x48), qRgb(0x51, 0xCF, 0x72)}, // green
    {qRgb(0x11, 0x9C, 0x8D), qRgb(0x3C, 0xCF, 0xB8)}, // teal
    {qRgb(0x10, 0x98, 0xAD), qRgb(0x4C, 0xCB, 0xE0)}, // cyan
    {qRgb(0x1F, 0x78, 0xE0), qRgb(0x4D, 0xA6, 0xFF)}, // blue
    {qRgb(0x4C, 0x5B, 0xD4), qRgb(0x84, 0x91, 0xFA)}, // indigo
    {qRgb(0x9C, 0x3C, 0xC0), qRgb(0xC9, 0x6B, 0xF0)}, // purple
    {qRgb(0x86, 0x8E, 0x96), qRgb(0x98, 0x9F, 0xA6)}, // gray
    {qRgba(0, 0, 0, 0), qRgba(0, 0, 0, 14)},          // cardFill: the base colour; in dark, lifted
    {qRgba(0, 0, 0, 20), qRgba(0, 0, 0, 26)},         // cardOutline
    {qRgba(0, 0, 0, 34), qRgba(0, 0, 0, 40)},         // separator
    {qRgba(0, 0, 0, 0), qRgba(0, 0, 0, 26)},          // controlFill: the base colour; in dark, lifted
    {qRgba(0, 0, 0, 14), qRgba(0, 0, 0, 36)},         // controlHover
    {qRgba(0, 0, 0, 56), qRgba(0, 0, 0, 128)},        // backdrop: black
}};

// Mixes two colours into an opaque one, with alpha from 0 to 255 as the share of the top; the
// alphas of the inputs themselves are ignored. Black over white with alpha 20 gives 255 * (1 - 20
// / 255) = 235 in each channel.
QColor over(const QColor& bottom, const QColor& top, int alpha)
{
    const double a = alpha / 255.0;
    return QColor::fromRgbF(static_cast<float>(bottom.redF() * (1 - a) + top.redF() * a),
                            static_cast<float>(bottom.greenF() * (1 - a) + top.greenF() * a),
                            static_cast<float>(bottom.blueF() * (1 - a) + top.blueF() * a));
}

// Replaces the colour's alpha rather than multiplying it, so a translucent input does not get
// fainter still.
QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

// Alpha is written as an integer from 0 to 255, which Qt style sheets accept; web CSS would expect
// 0 to 1.
QString css(const QColor& c)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// Rounds to whole pixels: with an em of 14, 0.3 em is 4.2 and becomes 4px, and 0.9 em is 12.6 and
// becomes 13px.
QString px(qreal value)
{
    return QString::number(qRound(value)) + QStringLiteral("px");
}

} // namespace

// The scheme is read off the window colour, so it holds for any palette, whoever made it. A
// lightness of exactly 0.5 counts as light.
Scheme schemeOf(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightnessF() < 0.5 ? Scheme::dark : Scheme::light;
}

// The palette decides twice: its window colour picks the light or dark value, and its colours are
// the material for the neutral tones.
QColor tone(Tone tone, const QPalette& palette)
{
    // at() throws on a value beyond the table instead of reading past its end.
    const Row row = table.at(static_cast<std::size_t>(tone));
    const bool dark = schemeOf(palette) == Scheme::dark;
    const QRgb value = dark ? row.dark : row.light;
    const QColor window = palette.color(QPalette::Window);
    const QColor text = palette.color(QPalette::WindowText);
    switch (tone) {
    case Tone::cardFill:
    case Tone::controlFill:
        // In dark, surfaces are lifted towards the text colour. With darkPalette() the red channel
        // of a card is 35 + (234 - 35) * 14 / 255, about 46, and that of a control, with 26, about
        // 55. The results are opaque.
        return dark ? over(window, text, qAlpha(value)) : palette.color(QPalette::Base);
    case Tone::cardOutline:
    case Tone::separator:
    case Tone::controlHover:
        // These stay translucent, so they adapt to whatever surface they are painted on.
        return withAlpha(text, qAlpha(value) / 255.0);
    case Tone::backdrop:
        return QColor(0, 0, 0, qAlpha(value));
    default:
        return QColor(value);
    }
}

// For callers without a palette of their own at hand. The parameter cannot be named tone, since it
// would then hide the function called here.
QColor tone(Tone which)
{
    return tone(which, QGuiApplication::palette());
}

QColor accent()
{
    return QGuiApplication::palette().color(QPalette::Highlight);
}

QColor secondaryText(const QPalette& palette)
{
    return withAlpha(palette.color(QPalette::WindowText), 0.6);
}

QColor disabledText(const QPalette& palette)
{
    // The active group is named explicitly: the palette of a disabled widget would otherwise
    // supply its disabled text colour, which may be dimmed already.
    return withAlpha(palette.color(QPalette::Active, QPalette::WindowText), 0.38);
}

// The base must have its size in points; a font sized in pixels reports -1 here. A base of 10
// points gives 8.8.
QFont captionFont(const QFont& base)
{
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 0.88);
    return font;
}

// As with captionFont(), the base needs a size in points; 10 points become 12.5.
QFont headlineFont(const QFont& base)
{
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 1.25);
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont monospaceFont(qreal pointSize)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The hint matters when the system's fixed font is not available and a substitute has to be
    // found.
    font.setStyleHint(QFont::Monospace);
    font.setPointSizeF(pointSize);
    font.setWeight(QFont::Normal);
    return font;
}

// The result depends on nothing but the scheme, palette and font, so equal inputs give equal text.
// StyleKeeper relies on that to tell whether anything changed.
QString styleSheet(const QPalette& palette, const QFont& font)
{
    const bool dark = schemeOf(palette) == Scheme::dark;
    const QColor text = palette.color(QPalette::WindowText);
    const QColor base = palette.color(QPalette::Base);
    const QColor highlight = palette.color(QPalette::Highlight);
    const QColor highlightText = palette.color(QPalette::HighlightedText);
    const QColor control = tone(Tone::controlFill, palette);
    // Hover and pressed are steps from the control's own fill, so they stay distinct from it in
    // both schemes. For black text on a white control the channels go from 255 to 243 and then
    // 229.
    const QColor hover = over(control, text, dark ? 22 : 12);
    const QColor pressed = over(control, text, dark ? 40 : 26);
    // Borders are drawn opaque: rounded borders overlap at their corners, where a translucent
    // colour would show darker spots.
    const QColor separator = over(palette.color(QPalette::Window), text, tone(Tone::separator, palette).alpha());
    // In dark a field is lifted by 10, less than a card (14) or a control (26), so inputs look
    // deeper than buttons.
    const QColor field = dark ? over(palette.color(QPalette::Window), text, 10) : base;
    const QColor disabled = disabledText(palette);
    // QFontInfo gives the size in pixels of the font really used, also when it was requested in
    // points.
    const qreal em = QFontInfo(font).pixelSize();

    // Keys in the template, longest first so that no key is a prefix of one replaced before it.
    const std::array<std::pair<QString, QString>, 17> values = {{
        {QStringLiteral("@highlightText"), css(highlightText)},
        {QStringLiteral("@highlightDark"), css(highlight.darker(118))},
        {QStringLiteral("@highlightSoft"), css(withAlpha(highlight, dark ? 0.32 : 0.18))},
        {QStringLiteral("@highlight"), css(highlight)},
        {QStringLiteral("@secondary"), css(secondaryText(palette))},
        {QStringLiteral("@separator"), css(separator)},
        {QStringLiteral("@disabled"), css(disabled)},
        {QStringLiteral("@control"), css(control)},
        {QStringLiteral("@pressed"), css(pressed)},
        {QStringLiteral("@hover"), css(hover)},
        {QStringLiteral("@field"), css(field)},
        {QStringLiteral("@card"), css(tone(Tone::cardFill, palette))},
        {QStringLiteral("@red"), css(tone(Tone::red, palette))},
        {QStringLiteral("@orange"), css(tone(Tone::orange, palette))},
        {QStringLiteral("@text"), css(text)},
        {QStringLiteral("@pad"), px(em * 0.3)},
        {QStringLiteral("@wide"), px(em * 0.9)},
    }};

    // An attribute and a pseudo-state weigh the same, and of equal rules the later one wins. That
    // is why prominent and destructive buttons repeat their disabled look: without it, a disabled
    // prominent button would keep its highlight fill. Two attributes outweigh one, which lets the
    // red fill beat the plain prominent one. In a type selector "--" stands for the "::" of a
    // namespace. A new "@" key needs an entry in the table above, or it stays in the sheet as
    // text.
    QString sheet = QStringLiteral(R"(
QToolTip { color: @text; background: @card; border: 1px solid @separator; border-radius: 6px; padding: 4px 6px; }

QPushButton { color: @text; background: @control; border: 1px solid @separator; border-radius: 6px;
  padding: @pad @wide; min-height: 1.3em; }
QPushButton:hover { background: @hover; }
QPushButton:pressed { background: @pressed; }
QPushButton:focus { border: 1px solid @highlight; }
QPushButton:disabled { color: @disabled; }
QPushButton:default, QPushButton[prominent="true"] { color: @highlightText; background: @highlight; border: 1px solid @highlightDark; }
QPushButton:default:pressed, QPushButton[prominent="true"]:pressed { background: @highlightDark; }
QPushButton:default:disabled, QPushButton[prominent="true"]:disabled { color: @disabled; background: @control; border: 1px solid @separator; }
QPushButton[destructive="true"] { color: @red; }
QPushButton[destructive="true"][prominent="true"] { color: white; background: @red; border: 1px solid @red; }
QPushButton[destructive="true"]:disabled { color: @disabled; }
QPushButton[destructive="true"][prominent="true"]:disabled { color: @disabled; background: @control; border: 1px solid @separator; }

QToolButton { color: @text; background: transparent; border: 1px solid transparent; border-radius: 6px; padding: 3px; }
QToolButton:hover { background: @hover; }
QToolButton:pressed, QToolButton:checked { background: @pressed; }
QToolButton:focus { border: 1px solid @highlight; }
QToolButton:disabled { color: @disabled; background: transparent; }
QToolButton[bordered="true"] { background: @control; border: 1px solid @separator; padding: 2px 8px; }
QToolButton[bordered="true"]:hover { background: @hover; }
QToolButton[bordered="true"]:focus { border: 1px solid @highlight; }

QLineEdit, QPlainTextEdit, QTextEdit, QAbstractSpinBox, QComboBox {
  color: @text; background: @field; border: 1px solid @separator; border-radius: 6px; padding: 3px 6px;
  selection-background-color: @highlight; selection-color: @highlightText; }
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QAbstractSpinBox:focus, QComboBox:focus { border: 1px solid @highlight; }
QLineEdit:disabled, QPlainTextEdit:disabled, QTextEdit:disabled, QAbstractSpinBox:disabled, QComboBox:disabled { color: @disabled; }
QComboBox::drop-down { border: none; width: 1.4em; }
qb--PlainCodeEditor { padding: 0; }
QComboBox QAbstractItemView { background: @card; border: 1px solid @separator; selection-background-color: @highlight; selection-color: @highlightText; outline: none; }

QAbstractItemView { color: @text; background: @field; border: 1px solid @separator; border-radius: 8px; outline: none;
  selection-background-color: @highlight; selection-color: @highlightText; }
QAbstractItemView::item { padding: 3px 4px; border-radius: 5px; }
QAbstractItemView::item:hover { background: @highlightSoft; }
QAbstractItemView::item:selected { color: @highlightText; background: @highlight; }
QHeaderView::section { color: @secondary; background: transparent; border: none; border-bottom: 1px solid @separator; padding: 4px 6px; }

QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; }
QScrollBar::handle { background: @separator; border-radius: 3px; }
QScrollBar::handle:hover { background: @secondary; }
QScrollBar::handle:vertical { min-height: 28px; }
QScrollBar::handle:horizontal { min-width: 28px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
QScrollArea { border: none; }
QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }

QMenu { color: @text; background: @card; border: 1px solid @separator; padding: 4px; }
QMenu::item { padding: 4px 22px 4px 10px; border-radius: 4px; }
QMenu::item:selected { color: @highlightText; background: @highlight; }
QMenu::item:disabled { color: @disabled; }
QMenu::separator { height: 1px; background: @separator; margin: 4px 6px; }

QProgressBar { color: @text; background: @control; border: 1px solid @separator; border-radius: 4px; text-align: center; max-height: 8px; }
QProgressBar::chunk { background: @highlight; border-radius: 3px; }
QSplitter::handle { background: @separator; }
QSplitter::handle:horizontal { width: 1px; }
QSplitter::handle:vertical { height: 1px; }
QLabel[secondary="true"] { color: @secondary; }
QLabel[failure="true"] { color: @red; }
QLabel[warning="true"] { color: @orange; }
QLabel:disabled, QCheckBox:disabled, QRadioButton:disabled { color: @disabled; }
)");
    // This is plain text replacement in table order. Were "@highlight" replaced first,
    // "@highlightText" would end up as "rgba(...)Text". The inserted values contain no "@", so
    // later passes leave them alone.
    for (const auto& [key, value] : values)
        sheet.replace(key, value);
    return sheet;
}

// A complete dark palette for desktops that ask for dark but supply light colours. Its window
// colour has a lightness of about 0.15, and must stay below 0.5 for schemeOf() to call it dark.
QPalette darkPalette()
{
    const QColor window(0x23, 0x24, 0x28);
    const QColor text(0xEA, 0xEB, 0xEE);
    const QColor dimmed(0x7C, 0x7E, 0x84);
    // This constructor derives the roles that are not set below, such as the bevel shades, from
    // the one colour.
    QPalette palette(window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, QColor(0x1B, 0x1C, 0x1F));
    palette.setColor(QPalette::AlternateBase, QColor(0x29, 0x2A, 0x2F));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(0x30, 0x31, 0x36));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Highlight, QColor(0x3B, 0x82, 0xF6));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(0x6C, 0xA8, 0xFF));
    palette.setColor(QPalette::ToolTipBase, QColor(0x30, 0x31, 0x36));
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, dimmed);
    // The calls above without a group set the disabled colours too, so the dimmed ones must come
    // after them.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, dimmed);
    return palette;
}

QPalette paletteFor(const QPalette& desktop, std::optional<bool> prefersDark)
{
    // Comparing the optional with true makes "no preference" behave like "not dark". A desktop
    // palette that is already dark is kept, whatever the preference.
    if (prefersDark == true && schemeOf(desktop) == Scheme::light)
        return darkPalette();
    return desktop;
}

namespace {

// Empty means that no explicit choice was made, and reduceMotion() then asks the desktop's value.
std::optional<bool> reduceMotionSet;
// Empty while the desktop has not said whether it wants animations.
std::optional<bool> desktopAnimations;

// Makes the sheet again when the desktop's palette or font changes, and follows the portal.
class StyleKeeper : public QObject {
public:
    // Owned by the application. The object name is how applyStyle() finds it again, and refresh()
    // makes the first sheet at once rather than at the first change.
    explicit StyleKeeper(QApplication& application) : QObject(&application), application_(application)
    {
        setObjectName(QStringLiteral("qb-style-keeper"));
        application.installEventFilter(this);
        refresh();
    }

    void follow(const QDBusConnection& bus)
    {
        // Deleting the old source also ends its connection, so it can no longer report. On the
        // first call the pointer is null and nothing happens.
        delete appearance_;
        appearance_ = new DesktopAppearance(bus, this);
        connect(appearance_, &DesktopAppearance::changed, this, &StyleKeeper::takePreferences);
        takePreferences(); // nothing known yet of the new desktop
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &application_ &&
            (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::ApplicationFontChange))
            refresh();
        // The events are observed, not consumed, so the application still handles them.
        return false;
    }

private:
    // Moves between two states, the desktop's palette and ours. Neither branch calls refresh(),
    // because setPalette() leads to it through the event filter. If the preference stays the same,
    // no branch applies.
    void takePreferences()
    {
        const DesktopPreferences preferences = appearance_->preferences();
        desktopAnimations = preferences.animations;
        // Our dark palette stands in for the desktop's only while the desktop prefers dark.
        if (ours_ && preferences.dark != true) {
            ours_ = false;
            QApplication::setPalette(desktop_);
        } else if (!ours_ && preferences.dark == true && schemeOf(QApplication::palette()) == Scheme::light) {
            // Saved before it is replaced, since the branch above has no other source to restore
            // it from.
            desktop_ = QApplication::palette();
            ours_ = true;
            QApplication::setPalette(paletteFor(desktop_, true));
        }
    }

    void refresh()
    {
        const QString sheet = styleSheet(QApplication::palette(), QApplication::font());
        // Setting a sheet restyles every widget, so an unchanged one is skipped; this also ends
        // the round should setting it bring on another palette or font event. A sheet that other
        // code sets on the application is overwritten at the next refresh.
        if (sheet != application_.styleSheet())
            application_.setStyleSheet(sheet);
    }

    QApplication& application_;
    // Null until the first follow(), which must therefore come before takePreferences().
    style::DesktopAppearance* appearance_ = nullptr;
    // Meaningful only while ours_ is true.
    QPalette desktop_;
    bool ours_ = false;
};

} // namespace

// May be called again: the first call sets style, icon and keeper, and later ones just move the
// existing keeper to another bus.
void applyStyle(QApplication& application, const QDBusConnection& bus)
{
    // StyleKeeper has no Q_OBJECT, so qobject_cast could not recognise it. The name alone vouches
    // for the cast, and no other direct child of the application may use it.
    auto* keeper = static_cast<StyleKeeper*>(
        application.findChild<QObject*>(QStringLiteral("qb-style-keeper"), Qt::FindDirectChildrenOnly));
    if (keeper == nullptr) {
        // A style chosen by the user through the environment is respected.
        if (qEnvironmentVariableIsEmpty("QT_STYLE_OVERRIDE"))
            QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setWindowIcon(icons::appIcon());
        // Comes after setStyle(), because the constructor builds the sheet from the current
        // palette, which a change of style can alter.
        keeper = new StyleKeeper(application);
    }
    keeper->follow(bus);
}

bool reduceMotion()
{
    if (reduceMotionSet)
        return *reduceMotionSet;
    // An unknown preference compares unequal to false, so motion stays on until the desktop
    // explicitly turns animations off.
    return desktopAnimations == false;
}

// An empty value hands the decision back to the desktop. Nobody is notified; the change shows at
// the next call of reduceMotion().
void setReduceMotion(std::optional<bool> reduce)
{
    reduceMotionSet = reduce;
}

} // namespace qb::style
