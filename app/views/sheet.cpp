/*
 * Shows a panel over a top-level window without a nested event loop, and builds a yes-or-no
 * question and a one-answer file dialog in the same spirit. The sheet is a child widget that fills
 * the window, paints the backdrop and centres a panel whose size cover() works out anew whenever
 * the window or the content changes. One event filter serves the window and the panel for the
 * sheet's lifetime and the whole application while it is open, when it also turns back focus and
 * shortcuts. open() remembers the focused widget and close() gives the focus back before it emits
 * closed().
 */
#include "app/views/sheet.h"

#include <memory>
#include <utility>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/views/icons.h"
#include "app/views/layouts.h"
#include "app/views/localized_text.h"
#include "app/views/style.h"
#include "app/views/surfaces.h"

namespace qb {

namespace {

constexpr int windowMargin = 24;

// The panel reads its colours from the palette at each paint, so a change of scheme needs no
// update here.
class SheetPanel : public QWidget {
public:
    explicit SheetPanel(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("sheet-panel"));
        setAccessibleName(QString());
        auto* shadow = new QGraphicsDropShadowEffect(this);
        shadow->setBlurRadius(36);
        shadow->setOffset(0, 10);
        shadow->setColor(QColor(0, 0, 0, 90));
        setGraphicsEffect(shadow);
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPalette& palette = this->palette();
        const bool dark = style::schemeOf(palette) == style::Scheme::dark;
        QColor fill = dark ? style::tone(style::Tone::controlFill, palette) : palette.color(QPalette::Window);
        painter.setPen(QPen(style::tone(style::Tone::cardOutline, palette), 1));
        painter.setBrush(fill);
        // A one-pixel pen is centred on its path, so the half-pixel inset puts the outline on
        // whole pixels and inside the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }
};

// TabFocus is one bit of the policy: StrongFocus contains it, ClickFocus does not. Visibility is
// asked relative to the window, so a hidden row inside the content is skipped.
bool takesTabFocus(const QWidget* widget)
{
    return (widget->focusPolicy() & Qt::TabFocus) != 0 && widget->isEnabled() && widget->isVisibleTo(widget->window());
}

} // namespace

Sheet::Sheet(QWidget* window)
    : QWidget(window)
    , window_(window)
    , panel_(new SheetPanel(this))
    , panelLayout_(new QVBoxLayout(panel_))
{
    setObjectName(QStringLiteral("sheet"));
    panelLayout_->setContentsMargins(padding, padding, padding, padding);
    // A child that was never hidden explicitly would appear together with its window.
    hide();
    window->installEventFilter(this);
    panel_->installEventFilter(this);
}

void Sheet::setContent(QWidget* content)
{
    // Deletion is deferred, so content may be replaced from a handler of one of its own widgets.
    if (content_ != nullptr)
        content_->deleteLater();
    content_ = content;
    content->setParent(panel_);
    panelLayout_->addWidget(content);
    if (isVisible())
        cover();
}

void Sheet::open()
{
    if (isVisible())
        return;
    // Taken before anything below moves the focus. The QPointer turns null if that widget is
    // deleted while the sheet is open.
    focusBefore_ = QApplication::focusWidget();
    // Geometry comes before show(), so the sheet first appears at its final place.
    cover();
    show();
    raise();
    qApp->installEventFilter(this);
    // The first control of the panel that Tab would reach takes the focus.
    for (QWidget* next = panel_->nextInFocusChain(); next != panel_; next = next->nextInFocusChain())
        if (inside(next) && takesTabFocus(next)) {
            next->setFocus(Qt::TabFocusReason);
            return;
        }
    // With no control to focus, the sheet itself takes it, so that Escape and Return still reach
    // keyPressEvent().
    setFocus();
}

void Sheet::close()
{
    if (!isVisible())
        return;
    // The filter has to go before the focus returns, or the FocusIn outside the sheet would be
    // sent back into the panel.
    qApp->removeEventFilter(this);
    hide();
    if (focusBefore_ != nullptr)
        focusBefore_->setFocus(Qt::OtherFocusReason);
    // Emitted last: a receiver finds the sheet hidden and the focus restored, and may open another
    // sheet.
    emit closed();
}

void Sheet::cover()
{
    if (window_ == nullptr)
        return;
    setGeometry(window_->rect());
    // In a window of 1000 by 700, a hint 300 wide gives a panel 400 wide at x = 300. In one 430
    // wide the margins win: 430 - 48 = 382, at x = 24.
    const int maximumWidth = std::max(0, width() - 2 * windowMargin);
    const QSize hint = panel_->sizeHint();
    const int panelWidth = std::min(std::max(hint.width(), 400), maximumWidth);
    // Wrapped text needs more height in a narrower panel, so the height is asked for the width
    // just chosen.
    const int needed = panel_->hasHeightForWidth() ? panel_->heightForWidth(panelWidth) : hint.height();
    const int panelHeight = std::min(needed, std::max(0, height() - 2 * windowMargin));
    // A little above the middle, where the eye expects a question.
    const int top = std::max(windowMargin, (height() - panelHeight) * 2 / 5);
    panel_->setGeometry((width() - panelWidth) / 2, top, panelWidth, panelHeight);
}

// The search starts at the parent, so a sheet is not its own container, and the nearest of nested
// sheets is found.
Sheet* Sheet::containing(const QWidget* widget)
{
    for (QObject* at = widget != nullptr ? widget->parent() : nullptr; at != nullptr; at = at->parent())
        if (auto* sheet = qobject_cast<Sheet*>(at))
            return sheet;
    return nullptr;
}

// Follows QObject parents, not windows: a popup or shortcut object owned by something in the sheet
// counts as inside, and so does the sheet itself.
bool Sheet::inside(const QObject* object) const
{
    for (const QObject* at = object; at != nullptr; at = at->parent())
        if (at == this)
            return true;
    return false;
}

bool Sheet::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_ && event->type() == QEvent::Resize && isVisible()) {
        cover();
        return false;
    }
    // Content that grows or shrinks (a row shown, a message added) gets a panel of its new size.
    if (watched == panel_ && event->type() == QEvent::LayoutRequest && isVisible()) {
        cover();
        return false;
    }
    // From here on the event comes through the application-wide filter and is aimed at something
    // outside the open sheet.
    if (!isVisible() || inside(watched))
        return false;
    switch (event->type()) {
    case QEvent::FocusIn: {
        // Focus that leaves the panel for the window behind comes back to the panel's other end.
        auto* widget = qobject_cast<QWidget*>(watched);
        // Other top-level windows, such as a dialog opened from the sheet, may keep their focus.
        if (widget == nullptr || widget->window() != window_)
            return false;
        // With controls A, B and C, Tab beyond C lands outside and returns to A, where the loop
        // breaks. Shift+Tab before A runs the loop to its end and picks C.
        const bool backwards = static_cast<QFocusEvent*>(event)->reason() == Qt::BacktabFocusReason;
        QWidget* target = nullptr;
        for (QWidget* next = panel_->nextInFocusChain(); next != panel_; next = next->nextInFocusChain())
            if (inside(next) && takesTabFocus(next)) {
                target = next;
                if (!backwards)
                    break;
            }
        if (target != nullptr)
            target->setFocus(backwards ? Qt::BacktabFocusReason : Qt::TabFocusReason);
        else
            setFocus();
        return false;
    }
    case QEvent::Shortcut:
    // Returning true swallows the event. Shortcuts owned by the sheet's content have already
    // passed as inside, and those used while another window is active are let through.
    case QEvent::ShortcutOverride:
        // The window's own shortcuts wait while a sheet is open over it.
        return QApplication::activeWindow() == window_;
    default:
        return false;
    }
}

