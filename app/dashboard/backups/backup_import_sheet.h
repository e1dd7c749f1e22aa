#pragma once

// The sheet that imports one container or volume backup under a new name: the name field, what
// the import does, "Abbrechen" and "Importieren". It decides nothing: its owner fills it, hears
// the edited name and the confirmation, and says whether an import may start.

#include <QString>

#include "app/views/sheet.h"

class QLineEdit;
class QPushButton;

namespace qb {

class BackupImportSheet : public Sheet {
    Q_OBJECT

public:
    // Over `window`, for a container or a volume, proposing `name`. It deletes itself once closed.
    BackupImportSheet(QWidget* window, bool container, const QString& name);

    // Whether the controller may start a run now; "Importieren" also needs a name.
    void setImportAllowed(bool allowed);

    QLineEdit* nameField() const { return name_; }
    QPushButton* importButton() const { return import_; }

signals:
    void nameEdited(const QString& name);
    // "Importieren" was clicked; the sheet stays open until its owner closes it.
    void importConfirmed();

private:
    void updateButton();

    QLineEdit* name_;
    QPushButton* import_;
    bool allowed_ = true;
};

} // namespace qb
