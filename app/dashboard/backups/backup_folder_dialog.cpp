/*
 * Opens the chooser for a backup folder without blocking and builds the button that clears a
 * folder. The object name marks the chooser that is open under a parent: it is set on creation,
 * looked up by the next request and taken away when the dialog finishes.
 */
#include "app/dashboard/backups/backup_folder_dialog.h"

#include <QFileDialog>
#include <QPushButton>

#include "app/views/blocks.h"
#include "app/views/localized_text.h"
#include "app/views/sheet.h"

namespace qb {

void chooseBackupFolder(QWidget* parent, std::function<void(const std::string& path)> chosen)
{
    const QString name = QStringLiteral("backupFolderDialog");
    // `parent` must not be null. Only its direct children count, so a chooser opened by a nested
    // view is not taken for this one.
    if (auto* open = parent->findChild<QFileDialog*>(name, Qt::FindDirectChildrenOnly)) {
        open->raise();
        return;
    }
    auto* dialog = new QFileDialog(parent, uiText("Backup-Ordner wählen …"));
    dialog->setObjectName(name);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog] {
        // deleteLater() acts only back in the event loop. Until then a request would find the
        // finished dialog by its name and merely raise it.
        dialog->setObjectName({}); // a new request opens a new chooser
        dialog->deleteLater();
    });
    // The dialog is the page's child: it goes with the page, and so does the answer.
    openFileDialog(dialog, [chosen = std::move(chosen)](const std::optional<std::string>& path) {
        // A cancelled dialog gives no path. An empty one is dropped too, so `chosen` can rely on
        // some text.
        if (path && !path->empty())
            chosen(*path);
    });
}

QPushButton* clearFolderButton(QWidget* parent)
{
    auto* button = new QPushButton(dashboardTrashIcon(), uiText("Pfad löschen"), parent);
    button->setObjectName(QStringLiteral("clearFolder"));
    button->setProperty("destructive", true);
    button->setToolTip(
        uiText("Entfernt nur den Zielpfad und deaktiviert den Zeitplan. Vorhandene Backups bleiben erhalten."));
    return button;
}

} // namespace qb
