#pragma once

// The app's menu as widgets: one QMenu that the tray icon opens and the window's menu bar offers
// too, built from app/shell/menu_model.h each time it is about to open and refreshed in place every
// 0.3 s while it stays open. The tray icon pulses while the controller says so. A choice goes to
// the MenuBarController.
//
// Titles are shown as plain text: every "&" is doubled, so that none becomes a mnemonic.

#include <vector>

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <QTimer>

#include "app/shell/menu_bar_controller.h"
#include "app/shell/menu_model.h"

namespace qb {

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
    // One refresh of the open menu in place.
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
    void updatePulse(bool pulsing);
    void nextPulseFrame();

    MenuBarController& controller_;
    QMenu menu_;
    QSystemTrayIcon tray_;
    QTimer liveTimer_;
    QTimer pulseTimer_;
    bool tracking_ = false;
    std::vector<MenuItem> items_; // what the menu shows, item by item
    std::vector<Shown> shown_;    // its widgets, parallel to items_
    std::vector<QIcon> pulseFrames_;
    std::size_t pulseFrame_ = 0;
};

// A title for a menu: every "&" doubled.
QString menuText(const std::string& title);

} // namespace qb