void Sheet::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.fillRect(rect(), style::tone(style::Tone::backdrop, palette()));
}

void Sheet::keyPressEvent(QKeyEvent* event)
{
    // The numeric keypad's Enter carries KeypadModifier, which must not count as a modifier here.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        if (default_ != nullptr && default_->isEnabled() && default_->isVisible())
            default_->click();
        return;
    }
    if (plain && event->key() == Qt::Key_Escape) {
        // A cancel button takes precedence over dismissable_: Escape then works through its click
        // alone, and does nothing while it is disabled.
        if (cancel_ != nullptr) {
            if (cancel_->isEnabled())
                cancel_->click();
        } else if (dismissable_) {
            close();
        }
        return;
    }
    QWidget::keyPressEvent(event);
}

void Sheet::mousePressEvent(QMouseEvent* event)
{
    event->accept(); // the backdrop takes every click meant for the window behind it
}

Confirmation::Confirmation(QWidget* window, const Question& question)
    : Sheet(window)
    , confirm_(new QPushButton(question.confirm))
    , cancelButton_(new QPushButton(uiText("Abbrechen")))
{
    setObjectName(QStringLiteral("confirmation"));
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* head = new QHBoxLayout;
    head->setSpacing(14);
    auto* symbol = new QLabel(content);
    symbol->setPixmap(icons::symbol("exclamationmark.triangle", style::Tone::orange)
                          .pixmap(QSize(32, 32), window->devicePixelRatioF()));
    symbol->setAlignment(Qt::AlignTop);
    head->addWidget(symbol, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    QLabel* title = plainLabel(question.title, content);
    title->setObjectName(QStringLiteral("confirmation-title"));
    title->setFont(style::headlineFont(font()));
    title->setWordWrap(true);
    QLabel* message = plainLabel(question.message, content);
    message->setObjectName(QStringLiteral("confirmation-message"));
    message->setProperty("secondary", true);
    message->setWordWrap(true);
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A hidden label takes no room in the layout, so an empty message leaves no gap.
    message->setVisible(!question.message.isEmpty());
    texts->addWidget(title);
    texts->addWidget(message);
    head->addLayout(texts, 1);
    layout->addLayout(head);
    layout->addSpacing(10);

    confirm_->setObjectName(QStringLiteral("confirmation-confirm"));
    cancelButton_->setObjectName(QStringLiteral("confirmation-cancel"));
    // The application's style sheet selects on these properties, so they are set before the
    // buttons are first shown.
    confirm_->setProperty("prominent", true);
    confirm_->setProperty("destructive", question.destructive);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* row = new ActionButtons(8, content);
    row->addWidget(cancelButton_);
    row->addWidget(confirm_);
    buttons->addWidget(row);
    layout->addLayout(buttons);
    setContent(content);
    setCancelButton(cancelButton_);
    // Return confirms a harmless question; a destructive one wants a deliberate click or Space.
    if (!question.destructive)
        setDefaultButton(confirm_);

    // close() comes first, so receivers run with the sheet gone. It only schedules the deletion,
    // through closed(), so the object is still alive for the second signal.
    connect(cancelButton_, &QPushButton::clicked, this, [this] {
        close();
        emit cancelled();
    });
    connect(confirm_, &QPushButton::clicked, this, [this] {
        close();
        emit confirmed();
    });
    // Any close ends this object, including a direct close() that emits neither confirmed() nor
    // cancelled().
    connect(this, &Sheet::closed, this, &QObject::deleteLater);
}

// The callable must not be empty, as it is called unchecked. It lives in a connection of the
// confirmation and is destroyed with it. The returned pointer dangles once the question has been
// answered and deleted, so hold it in a QPointer.
Confirmation* Confirmation::ask(QWidget* window, const Question& question, std::function<void()> confirmed)
{
    auto* confirmation = new Confirmation(window, question);
    connect(confirmation, &Confirmation::confirmed, confirmation, [action = std::move(confirmed)] { action(); });
    confirmation->open();
    return confirmation;
}

void openFileDialog(QFileDialog* dialog, std::function<void(std::optional<std::string> path)> answer)
{
    // Both handlers share one function, and whichever runs first empties it before calling, so
    // even a nested signal finds nothing left. This counts on fileSelected coming before finished;
    // the other way round, a chosen file would be reported as nothing. The dialog is not deleted
    // here.
    auto once = std::make_shared<std::function<void(std::optional<std::string>)>>(std::move(answer));
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [once](const QString& path) {
        if (auto answered = std::exchange(*once, {}))
            answered(QFile::encodeName(path).toStdString());
    });
    QObject::connect(dialog, &QDialog::finished, dialog, [once] {
        if (auto answered = std::exchange(*once, {}))
            answered(std::nullopt);
    });
    dialog->open();
}

} // namespace qb
