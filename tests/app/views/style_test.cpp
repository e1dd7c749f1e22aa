/*
 * Checks colours at three levels: the tones computed from a palette, the text of the application's
 * style sheet, and the pixels of rendered widgets. The tests rely on a style that was applied to
 * the application before they run. Palette changes go through PaletteScope, so the sheet must
 * follow them both ways. The pixel tests render a control enabled and then disabled and compare
 * the two.
 */
#include "app/views/style.h"

#include <QApplication>
#include <QCheckBox>
#include <QDBusConnection>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

#include "tests/app/views/palette_scope.h"

#include <gtest/gtest.h>

namespace qb::style {
namespace {

// The sheet is searched for this exact text, so the form must match it to the letter: no spaces,
// and alpha from 0 to 255.
QString rgba(const QColor& c)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

TEST(Style, TheSchemeFollowsThePalettesWindowColour)
{
    // A palette built from one colour uses it for the window too and derives the other roles from
    // it.
    EXPECT_EQ(schemeOf(QPalette(QColor(0xF4, 0xF4, 0xF6))), Scheme::light);
    EXPECT_EQ(schemeOf(testing::darkPalette()), Scheme::dark);
}

TEST(Style, EachHueHasALightAndADarkValue)
{
    const QPalette light(QColor(0xF4, 0xF4, 0xF6));
    const QPalette dark = testing::darkPalette();
    for (const Tone hue : {Tone::red, Tone::orange, Tone::yellow, Tone::green, Tone::teal, Tone::cyan, Tone::blue,
                           Tone::indigo, Tone::purple, Tone::gray}) {
        SCOPED_TRACE(static_cast<int>(hue));
        EXPECT_NE(tone(hue, light), tone(hue, dark));
        // The dark column is the lighter one, so that each hue reads on its background.
        EXPECT_GT(tone(hue, dark).lightnessF(), tone(hue, light).lightnessF());
    }
    // Neutral tones are made of the palette: a dark card is lighter than the dark window.
    EXPECT_GT(tone(Tone::cardFill, dark).lightnessF(), dark.color(QPalette::Window).lightnessF());
    EXPECT_EQ(tone(Tone::cardFill, light), light.color(QPalette::Base));
}

TEST(Style, TheSheetIsMadeAgainWhenTheDesktopsPaletteChanges)
{
    const QString before = qApp->styleSheet();
    ASSERT_FALSE(before.isEmpty());
    EXPECT_TRUE(before.contains(rgba(QApplication::palette().color(QPalette::Highlight))));
    {
        // No events are processed before the checks, so the sheet has to be remade within the
        // palette change itself. The inner block ends the scope before the last comparison.
        const testing::PaletteScope dark(testing::darkPalette());
        EXPECT_EQ(qApp->styleSheet(), styleSheet(testing::darkPalette(), QApplication::font()));
        EXPECT_TRUE(qApp->styleSheet().contains(rgba(tone(Tone::red, testing::darkPalette()))));
    }
    EXPECT_EQ(qApp->styleSheet(), before);
}

// The darkest grey of the button drawn on white: that of its title.
int darkestText(QWidget& button)
{
    // Needs a widget that already has its size. A widget that paints nothing darker than the white
    // ground gives 255.
    QImage image(button.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    button.render(&image);
    int darkest = 255;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            darkest = std::min(darkest, qGray(image.pixel(x, y)));
    return darkest;
}

TEST(Style, ADisabledControlsTitleAndTheLabelsBesideItAreFaded)
{
    QToolButton button;
    button.setText(QStringLiteral("VM neu starten"));
    QLabel label(QStringLiteral("Intervall"));
    QLabel caption(QStringLiteral("Aufbewahrung getrennt pro Sicherungsart."));
    // The sheet selects on this property, so it is set before the widget is polished.
    caption.setProperty("secondary", true);
    QCheckBox box(QStringLiteral("Zeitplan aktivieren"));
    for (QWidget* widget : std::initializer_list<QWidget*>{&button, &label, &caption, &box}) {
        SCOPED_TRACE(widget->metaObject()->className() + std::string(" ") +
                     widget->property("text").toString().toStdString());
        // Polishing comes before the size hint, so that the font and padding of the sheet are
        // counted in it.
        widget->ensurePolished();
        widget->resize(widget->sizeHint());
        const int enabled = darkestText(*widget);
        widget->setEnabled(false);
        // The faded text of every disabled control: the window text at 38 %.
        EXPECT_GT(darkestText(*widget), enabled + 40);
        // Black at 38 % on white gives a grey of about 158; with 12 to spare, nothing may be
        // darker than about 146.
        EXPECT_GE(darkestText(*widget), 255 - 0.38 * 255 - 12);
    }
}

// How far the reddest pixel's red stands above its green.
int reddestText(QWidget& button)
{
    QImage image(button.size(), QImage::Format_ARGB32);
    button.render(&image);
    int reddest = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            reddest = std::max(reddest, qRed(image.pixel(x, y)) - qGreen(image.pixel(x, y)));
    return reddest;
}

TEST(Style, ADisabledDestructiveButtonIsFadedNotRed)
{
    QPushButton button(QStringLiteral("Pfad löschen"));
    button.setProperty("destructive", true);
    button.resize(button.sizeHint());
    button.ensurePolished();
    const int enabled = reddestText(button);
    // Makes sure the button is red while enabled; without this, the check for a missing red below
    // would prove nothing.
    EXPECT_GT(enabled, 80);
    button.setEnabled(false);
    EXPECT_LT(reddestText(button), 20);
}

TEST(Style, ASecondApplyKeepsOneSheetAndOneWatcher)
{
    applyStyle(*qApp, QDBusConnection(QString()));
    // The style was applied once before, so a call that added its own keeper would make this 2.
    EXPECT_EQ(qApp->findChildren<QObject*>(QStringLiteral("qb-style-keeper")).size(), 1);
}

} // namespace
} // namespace qb::style
