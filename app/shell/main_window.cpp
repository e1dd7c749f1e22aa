/*
 * Builds the main window around the dashboard, puts the dashboard's own controls in a fixed
 * toolbar and, when a language model is given, adds the language menu. The menu keeps no selection
 * of its own: a choice goes to the language model, whose change signal then sets the check marks
 * and opens or closes the restart notice. A close is passed out as a question by signal, and the
 * window follows the answer.
 */
#include "app/shell/main_window.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QMenuBar>
#include <QMessageBox>
#include <QToolBar>

#include "app/dashboard/content_view.h"
#include "app/runtime/bundled_image_installer.h"
#include "app/views/icons.h"
#include "platform/paths.h"
#include "shared/texts.h"

namespace qb {

namespace {

QString text(std::string_view german)
{
    return QString::fromStdString(localized(german));
}

} // namespace

MainWindow::MainWindow(RuntimeManager& runtime, AppLanguage* language, Launcher* launcher, QWidget* parent)
    : QMainWindow(parent)
    , language_(language)
{
    setObjectName(identifier);
    setWindowTitle(QStringLiteral("Quillbarrow"));
    setWindowIcon(icons::appIcon());
    resize(initialSize);
    setMinimumSize(smallestSize);

    std::optional<std::string> version;
    if (const auto current = BundledImageInstaller::AppVersion::current(paths::resourcesFolder()))
        version = current->version;
    // Created before the toolbar, which takes its widgets from the dashboard. The version is empty
    // when the resources folder yields none.
    dashboard_ = new ContentView(runtime, std::move(version), launcher, this);
    setCentralWidget(dashboard_);

    auto* toolbar = addToolBar(QStringLiteral("Quillbarrow"));
    toolbar->setObjectName("toolbar");
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    // Without this, Qt's context menu for the window would offer to hide the toolbar.
    toolbar->toggleViewAction()->setVisible(false);
    // The toolbar shows its widgets through their actions: a widget that was hidden when it came
    // in has an action that hides it.
    toolbar->addWidget(dashboard_->toolbarControls())->setVisible(true);

    if (language_ != nullptr)
        addLanguageMenu();
}

// The three choices, the one in force checked. A change takes effect at the next start.
void MainWindow::addLanguageMenu()
{
    QMenu* menu = menuBar()->addMenu(text("Sprache"));
    menu->setObjectName("languageMenu");
    auto* choices = new QActionGroup(menu);
    const std::pair<std::string_view, QString> entries[] = {
        {AppLanguage::system, text("Systemsprache verwenden")},
        {AppLanguage::german, QStringLiteral("Deutsch")},
        {AppLanguage::english, QStringLiteral("English")},
    };
    for (const auto& [selection, title] : entries) {
        QAction* choice = menu->addAction(title);
        choice->setCheckable(true);
        choice->setData(QString::fromUtf8(selection.data(), static_cast<qsizetype>(selection.size())));
        choices->addAction(choice);
        // setChecked() does not emit triggered, so refreshing the marks below cannot apply a
        // language again.
        connect(choice, &QAction::triggered, this, [this, selection] { language_->apply(selection); });
    }
    const auto showSelection = [this, choices] {
        for (QAction* choice : choices->actions())
            choice->setChecked(choice->data().toString().toStdString() == language_->selection());
        if (language_->restartRequired())
            showRestartNotice();
        else if (restartNotice_)
            restartNotice_->close();
    };
    connect(language_, &AppLanguage::changed, this, showSelection);
    showSelection();
}

void MainWindow::showRestartNotice()
{
    if (restartNotice_)
        return;
    auto* notice = new QMessageBox(QMessageBox::Information, text("Sprache gespeichert"),
                                   text("Die neue Sprache wird beim nächsten App-Start verwendet. Bitte die App "
                                        "beenden und erneut öffnen. Dabei wird auch die VM gestoppt und wieder "
                                        "gestartet."),
                                   QMessageBox::Ok, this);
    notice->setObjectName("restartNotice");
    notice->setAttribute(Qt::WA_DeleteOnClose);
    notice->setWindowModality(Qt::WindowModal);
    // Cleared on dismissal; otherwise the next change signal would find it still set and open the
    // notice again.
    connect(notice, &QMessageBox::finished, this, [this] { language_->setRestartRequired(false); });
    restartNotice_ = notice;
    notice->open();
    notice->raise();
}

void MainWindow::bringForward()
{
    // Clears only the minimised bit, so a maximised window comes back maximised.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
    if (QMessageBox* alert = dashboard_->errorAlert()) {
        alert->raise();
        alert->activateWindow();
    }
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Stays true when nothing is connected, so the window then closes. The receiver must be
    // connected directly: it writes through the reference before emit returns, and a queued one
    // would answer too late.
    bool accept = true;
    emit closeRequested(accept);
    event->setAccepted(accept);
}

} // namespace qb
