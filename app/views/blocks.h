#pragma once

// The small views that give every dashboard page the same look: the hover of buttons, the status
// badge, the icon badge, the delete glyph, the two-part list row, the network glyph and the click
// handling of selectable rows. They hold no application state: every value comes from the caller,
// and every text they show is shown as plain text, as given.

#include <functional>

#include <QColor>
#include <QGraphicsEffect>
#include <QIcon>
#include <QPainterPath>
#include <QPointer>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

#include <string>
#include <string_view>

class QAbstractButton;

namespace qb {

// The hover of one button: a tint of the accent colour over it and a slight growth, both eased
// in over 0.14 s, shown only while the button is enabled and under the pointer. With reduced
// motion the tint comes at once and the button never grows.
class HoverEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    static constexpr qreal tintOpacity = 0.1;
    static constexpr qreal grownScale = 1.025;
    static constexpr int durationMs = 140;

    explicit HoverEffect(QObject* parent = nullptr);

    void setHovering(bool hovering);
    void setButtonEnabled(bool enabled);
    bool hovering() const { return hovering_; }
    bool highlighted() const { return hovering_ && enabled_; }

    // What is drawn now: between 0 and tintOpacity, between 1 and grownScale.
    qreal currentTint() const;
    qreal currentScale() const;
    bool animating() const { return animation_.state() == QAbstractAnimation::Running; }

    QRectF boundingRectFor(const QRectF& rect) const override;

protected:
    void draw(QPainter* painter) override;

private:
    void follow();
    qreal roomToGrow() const;

    bool hovering_ = false;
    bool enabled_ = true;
    bool reduceMotion_ = false;
    qreal progress_ = 0; // 0 plain, 1 highlighted
    QVariantAnimation animation_;
};

// Gives every button inside `root` (also those added later) the hover, except buttons that carry
// a graphics effect of their own. The hover lives as long as root.
class DashboardHoverButtonStyle : public QObject {
    Q_OBJECT
public:
    static DashboardHoverButtonStyle* apply(QWidget* root);

    // The hover of a button, once the pointer has been over it.
    static HoverEffect* effectOf(const QAbstractButton* button);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit DashboardHoverButtonStyle(QWidget* root);
    bool covers(const QWidget* widget) const;

    QPointer<QWidget> root_;
};

// A capsule with a dot of `color` (or a small spinner while working) and a title.
class DashboardStatus : public QWidget {
    Q_OBJECT
public:
    DashboardStatus(const QString& title, const QColor& color, bool working, QWidget* parent = nullptr);

    // Updates in place; nothing is redrawn when nothing changed.
    void setStatus(const QString& title, const QColor& color, bool working);
    QString title() const { return title_; }
    QColor color() const { return color_; }
    bool working() const { return working_; }
    // The title as it is drawn at the badge's width.
    QString shownTitle() const;

    QSize sizeHint() const override;
    // The indicator and a few characters; a narrower badge elides its title.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    QFont badgeFont() const;
    void runSpinner();

    QString title_;
    QColor color_;
    bool working_ = false;
    int phase_ = 0;
    int timer_ = 0;
};

// A symbol in `color` on a rounded square of that colour, 30 × 30. Decoration only: assistive
// tools skip it, since the text beside it says what it means.
class DashboardIcon : public QWidget {
    Q_OBJECT
public:
    DashboardIcon(std::string_view symbol, const QColor& color, QWidget* parent = nullptr);

    void setSymbol(std::string_view symbol, const QColor& color);
    QString symbol() const { return symbol_; }
    QColor color() const { return color_; }
    QSize sizeHint() const override { return {30, 30}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    QColor color_;
    QIcon icon_;
};

// The label of delete buttons: the "trash" symbol in the table's red.
QIcon dashboardTrashIcon();

// Information that takes all the width the actions leave, and the actions at their ideal width,
// vertically centred, 12 apart. The row takes ownership of both.
class CompactInventoryRow : public QWidget {
public:
    CompactInventoryRow(QWidget* information, QWidget* actions, QWidget* parent = nullptr);
};

// The network glyph: one node on the left joined to two on the right, in a 16 × 16 design space
// scaled to the rectangle.
QPainterPath networkSidebarPath(const QRectF& rect);

// The glyph as an icon, stroked 1.3 wide with round caps and joins in the palette's text colour.
QIcon networkSidebarIcon();

// Which of the selection's modifier keys a click held. Ctrl stands for the Mac's Command key.
struct SelectionModifiers {
    bool command = false;
    bool shift = false;
    friend bool operator==(const SelectionModifiers&, const SelectionModifiers&) = default;
};

// The first of {Ctrl and Shift}, {Ctrl}, {Shift} and none that the keys hold.
SelectionModifiers selectionModifiers(Qt::KeyboardModifiers keys);

// Calls `select` for a click on `row` (one that no button inside it took) with the modifiers it
// held; Space or Return on the focused row count as a click, and so does the row's press action
// for assistive tools, with no keys. The handler belongs to the row.
void handleSelectionClicks(QWidget* row, std::function<void(SelectionModifiers)> select);

} // namespace qb
