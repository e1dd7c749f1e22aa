#include "app/shell/tray_menu.h"

#include <QActionEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTextDocument>

#include "app/views/icons.h"
#include "app/views/style.h"

namespace qb {

using namespace std::chrono_literals;

QIcon deleteIcon()
{
    return icons::symbol("trash", style::tone(style::Tone::red));
}

namespace {

constexpr auto liveRefresh = 300ms;
// The pulse: opacity 1, 0.3, 1 over 1.1 s, easing in and out of each half, without end.
constexpr auto pulsePeriod = 1100ms;
constexpr int pulseFrames = 20;
constexpr double pulseLow = 0.3;
constexpr int iconSize = 64;

double easeInOut(double u)
{
    return u * u * (3 - 2 * u);
}

double pulseOpacity(double phase)
{
    const double eased = phase < 0.5 ? easeInOut(phase / 0.5) : 1 - easeInOut((phase - 0.5) / 0.5);
    return 1 - (1 - pulseLow) * eased;
}

QIcon faded(const QIcon& icon, double opacity)
{
    QPixmap frame(iconSize, iconSize);
    frame.fill(Qt::transparent);
    QPainter painter(&frame);
    painter.setOpacity(opacity);
    icon.paint(&painter, frame.rect());
    painter.end();
    return QIcon(frame);
}

QIcon itemIcon(const std::string& symbol)
{
    if (symbol.empty())
        return {};
    if (symbol == "trash")
        return deleteIcon();
    return icons::symbol(symbol);
}

// A tooltip that looks like markup is shown as rich text: what the engine reports (a status, a
// mount's source) is escaped, so that it shows as it stands.
QString toolTip(const MenuItem& item)
{
    if (!item.toolTip)
        return {};
    const QString text = QString::fromStdString(*item.toolTip);
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap) : text;
}

// Brings an action from what it showed to what it shows now, touching only what changed.
void update(QAction& action, const MenuItem& before, const MenuItem& now)
{
    if (before.title != now.title)
        action.setText(menuText(now.title));
    if (before.enabled != now.enabled)
        action.setEnabled(now.enabled);
    if (before.toolTip != now.toolTip)
        action.setToolTip(toolTip(now));
}

// Holds back a shown menu's relayouts while many of its actions change: a visible QMenu measures
// every item again after each single change, so a refresh of many items would measure the menu
// as often. The changes pass as one on the next turn of the event loop, so that measuring the
// menu and changing its items do not hold the loop together. A menu that is not shown as a
// widget (one that the tray's host draws itself) hears of each change as it comes.
class ChangeBatch final : public QObject {
public:
    explicit ChangeBatch(QMenu& menu) : menu_(menu)
    {
        if (menu_.isVisible())
            menu_.installEventFilter(this);
    }
    ChangeBatch(const ChangeBatch&) = delete;
    ChangeBatch& operator=(const ChangeBatch&) = delete;
    ~ChangeBatch() override
    {
        menu_.removeEventFilter(this);
        if (last_ == nullptr)
            return;
        if (!relayout_) {
            menu_.update();
            return;
        }
        QTimer::singleShot(0, &menu_, [menu = &menu_, action = QPointer(last_)] { relayout(*menu, action); });
    }

    // No item needs more room than it had: the menu keeps its layout and only repaints.
    void keepLayout() { relayout_ = false; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != &menu_ || event->type() != QEvent::ActionChanged)
            return false;
        last_ = static_cast<QActionEvent*>(event)->action();
        return true;
    }

private:
    static void relayout(QMenu& menu, const QPointer<QAction>& action)
    {
        if (!action || !menu.isVisible())
            return;
        QActionEvent changed(QEvent::ActionChanged, action);
        QCoreApplication::sendEvent(&menu, &changed);
        // QMenu takes its full height after a change; a scrolling menu stays on its screen.
        if (const QScreen* screen = menu.screen()) {
            const int bottom = screen->availableGeometry().bottom();
            if (menu.geometry().bottom() > bottom)
                menu.resize(menu.width(), bottom - menu.y() + 1);
        }
    }

