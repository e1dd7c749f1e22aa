#pragma once

// The app's window. For now it is a small stand-in for the dashboard, which replaces its content:
// the VM's status line, and the runtime's error in the alert "Aktion fehlgeschlagen", cleared
// when the alert is dismissed. Its menu bar offers the app's menu (the tray's, added by the app)
// and the language choice, whose change the notice "Sprache gespeichert" explains.
//
// Closing the window does not destroy it: `closeRequested` lets the app decide whether it hides
// (with a tray to come back from) or whether the close is a quit request.

#include <QMainWindow>
#include <QPointer>

#include "app/runtime/runtime_manager.h"
#include "app/shell/language.h"

class QLabel;
class QMessageBox;

namespace qb {

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // The window's name, also the key of its saved geometry.
    static constexpr const char* identifier = "com.Quillbarrow.dashboard";
    static constexpr QSize initialSize{1200, 760};
    static constexpr QSize smallestSize{1050, 650};

    // Without a language model the window offers no language choice.
    explicit MainWindow(RuntimeManager& runtime, AppLanguage* language = nullptr, QWidget* parent = nullptr);

    // Shows the window un-minimised and in front, with its open alert above it.
    void bringForward();

signals:
    // The user closes the window; `accept` hides it, otherwise it stays.
    void closeRequested(bool& accept);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void showState();
    void showError();
    void addLanguageMenu();
    void showRestartNotice();

    RuntimeManager& runtime_;
    AppLanguage* language_;
    QLabel* state_ = nullptr;
    QPointer<QMessageBox> alert_;
    QPointer<QMessageBox> restartNotice_;
};

} // namespace qb
