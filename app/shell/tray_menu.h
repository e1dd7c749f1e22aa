#pragma once

// The app's menu as widgets: one QMenu that the tray icon opens and the window's menu bar offers
// too, built from app/shell/menu_model.h each time it is about to open and refreshed in place every
// 0.3 s while it stays open. The tray icon pulses while the controller says so. A choice goes to
// the MenuBarController.
//
// Titles are shown as plain text: every "&" is doubled, so that none becomes a mnemonic.

#include <optional>
#include <vector>

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QProxyStyle>
#include <QSystemTrayIcon>
#include <QTimer>

#include "app/shell/menu_bar_controller.h"
#include "app/shell/menu_model.h"

namespace qb {

// The delete item's symbol, in red; its confirmation shows it too.
QIcon deleteIcon();

// A long menu scrolls, as the menu bar's do on other desktops, instead of spreading into columns
// across the screen.
class ScrollingMenuStyle final : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returned = nullptr) const override;
};

class TrayMenu : public QObject {
    Q_OBJECT

public:
    explicit TrayMenu(MenuBarController& controller, QObject* parent = nullptr);
    ~TrayMenu() override;
    TrayMenu(const TrayMenu&) = delete;
    TrayMenu& operator=(const TrayMenu&) = delete;

    // The one menu, for the window's menu bar as well.
    QMenu& menu() { return menu_; }
    QSystemTrayIcon& trayIcon() { return tray_; }

    // The menu is open and follows the state.
    bool tracking() const { return tracking_; }

    // The full rebuild before the menu opens; ignored while it is open.
    void rebuild();
    // One refresh of the open menu in place: the items now, their widgets on the next turn of
    // the event loop.
    void refreshOpenMenu();

private:
    struct Shown {
        QAction* action = nullptr;
        QMenu* submenu = nullptr;
        std::vector<QAction*> subactions; // parallel to the item's submenu, separators included
    };

    void opened();
    void closed();
    QAction* addItem(QMenu& menu, const MenuItem& item, std::size_t top, std::optional<std::size_t> sub);
    void choose(std::size_t top, std::optional<std::size_t> sub);
    void showRefresh();
    void showSubmenu(std::size_t top);
    void updatePulse(bool pulsing);
    void nextPulseFrame();

    MenuBarController& controller_;
    ScrollingMenuStyle menuStyle_;
    QMenu menu_;
    QSystemTrayIcon tray_;
    QTimer liveTimer_;
    QTimer pulseTimer_;
    bool tracking_ = false;
    int titleWidth_ = 0;
    std::vector<MenuItem> items_;                    // what the menu shows, item by item
    std::vector<Shown> shown_;                       // its widgets, parallel to items_
    std::optional<std::vector<MenuItem>> refreshed_; // refreshed items that the widgets show next
    std::vector<QIcon> pulseFrames_;
    std::size_t pulseFrame_ = 0;
};

// A title for a menu: every "&" doubled.
QString menuText(const std::string& title);

} // namespace qb
