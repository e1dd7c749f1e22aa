#include "app/shell/main_window.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QVBoxLayout>

#include "app/views/icons.h"
#include "app/views/style.h"
#include "shared/texts.h"

namespace qb {

namespace {

QString text(std::string_view german)
{
    return QString::fromStdString(localized(german));
}

} // namespace

MainWindow::MainWindow(RuntimeManager& runtime, AppLanguage* language, QWidget* parent)
    : QMainWindow(parent)
    , runtime_(runtime)
    , language_(language)
{
    setObjectName(identifier);
    setWindowTitle(QStringLiteral("Quillbarrow"));
    setWindowIcon(icons::appIcon());
    resize(initialSize);
    setMinimumSize(smallestSize);

    auto* content = new QWidget(this);
    content->setObjectName("content");
    auto* layout = new QVBoxLayout(content);
    layout->setAlignment(Qt::AlignCenter);
    layout->setSpacing(12);

    auto* icon = new QLabel(content);
    icon->setPixmap(icons::appIcon().pixmap(96, 96));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);

    auto* title = new QLabel(QStringLiteral("Quillbarrow"), content);
    title->setFont(style::headlineFont(font()));
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);

    state_ = new QLabel(content);
    state_->setObjectName("state");
    state_->setTextFormat(Qt::PlainText);
    state_->setAlignment(Qt::AlignCenter);
    state_->setAccessibleName(text("Status"));
    layout->addWidget(state_);
    setCentralWidget(content);

    connect(&runtime_, &RuntimeManager::changed, this, [this](RuntimeProperty property) {
        if (property == RuntimeProperty::state)
            showState();
        else if (property == RuntimeProperty::error)
            showError();
    });
    showState();
    showError();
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
    connect(notice, &QMessageBox::finished, this, [this] { language_->setRestartRequired(false); });
    restartNotice_ = notice;
    notice->open();
    notice->raise();
}

void MainWindow::bringForward()
{
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
    if (alert_) {
        alert_->raise();
        alert_->activateWindow();
    }
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    bool accept = true;
    emit closeRequested(accept);
    event->setAccepted(accept);
}

void MainWindow::showState()
{
    state_->setText(QString::fromStdString(localized(runtime_.state())));
}

// One alert at a time, opened without a nested event loop; its dismissal clears the error, so
// that the next one, even with the same text, shows again.
void MainWindow::showError()
{
    const auto& error = runtime_.error();
    if (!error || alert_)
        return;
    // The error's text comes from outside (the engine, the guest): plain text only.
    auto* alert = new QMessageBox(QMessageBox::Warning, text("Aktion fehlgeschlagen"),
                                  QString::fromStdString(localized(*error)), QMessageBox::Ok, this);
    alert->setObjectName("errorAlert");
    alert->setTextFormat(Qt::PlainText);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    connect(alert, &QMessageBox::finished, this, [this] { runtime_.setError(std::nullopt); });
    alert_ = alert;
    alert->open();
    alert->raise();
}

} // namespace qb
