#pragma once

// The app's window: the dashboard (ContentView, which also shows the runtime's errors in the alert
// "Aktion fehlgeschlagen") with its controls in the window's toolbar. Its menu bar offers the
// app's menu (the tray's, added by the app) and the language choice, whose change the notice
// "Sprache gespeichert" explains.
//
// Closing the window does not destroy it: `closeRequested` lets the app decide whether it hides
// (with a tray to come back from) or whether the close is a quit request.

#include <QMainWindow>
#include <QPointer>

#include "app/runtime/runtime_manager.h"
#include "app/shell/language.h"

class QMessageBox;

namespace qb {

class ContentView;
class Launcher;

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // The window's name, also the key of its saved geometry.
    static constexpr const char* identifier = "com.Quillbarrow.dashboard";
    static constexpr QSize initialSize{1200, 760};
    static constexpr QSize smallestSize{1050, 650};

    // Without a language model the window offers no language choice; without a launcher the
    // dashboard opens no terminal, port or folder.
    explicit MainWindow(RuntimeManager& runtime, AppLanguage* language = nullptr, Launcher* launcher = nullptr,
                        QWidget* parent = nullptr);

    // Shows the window un-minimised and in front, with its open alert above it.
    void bringForward();

    ContentView* dashboard() const { return dashboard_; }

signals:
    // The user closes the window; `accept` hides it, otherwise it stays.
    void closeRequested(bool& accept);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void addLanguageMenu();
    void showRestartNotice();

    AppLanguage* language_;
    ContentView* dashboard_ = nullptr;
    QPointer<QMessageBox> restartNotice_;
};

} // namespace qb
