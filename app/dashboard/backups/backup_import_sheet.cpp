/*
 * Builds the form that asks for the name of an imported container or volume; `container` only
 * selects the wording. Edits leave as nameEdited and the confirmation as importConfirmed, while
 * the import itself is left to the receiver. updateButton() joins the owner's permission with the
 * state of the name field and runs when either changes.
 */
#include "app/dashboard/backups/backup_import_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/views/layouts.h"
#include "app/views/localized_text.h"
#include "app/views/style.h"
#include "app/views/surfaces.h"

namespace qb {

// The proposed name is in the field before textChanged is connected, so it sends no nameEdited:
// the owner must already hold it.
BackupImportSheet::BackupImportSheet(QWidget* window, bool container, const QString& name)
    : Sheet(window)
    , name_(new QLineEdit(name))
    , import_(new QPushButton(uiText("Importieren")))
{
    setObjectName(QStringLiteral("importSheet"));
    auto* content = new QWidget;
    content->setFixedWidth(440);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);

    QLabel* title = plainLabel(container ? uiText("Container importieren") : uiText("Volume importieren"), content);
    title->setObjectName(QStringLiteral("importTitle"));
    title->setFont(style::headlineFont(title->font()));
    layout->addWidget(title);

    const QString fieldTitle = container ? uiText("Neuer Containername") : uiText("Neuer Volume-Name");
    name_->setParent(content);
    name_->setObjectName(QStringLiteral("importName"));
    name_->setPlaceholderText(fieldTitle);
    name_->setAccessibleName(fieldTitle);
    layout->addWidget(name_);

    QLabel* note = captionLabel(
        container
            ? uiText("Legt einen neuen Container an. Importiere fehlende Volumes zuerst mit ihrem ursprünglichen "
                     "Namen. Verwende nur vertrauenswürdige Sicherungen.")
            : uiText("Bestehende Volumes werden nicht überschrieben. Nur vertrauenswürdige TAR-Archive importieren."),
        content);
    note->setObjectName(QStringLiteral("importNote"));
    note->setWordWrap(true);
    layout->addWidget(note);

    auto* cancel = new QPushButton(uiText("Abbrechen"));
    cancel->setObjectName(QStringLiteral("importCancel"));
    import_->setObjectName(QStringLiteral("importConfirm"));
    import_->setProperty("prominent", true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* row = new ActionButtons(8, content);
    row->addWidget(cancel);
    row->addWidget(import_);
    buttons->addWidget(row);
    layout->addLayout(buttons);
    setContent(content);
    setCancelButton(cancel);
    setDefaultButton(import_);

    // The text goes out as typed, with any blanks around it; the receiver has to trim it.
    connect(name_, &QLineEdit::textChanged, this, [this](const QString& text) {
        updateButton();
        emit nameEdited(text);
    });
    connect(cancel, &QPushButton::clicked, this, &Sheet::close);
    connect(import_, &QPushButton::clicked, this, &BackupImportSheet::importConfirmed);
    // The deletion waits for the event loop, so other receivers of `closed` can still compare or
    // use the pointer to the sheet.
    connect(this, &Sheet::closed, this, &QObject::deleteLater);
    // A button starts enabled, so an empty proposal has to disable it here.
    updateButton();
}

// The value is kept because later edits need it too: typing a name while a run is on must not
// enable the button.
void BackupImportSheet::setImportAllowed(bool allowed)
{
    allowed_ = allowed;
    updateButton();
}

void BackupImportSheet::updateButton()
{
    // Trimmed for the test only: " db " enables the button, three blanks do not, and the field
    // keeps its text.
    import_->setEnabled(allowed_ && !name_->text().trimmed().isEmpty());
}

} // namespace qb
