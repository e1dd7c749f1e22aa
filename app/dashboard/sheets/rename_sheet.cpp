/*
 * Builds the form that both rename sheets share and runs the rename, while the two subclasses only
 * supply a RenameSubject. Edits and changes of working_ end in follow(), which alone sets the
 * enabled state of both buttons. A click on the rename button reaches rename(), which hands the
 * operation to runSheetOperation; the outcome comes back to finish(), which dismisses through the
 * model or shows the error. The enclosing Sheet is looked up in showEvent(), so sheet_ can be null
 * before that.
 */
#include "app/dashboard/sheets/rename_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <utility>

#include "app/dashboard/logic/dashboard_model.h"
#include "app/dashboard/sheets/sheet_operation.h"
#include "app/runtime/runtime_manager.h"
#include "app/views/blocks.h"
#include "app/views/controls.h"
#include "app/views/layouts.h"
#include "app/views/localized_text.h"
#include "app/views/sheet.h"
#include "app/views/style.h"
#include "app/views/surfaces.h"
#include "shared/characters.h"

namespace qb {
namespace {

// The sheet is 540 points wide.
constexpr int contentWidth = 540 - 2 * Sheet::padding;

QLabel* wrappedLabel(const QString& text, QWidget* parent)
{
    QLabel* label = plainLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

QString text(const std::string& value)
{
    return QString::fromStdString(value);
}

} // namespace

// Blankness is tested on the trimmed text, but the comparison uses the text as typed. With the
// current name "web", typing "web" or only spaces gives false, while "web " gives true, so that
// rename() can answer that case with the sameName message.
bool renameEnabled(std::string_view typed, std::string_view current, bool working)
{
    return !working && !characters::trimmed(typed).empty() && typed != current;
}

// The initialisers run in the order of the declarations in the class: subject_ must stay declared
// before rename_, whose title is read from it.
RenameSheet::RenameSheet(DashboardModel& model, RenameSubject subject, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , subject_(std::move(subject))
    , field_(new QLineEdit(this))
    , progress_(new QWidget(this))
    , error_(plainLabel(QString(), this))
    , cancel_(new QPushButton(uiText("Abbrechen"), this))
    , rename_(new QPushButton(uiText(subject_.action), this))
{
    setObjectName("renameSheet");
    // The sheet's padding is already taken off this width on both sides, so the layout adds no
    // margins of its own.
    setFixedWidth(contentWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);

    QLabel* title = plainLabel(uiText(subject_.title), this);
    title->setObjectName("renameTitle");
    QFont titleFont = style::headlineFont(font());
    titleFont.setBold(true);
    title->setFont(titleFont);
    layout->addWidget(title);

    QLabel* current = wrappedLabel(text(subject_.currentName), this);
    current->setObjectName("renameCurrentName");
    current->setFont(style::monospaceFont(font().pointSizeF()));
    if (subject_.currentNameSelectable)
        current->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    layout->addWidget(current);

    field_->setObjectName("renameName");
    field_->setPlaceholderText(uiText("Neuer Name"));
    field_->setAccessibleName(uiText("Neuer Name"));
    // The field is filled before textChanged is connected, so this does not reach follow(). The
    // call at the end of the constructor sets the buttons instead, and leaves the rename button
    // disabled because the text still equals the current name.
    field_->setText(text(subject_.currentName));
    layout->addWidget(field_);

    layout->addWidget(wrappedLabel(uiText(subject_.explanation), this));
    QLabel* note = wrappedLabel(uiText(subject_.note), this);
    note->setProperty("secondary", true);
    layout->addWidget(note);

    progress_->setObjectName("renameProgress");
    auto* progressRow = new QHBoxLayout(progress_);
    progressRow->setContentsMargins(0, 0, 0, 0);
    progressRow->setSpacing(8);
    progressRow->addWidget(new Spinner(Spinner::Size::small, progress_));
    if (!subject_.progress.empty())
        progressRow->addWidget(plainLabel(uiText(subject_.progress), progress_));
    progressRow->addStretch(1);
    // An explicit hide keeps the row hidden when the sheet is shown; setWorking() turns it on and
    // off.
    progress_->hide();
    layout->addWidget(progress_);

    error_->setObjectName("renameError");
    error_->setProperty("failure", true);
    error_->setWordWrap(true);
    error_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    error_->hide();
    layout->addWidget(error_);

    cancel_->setObjectName("renameCancel");
    rename_->setObjectName("renameAction");
    rename_->setProperty("prominent", true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* row = new ActionButtons(8, this);
    row->addWidget(cancel_);
    row->addWidget(rename_);
    buttons->addWidget(row);
    layout->addLayout(buttons);

    // The sheet lies over the window, outside the dashboard's frame: its buttons hover as the frame's.
    DashboardHoverButtonStyle::apply(this);
    connect(field_, &QLineEdit::textChanged, this, [this] { follow(); });
    // Cancelling does not touch the Sheet: it clears the model's field, and the sheet closes as a
    // result of that.
    connect(cancel_, &QPushButton::clicked, this, [this] { subject_.dismiss(model_); });
    connect(rename_, &QPushButton::clicked, this, [this] { rename(); });
    follow();
}

// Runs at each show but does its work once per Sheet. Because sheet_ is a QPointer, it becomes
// null if that Sheet is destroyed, and the next show looks for one again.
void RenameSheet::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (sheet_ != nullptr)
        return;
    sheet_ = Sheet::containing(this);
    if (sheet_ == nullptr)
        return;
    sheet_->setDefaultButton(rename_);
    sheet_->setCancelButton(cancel_);
    // Catches up on a setWorking() call that came before the first show, when there was no sheet
    // to tell.
    sheet_->setDismissable(!working_);
}

void RenameSheet::rename()
{
    // The button holds the last result of renameEnabled(), so a call while an operation runs stops
    // here and no second one starts.
    if (!rename_->isEnabled())
        return;
    // The name is read once, now; the field stays editable meanwhile.
    std::string name(characters::trimmed(field_->text().toStdString()));
    // Only trimming can make the names equal here, since the button is disabled for the exact
    // current name: "web " becomes "web" and is refused before anything is sent.
    if (name == subject_.currentName) {
        showError(uiText(subject_.sameName));
        return;
    }
    // Removes the message of an earlier attempt, which would otherwise stand beside the spinner.
    error_->clear();
    error_->hide();
    // Must come before the start. If the operation ended without suspending, finish() would
    // already have run, and a later setWorking(true) would leave the form locked.
    setWorking(true);
    // The operation captures copies and the runtime, not `this`, so it does not depend on the form
    // staying alive. The second callback may use `this` because runSheetOperation calls it only
    // while the owner exists.
    runSheetOperation(
        this, model_.runtime(),
        [rename = subject_.rename, runtime = &model_.runtime(), name = std::move(name)] {
            return rename(*runtime, name);
        },
        [this](const std::exception_ptr& failure) {
            // Returning false passes a failure on to the runtime's report. It also skips finish(),
            // so a late success does not clear the model's field after the sheet has closed.
            if (!sheetShows(this))
                return false; // closed meanwhile
            finish(failure);
            return true;
        });
}

void RenameSheet::finish(const std::exception_ptr& failure)
{
    if (!failure) {
        subject_.dismiss(model_);
        setWorking(false);
        return;
    }
    // The typed name stays in the field and the buttons come back, so the user can correct it and
    // try again.
    showError(failureText(failure));
    setWorking(false);
}

void RenameSheet::showError(const QString& message)
{
    error_->setText(message);
    error_->show();
}

// The one place that changes working_ after construction, so that spinner, dismissability and
// buttons change together.
void RenameSheet::setWorking(bool working)
{
    working_ = working;
    progress_->setVisible(working);
    if (sheet_ != nullptr)
        sheet_->setDismissable(!working);
    follow();
}

void RenameSheet::follow()
{
    cancel_->setEnabled(!working_);
    // working_ has to be part of this check because the field stays editable: an edit during the
    // operation would otherwise enable the button again.
    rename_->setEnabled(renameEnabled(field_->text().toStdString(), subject_.currentName, working_));
}

// The subject copies the name, and the rename lambda keeps its own copy of the id, so `network` is
// not needed after construction. No progress text is set, which leaves the spinner without a
// label.
NetworkRenameView::NetworkRenameView(DashboardModel& model, const DockerNetwork& network, QWidget* parent)
    : RenameSheet(
          model,
          {
              .title = "Netzwerk umbenennen",
              .currentName = network.Name,
              .explanation = "Docker erstellt das Netzwerk mit gleichem Treiber, Subnetz und denselben "
                             "Optionen neu. Die Netzwerk-ID ändert sich. Nur unbenutzte Netzwerke können "
                             "umbenannt werden, auch gestoppte Container dürfen nicht verbunden sein.",
              .note = "Compose-Dateien und externe Verweise anschließend anpassen. Währenddessen das "
                      "Netzwerk nicht über andere Apps oder das Terminal verändern.",
              .action = "Umbenennen",
              .sameName = "Ein Netzwerk mit diesem Namen existiert bereits.",
              .rename = [id = network.Id](RuntimeManager& runtime,
                                          std::string name) { return runtime.renameNetwork(id, std::move(name)); },
              .dismiss = [](DashboardModel& owner) { owner.setRenamingNetwork(std::nullopt); },
          },
          parent)
{
    setObjectName("networkRenameView");
}

// Unlike the network, the volume is addressed by its name, so the lambda keeps the old name as the
// source of the migration.
VolumeRenameView::VolumeRenameView(DashboardModel& model, const DockerVolume& volume, QWidget* parent)
    : RenameSheet(
          model,
          {
              .title = "Volume umbenennen",
              .currentName = volume.Name,
              .currentNameSelectable = true,
              .explanation = "Die Daten werden in ein neues Volume kopiert und geprüft. Erst danach wird das "
                             "alte Volume gelöscht. Dafür wird bei Bedarf debian:bookworm-slim heruntergeladen "
                             "und zusätzlicher Speicherplatz benötigt.",
              .note = "Nur für lokale Volumes ohne Container-Verknüpfungen. Auch gestoppte Container müssen "
                      "vorher entfernt werden; Stoppen allein genügt nicht. Compose-Dateien anschließend auf "
                      "den neuen Namen anpassen. Während der Migration das Volume nicht über Terminal oder "
                      "andere Apps verändern.",
              .progress = "Volume wird migriert …",
              .action = "Migrieren und umbenennen",
              .sameName = "Bitte einen anderen Volume-Namen eingeben.",
              .rename = [from = volume.Name](RuntimeManager& runtime,
                                             std::string name) { return runtime.migrateVolume(from, std::move(name)); },
              .dismiss = [](DashboardModel& owner) { owner.setRenamingVolume(std::nullopt); },
          },
          parent)
{
    setObjectName("volumeRenameView");
}

} // namespace qb