    QMenu& menu_;
    QAction* last_ = nullptr;
    bool relayout_ = true;
};

} // namespace

int ScrollingMenuStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                                  QStyleHintReturn* returned) const
{
    if (hint == QStyle::SH_Menu_Scrollable)
        return 1;
    return QProxyStyle::styleHint(hint, option, widget, returned);
}

QString menuText(const std::string& title)
{
    return QString::fromStdString(title).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

TrayMenu::TrayMenu(MenuBarController& controller, QObject* parent) : QObject(parent), controller_(controller)
{
    menu_.setObjectName("statusMenu");
    menu_.setTitle(QStringLiteral("Quillbarrow"));
    menu_.setToolTipsVisible(true);
    menu_.setStyle(&menuStyle_);
    connect(&menu_, &QMenu::aboutToShow, this, [this] {
        rebuild();
        opened();
    });
    connect(&menu_, &QMenu::aboutToHide, this, &TrayMenu::closed);

    liveTimer_.setInterval(liveRefresh);
    connect(&liveTimer_, &QTimer::timeout, this, &TrayMenu::refreshOpenMenu);

    const QIcon appIcon = icons::appIcon();
    for (int frame = 0; frame < pulseFrames; ++frame)
        pulseFrames_.push_back(faded(appIcon, pulseOpacity(static_cast<double>(frame) / pulseFrames)));
    pulseTimer_.setInterval(pulsePeriod / pulseFrames);
    connect(&pulseTimer_, &QTimer::timeout, this, &TrayMenu::nextPulseFrame);

    tray_.setObjectName("com.Quillbarrow.status-item");
    tray_.setIcon(pulseFrames_.front());
    tray_.setToolTip(QStringLiteral("Quillbarrow"));
    tray_.setContextMenu(&menu_);
    // A click opens the menu, as the right button does.
    connect(&tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && !menu_.isVisible())
            menu_.popup(QCursor::pos());
    });
    connect(&controller_, &MenuBarController::pulsingChanged, this, &TrayMenu::updatePulse);
    updatePulse(controller_.pulsing());
    rebuild();
    tray_.show();
}

TrayMenu::~TrayMenu()
{
    tray_.setContextMenu(nullptr);
}

void TrayMenu::rebuild()
{
    if (tracking_)
        return;
    refreshed_.reset();
    for (const Shown& shown : shown_)
        delete shown.submenu;
    menu_.clear();
    shown_.clear();
    items_ = buildMenu(controller_.inputs());
    for (std::size_t top = 0; top < items_.size(); ++top) {
        const MenuItem& item = items_[top];
        Shown shown;
        if (!item.submenu.empty()) {
            shown.submenu = new QMenu(menuText(item.submenuTitle), &menu_);
            shown.submenu->setToolTipsVisible(true);
            shown.submenu->setStyle(&menuStyle_);
            connect(shown.submenu, &QMenu::aboutToShow, this, [this, top] { showSubmenu(top); });
            for (std::size_t sub = 0; sub < item.submenu.size(); ++sub)
                shown.subactions.push_back(addItem(*shown.submenu, item.submenu[sub], top, sub));
        }
        shown.action = addItem(menu_, item, top, std::nullopt);
        if (shown.submenu != nullptr)
            shown.action->setMenu(shown.submenu);
        shown_.push_back(std::move(shown));
    }
}

QAction* TrayMenu::addItem(QMenu& menu, const MenuItem& item, std::size_t top, std::optional<std::size_t> sub)
{
    if (item.separator)
        return menu.addSeparator();
    QAction* action = menu.addAction(itemIcon(item.symbol), menuText(item.title));
    action->setEnabled(item.enabled);
    action->setToolTip(toolTip(item));
    action->setIconVisibleInMenu(!item.symbol.empty());
    if (item.action != MenuAction::none)
        connect(action, &QAction::triggered, this, [this, top, sub] { choose(top, sub); });
    return action;
}

