/*
 * Opens a folder chooser that does not block, at most one per parent, and hands the chosen path to
 * the callback; a cancelled chooser calls nothing.
 */
#include "app/dashboard/backup_folder_dialog.h"

#include <QFileDialog>

#include "app/views/localized_text.h"

namespace qb {

void chooseBackupFolder(QWidget* parent, std::function<void(const std::string& path)> chosen)
{
    const QString name = QStringLiteral("backupFolderDialog");
    // While a chooser is open, a further request only raises it, and that request's own callback
    // is dropped.
    if (auto* open = parent->findChild<QFileDialog*>(name, Qt::FindDirectChildrenOnly)) {
        open->raise();
        return;
    }
    auto* dialog = new QFileDialog(parent, uiText("Backup-Ordner wählen …"));
    dialog->setObjectName(name);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    QObject::connect(dialog, &QFileDialog::fileSelected, parent, [chosen = std::move(chosen)](const QString& folder) {
        if (!folder.isEmpty())
            chosen(folder.toStdString());
    });
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog] {
        // Until the event loop carries out the deletion, the closed dialog is still a child of
        // `parent`; without its name the lookup above passes it over.
        dialog->setObjectName({}); // a new request opens a new chooser
        dialog->deleteLater();
    });
    dialog->open();
}

} // namespace qb
