/*
 * Reads icons back as pixels, since the colour, coverage and size of a drawing can only be judged
 * once it has been painted. The tests get an icon by name, with or without a fixed colour, render
 * it to a pixmap and inspect the image. The helper at the top samples one pixel for the colour
 * tests. The palette test swaps the application's palette for its own duration through
 * PaletteScope. A running QApplication with its window icon already set is expected, because
 * nothing here creates one.
 */
#include "app/views/icons.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>

#include "tests/app/views/palette_scope.h"

#include <gtest/gtest.h>

namespace qb::icons {
namespace {

// The pixel at the centre of a symbol drawn at 24 × 24 logical pixels.
QColor centre(const QIcon& icon, QIcon::Mode mode = QIcon::Normal, qreal scale = 1.0)
{
    // The image is measured in device pixels, so at scale 2 it is 48 wide. The middle is therefore
    // taken from the image's own size and not fixed at 12.
    const QImage image = icon.pixmap(QSize(24, 24), scale, mode).toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

TEST(Icons, EverySymbolThatTheViewsNameHasADrawing)
{
    for (const char* name : {"trash",
                             "play.fill",
                             "stop.fill",
                             "arrow.clockwise",
                             "shippingbox",
                             "square.stack.3d.up",
                             "externaldrive",
                             "externaldrive.badge.checkmark",
                             "externaldrive.badge.plus",
                             "externaldrive.badge.timemachine",
                             "network",
                             "hammer",
                             "folder",
                             "folder.badge.plus",
                             "terminal",
                             "server.rack",
                             "circle",
                             "plus",
                             "xmark",
                             "sidebar.right",
                             "exclamationmark.triangle",
                             "doc.on.doc",
                             "document.on.document",
                             "info.circle",
                             "text.alignleft",
                             "chart.xyaxis.line",
                             "gauge.with.dots.needle.50percent",
                             "doc.text",
                             "arrow.up.right.square",
                             "pencil",
                             "clock.arrow.circlepath"}) {
        // The lookup, the icon and the list of names must agree on each name. The trace names the
        // symbol that failed, which the loop would otherwise hide.
        SCOPED_TRACE(name);
        EXPECT_TRUE(hasSymbol(name));
        EXPECT_FALSE(symbol(name).isNull());
        EXPECT_TRUE(symbolNames().contains(QString::fromLatin1(name)));
    }
}

TEST(Icons, EveryDrawingParsesAndPaintsSomething)
{
    // With an empty list the loop below would check nothing and still pass.
    ASSERT_FALSE(symbolNames().isEmpty());
    for (const QString& name : symbolNames()) {
        SCOPED_TRACE(name.toStdString());
        // A fixed black keeps the palette out of the result, so only the coverage of the drawing
        // counts.
        const QImage image = symbol(name.toStdString(), Qt::black).pixmap(QSize(24, 24)).toImage();
        int inked = 0;
        // Only pixels more than about half opaque count, so faint antialiased edges do not add up
        // to a drawing.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                inked += image.pixelColor(x, y).alpha() > 128 ? 1 : 0;
        EXPECT_GT(inked, 8); // a drawing, not a blank or a dot
    }
}

TEST(Icons, AnUnknownNameGivesNoIcon)
{
    // Besides the empty and the unknown name, two names look like paths. "trash" is a symbol, yet
    // "symbols/trash" must not find it.
    for (const char* name : {"", "no.such.symbol", "../Quillbarrow", "symbols/trash"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(hasSymbol(name));
        EXPECT_TRUE(symbol(name).isNull());
        EXPECT_TRUE(symbol(name, Qt::red).isNull());
    }
}

TEST(Icons, AFixedColourTintsTheWholeDrawing)
{
    const QColor red(0xE0, 0x3E, 0x3E);
    EXPECT_EQ(centre(symbol("stop.fill", red)), red);
    // Disabled fades through alpha alone: the hue stays, and the tolerance of 2 allows for
    // rounding in semi-transparent pixels.
    const QColor faded = centre(symbol("stop.fill", red), QIcon::Disabled);
    EXPECT_NEAR(faded.red(), red.red(), 2);
    EXPECT_NEAR(faded.green(), red.green(), 2);
    EXPECT_NEAR(faded.blue(), red.blue(), 2);
    EXPECT_LT(faded.alpha(), 128);
}

TEST(Icons, APlainSymbolTakesTheTextColourOfThePaletteWhenItIsPainted)
{
    // The icon is made once, before the palette changes, and the same object must then give the
    // new colour. A colour fixed at creation, or a cached pixmap of the old one, would fail here.
    const QIcon icon = symbol("stop.fill");
    EXPECT_EQ(centre(icon).rgb(), QApplication::palette().color(QPalette::WindowText).rgb());
    const testing::PaletteScope dark(testing::darkPalette());
    EXPECT_EQ(centre(icon).rgb(), testing::darkPalette().color(QPalette::WindowText).rgb());
    // Selected must differ from Normal: white for HighlightedText here, against 0xEC, 0xEC, 0xEE
    // for WindowText.
    EXPECT_EQ(centre(icon, QIcon::Selected).rgb(), testing::darkPalette().color(QPalette::HighlightedText).rgb());
}

TEST(Icons, ASymbolIsDrawnAtTheDevicePixelsOfTheScaleFactor)
{
    for (const qreal scale : {1.0, 1.5, 2.0}) {
        const QPixmap pixmap = symbol("trash").pixmap(QSize(16, 16), scale);
        // At 1.5 the pixmap has 24 × 24 device pixels, and its ratio of 1.5 keeps the logical size
        // at 16 × 16.
        EXPECT_EQ(pixmap.size(), (QSizeF(16, 16) * scale).toSize());
        EXPECT_DOUBLE_EQ(pixmap.devicePixelRatio(), scale);
    }
}

TEST(Icons, TheAppIconIsInColourAndIsTheWindowIcon)
{
    const QIcon icon = appIcon();
    ASSERT_FALSE(icon.isNull());
    const QImage image = icon.pixmap(QSize(64, 64)).toImage();
    // Any grey has saturation 0, so a value above 100 shows real colour at this point of the icon.
    EXPECT_GT(image.pixelColor(32, 20).saturation(), 100);
    EXPECT_FALSE(QApplication::windowIcon().isNull());
}

} // namespace
} // namespace qb::icons