void TrayMenu::choose(std::size_t top, std::optional<std::size_t> sub)
{
    // The item's value as the last refresh left it, not as it was at the rebuild.
    if (top >= items_.size())
        return;
    const MenuItem& item = sub ? items_[top].submenu.at(*sub) : items_[top];
    const MenuAction action = item.action;
    const MenuTarget target = item.target;
    controller_.choose(action, target);
}

void TrayMenu::opened()
{
    tracking_ = true;
    // The widest title that the menu has made room for while it is open.
    const QFontMetrics metrics = menu_.fontMetrics();
    titleWidth_ = 0;
    for (const MenuItem& item : items_)
        titleWidth_ = std::max(titleWidth_, metrics.horizontalAdvance(menuText(item.title)));
    liveTimer_.start();
    refreshOpenMenu();
}

void TrayMenu::closed()
{
    tracking_ = false;
    liveTimer_.stop();
}

void TrayMenu::refreshOpenMenu()
{
    if (!tracking_ || refreshed_)
        return;
    // Turns of the event loop: the model's refresh now, the widgets' in the next, their layout
    // after that, so that none holds the loop for long, even with a few hundred containers.
    refreshed_ = items_;
    qb::refreshOpenMenu(*refreshed_, controller_.inputs());
    QTimer::singleShot(0, this, &TrayMenu::showRefresh);
}

void TrayMenu::showRefresh()
{
    if (!refreshed_)
        return;
    std::vector<MenuItem> fresh = std::move(*refreshed_);
    refreshed_.reset();
    if (!tracking_)
        return; // closed meanwhile: the next opening rebuilds
    ChangeBatch batch(menu_);
    const QFontMetrics metrics = menu_.fontMetrics();
    bool wider = false;
    for (std::size_t top = 0; top < fresh.size(); ++top) {
        const MenuItem& before = items_[top];
        const MenuItem& now = fresh[top];
        Shown& shown = shown_[top];
        if (before.separator)
            continue;
        if (before.title != now.title) {
            const int width = metrics.horizontalAdvance(menuText(now.title));
            wider = wider || width > titleWidth_;
            titleWidth_ = std::max(titleWidth_, width);
        }
        update(*shown.action, before, now);
        // A closed submenu shows its items when it opens (showSubmenu).
        if (shown.submenu == nullptr || !shown.submenu->isVisible())
            continue;
        const ChangeBatch submenuBatch(*shown.submenu);
        for (std::size_t sub = 0; sub < now.submenu.size(); ++sub)
            if (!now.submenu[sub].separator)
                update(*shown.subactions[sub], before.submenu[sub], now.submenu[sub]);
    }
    if (!wider)
        batch.keepLayout();
    items_ = std::move(fresh);
}

void TrayMenu::showSubmenu(std::size_t top)
{
    if (top >= items_.size() || top >= shown_.size())
        return;
    const std::vector<MenuItem>& items = items_[top].submenu;
    const std::vector<QAction*>& actions = shown_[top].subactions;
    for (std::size_t sub = 0; sub < items.size() && sub < actions.size(); ++sub) {
        if (items[sub].separator)
            continue;
        actions[sub]->setText(menuText(items[sub].title));
        actions[sub]->setEnabled(items[sub].enabled);
        actions[sub]->setToolTip(toolTip(items[sub]));
    }
}

void TrayMenu::updatePulse(bool pulsing)
{
    if (pulsing == pulseTimer_.isActive())
        return;
    pulseFrame_ = 0;
    tray_.setIcon(pulseFrames_.front());
    if (pulsing)
        pulseTimer_.start();
    else
        pulseTimer_.stop();
}

void TrayMenu::nextPulseFrame()
{
    pulseFrame_ = (pulseFrame_ + 1) % pulseFrames_.size();
    tray_.setIcon(pulseFrames_[pulseFrame_]);
}

} // namespace qb
