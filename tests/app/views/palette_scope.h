/*
 * Supplies a dark palette and a guard that makes a palette the application's own until the end of
 * a scope. Tests compare painted colours and the style sheet with the roles of that same palette.
 */
#pragma once

// Sets the application's palette for one test, as a desktop that changes its colours would, and
// restores the one before.

#include <QApplication>
#include <QPalette>

namespace qb::testing {

inline QPalette darkPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0x26, 0x27, 0x2B));
    palette.setColor(QPalette::WindowText, QColor(0xEC, 0xEC, 0xEE));
    palette.setColor(QPalette::Base, QColor(0x1D, 0x1E, 0x22));
    palette.setColor(QPalette::AlternateBase, QColor(0x2C, 0x2D, 0x32));
    palette.setColor(QPalette::Text, QColor(0xEC, 0xEC, 0xEE));
    palette.setColor(QPalette::Button, QColor(0x33, 0x34, 0x39));
    palette.setColor(QPalette::ButtonText, QColor(0xEC, 0xEC, 0xEE));
    palette.setColor(QPalette::Highlight, QColor(0x3D, 0x8B, 0xFF));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::ToolTipBase, QColor(0x33, 0x34, 0x39));
    palette.setColor(QPalette::ToolTipText, QColor(0xEC, 0xEC, 0xEE));
    palette.setColor(QPalette::PlaceholderText, QColor(0x8A, 0x8B, 0x90));
    // The calls without a group set the role for all groups, so the disabled colours must come
    // after them or be overwritten.
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x77, 0x78, 0x7C));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x77, 0x78, 0x7C));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x77, 0x78, 0x7C));
    return palette;
}

class PaletteScope {
public:
    // The old palette is saved in the initialiser, before the body replaces it. Nested scopes
    // restore correctly because they end in reverse order.
    explicit PaletteScope(const QPalette& palette) : before_(QApplication::palette())
    {
        QApplication::setPalette(palette);
    }
    ~PaletteScope() { QApplication::setPalette(before_); }
    // A copy would restore the saved palette a second time, at the end of its own life.
    PaletteScope(const PaletteScope&) = delete;
    PaletteScope& operator=(const PaletteScope&) = delete;

private:
    QPalette before_;
};

} // namespace qb::testing
