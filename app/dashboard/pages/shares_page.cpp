/*
 * Builds the page's widgets once and from then on copies the runtime's state into them. The path
 * inward is follow(): it sets the two switches, the hint and the add button, rebuilds the cards
 * when the list of share ids differs from the rows, and then refreshes each row in place. The path
 * outward starts at a `clicked` signal or the folder dialog and ends in the runtime, whose change
 * signal leads back to follow(). The edit handlers for a row therefore touch no widget themselves.
 * Rows are tied to shares by id, so a handler looks its share up again when it runs.
 */
#include "app/dashboard/pages/shares_page.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "app/dashboard/logic/dashboard_model.h"
#include "app/launch/launcher.h"
#include "app/runtime/runtime_manager.h"
#include "app/views/blocks.h"
#include "app/views/controls.h"
#include "app/views/icons.h"
#include "app/views/layouts.h"
#include "app/views/localized_text.h"
#include "app/views/style.h"
#include "app/views/surfaces.h"
#include "platform/files.h"

namespace qb {
namespace {

// Hands back the same label, so that it can wrap the call that creates the label.
QLabel* selectable(QLabel* label)
{
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

// A switch with its title on the left, the switch named by it for assistive tools.
Switch* addSwitchRow(Card* card, const QString& title, const char* name)
{
    auto* toggle = new Switch(card);
    toggle->setObjectName(QString::fromLatin1(name));
    card->addWidget(titledSwitch(toggle, title, SwitchSide::trailing));
    return toggle;
}

// A card whose wrapped lines get the height they need at the width they get: a card's own
// policy caps its height at its natural size, which is too little for text wrapped narrower.
Card* growingCard(QWidget* parent)
{
    auto* card = new Card(QString(), Card::Metrics{.padding = 12, .lineSpacing = 6}, parent);
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return card;
}

void setShown(QCheckBox* box, bool checked)
{
    if (box->isChecked() != checked)
        box->setChecked(checked); // no user edit: only `clicked` writes a setting
}

} // namespace

// The widgets of one share's card. The pointers own nothing: Qt deletes the widgets with the card,
// and the Row itself may be gone before that, because the card is deleted with deleteLater().
struct SharesPage::Row {
    Uuid id;
    Card* card = nullptr; // a child of the page, deleted later when the rows change
    QLabel* path = nullptr;
    QLabel* vmPath = nullptr;
    QLabel* missing = nullptr;
    QLabel* automatic = nullptr;
    QCheckBox* readOnly = nullptr;
    QToolButton* open = nullptr;
    QToolButton* remove = nullptr;
};

SharesPage::SharesPage(DashboardModel& model, QWidget* parent)
    : QWidget(parent)
    , runtime_(model.runtime())
    , launcher_(model.launcher())
{
    // The section column scrolls the page when it is taller.
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(20, 16, 20, 16);
    page->setSpacing(12);

    Card* header = growingCard(this);
    header->addWidget(captionLabel(
        uiText("Freigegebene Mac-Ordner verwenden freie Pfade im VM-Verzeichnisbaum. Konfliktpfade liegen unter "
               "/macos. Der tatsächliche VM-Pfad wird nach dem Start angezeigt. Änderungen an bestehenden Freigaben "
               "bitte bei gestoppter VM vornehmen."),
        header));
    usersSwitch_ = addSwitchRow(header, uiText("/Users automatisch freigeben"), "shareUsers");
    volumesSwitch_ = addSwitchRow(header, uiText("/Volumes automatisch freigeben"), "shareVolumes");
    header->addWidget(captionLabel(
        uiText("Die Automatik gilt getrennt für /Users und /Volumes. Im jeweils deaktivierten Bereich sind nur "
               "manuelle Freigaben erlaubt. Automatisch hinzugefügte Freigaben dieses Bereichs werden beim "
               "Deaktivieren entfernt. Zum Umschalten die VM stoppen. Vorhandene Freigaben aus älteren Versionen "
               "bleiben als manuelle Freigaben erhalten.") +
            QLatin1Char(' ') +
            uiText("Freie Pfade werden direkt im VM-Root eingebunden. Bei Konflikten mit Linux-Systemordnern oder "
                   "vorhandenen VM-Pfaden wird /macos vorangestellt, zum Beispiel /macos/var."),
        header));
    imageHint_ = captionLabel(uiText("Für automatische Mac-Bind-Mounts aus allen Docker-Tools bitte unter Runtime das "
                                     "Basisimage aktualisieren."),
                              header);
    imageHint_->setObjectName(QStringLiteral("imageHint"));
    header->addWidget(imageHint_);
    addFolder_ = new QPushButton(icons::symbol("folder.badge.plus"), uiText("Mac-Ordner hinzufügen …"), header);
    addFolder_->setObjectName(QStringLiteral("addShare"));
    auto* addRow = new QHBoxLayout;
    addRow->addWidget(addFolder_);
    addRow->addStretch();
    header->body()->addLayout(addRow);
    page->addWidget(header);

    // The rows have a layout of their own between the header and the stretch, so cards appended to
    // it later stay above the empty space at the bottom.
    rowsLayout_ = new QVBoxLayout;
    rowsLayout_->setSpacing(12);
    page->addLayout(rowsLayout_);
    page->addStretch();

    // Bound to `clicked` and not to `toggled`: follow() sets the switch from code, and that must
    // not come back here as a user's edit.
    connect(usersSwitch_, &Switch::clicked, this, [this](bool on) {
        runtime_.setAutomaticSharing(on, "/Users");
        follow(); // a refused switch shows the settings' value again
    });
    connect(volumesSwitch_, &Switch::clicked, this, [this](bool on) {
        runtime_.setAutomaticSharing(on, "/Volumes");
        follow();
    });
    connect(addFolder_, &QPushButton::clicked, this, &SharesPage::chooseFolder);
    // These are the properties that follow() and updateRow() read. A value newly shown on the page
    // needs its property in this list, or the page keeps the old value until it is shown again.
    connect(&runtime_, &RuntimeManager::changed, this, [this](RuntimeProperty property) {
        switch (property) {
        case RuntimeProperty::settings:
        case RuntimeProperty::shareMounts:
        case RuntimeProperty::running:
        case RuntimeProperty::busy:
        case RuntimeProperty::engineMaintenance:
        case RuntimeProperty::automaticMacBindsAvailable:
            follow();
            break;
        default:
            break;
        }
    });
    follow();
}

SharesPage::~SharesPage() = default;

void SharesPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    follow(); // "Ordner fehlt" is checked anew whenever the page is shown
}

// Brings the whole page in line with the runtime. It can be called at any time and as often as
// wanted, since it compares or overwrites values and writes no setting.
void SharesPage::follow()
{
    const RuntimeSettings& settings = runtime_.settings();
    const bool running = runtime_.running();
    // The automatic areas are also locked during engine maintenance, while adding a folder waits
    // only for `busy`, and a row's controls for `running` and `busy`.
    const bool switchesLocked = running || runtime_.busy() || runtime_.engineMaintenance();
    for (auto [toggle, on] : {std::pair{usersSwitch_, settings.automaticallyShareUsersPaths()},
                              std::pair{volumesSwitch_, settings.automaticallyShareVolumesPaths()}}) {
        if (toggle->isChecked() != on)
            toggle->setChecked(on);
        toggle->setEnabled(!switchesLocked);
    }
    imageHint_->setVisible(running && !runtime_.automaticMacBindsAvailable());
    addFolder_->setEnabled(!runtime_.busy());

    const auto& shares = settings.shares;
    // Compares the ids pairwise and in order: shares {A, B} against rows {A, B} keep their cards
    // even if a read-only flag changed, while {B, A} or {A} rebuild them. Keeping the cards
    // preserves keyboard focus and text selection across ordinary updates.
    const bool sameRows = std::ranges::equal(
        rows_, shares, [](const std::unique_ptr<Row>& row, const HostShare& share) { return row->id == share.id; });
    if (!sameRows)
        rebuildRows();
    for (auto& row : rows_)
        updateRow(*row);
}

// Replaces all cards, in the order of the settings. The new ones have no path or state yet:
// follow() calls updateRow() on each right afterwards.
void SharesPage::rebuildRows()
{
    // Later: the click that changed the list may still be running in one of these rows' buttons.
    for (const auto& old : rows_) {
        // Hidden and taken out of the layout at once, because the deletion happens later in the
        // event loop and the old cards would otherwise stand beside the new ones until then.
        old->card->hide();
        rowsLayout_->removeWidget(old->card);
        old->card->deleteLater();
    }
    // Frees the Row records only. The widgets they point to live on until their deferred deletion.
    rows_.clear();
    for (const HostShare& share : runtime_.settings().shares) {
        auto row = std::make_unique<Row>();
        row->id = share.id;
        Card* card = growingCard(this);
        card->setObjectName(QStringLiteral("share"));
        row->card = card;
        row->path = selectable(plainLabel({}, card));
        row->path->setObjectName(QStringLiteral("sharePath"));
        row->path->setWordWrap(true);
        card->addWidget(row->path);
        row->vmPath = selectable(captionLabel({}, card));
        row->vmPath->setObjectName(QStringLiteral("shareVMPath"));
        card->addWidget(row->vmPath);
        row->missing = captionLabel(uiText("Ordner fehlt"), card, CaptionTone::warning);
        row->missing->setObjectName(QStringLiteral("shareMissing"));
        card->addWidget(row->missing);
        row->automatic = captionLabel(uiText("Automatisch hinzugefügt"), card);
        row->automatic->setObjectName(QStringLiteral("shareAutomatic"));
        card->addWidget(row->automatic);

        auto* controls = new QWidget(card);
        auto* line = new QHBoxLayout(controls);
        line->setContentsMargins(0, 0, 0, 0);
        row->readOnly = new QCheckBox(uiText("Nur lesen"), controls);
        row->readOnly->setObjectName(QStringLiteral("shareReadOnly"));
        line->addWidget(row->readOnly);
        line->addStretch();
        auto* buttons = new ActionButtons(8, controls);
        row->open = new QToolButton(buttons);
        row->open->setObjectName(QStringLiteral("shareOpen"));
        row->open->setIcon(icons::symbol("folder"));
        row->open->setToolTip(uiText("Im Finder öffnen"));
        row->open->setAccessibleName(uiText("Im Finder öffnen"));
        buttons->addWidget(row->open);
        row->remove = new QToolButton(buttons);
        row->remove->setObjectName(QStringLiteral("shareRemove"));
        row->remove->setIcon(dashboardTrashIcon());
        row->remove->setToolTip(uiText("Entfernen"));
        row->remove->setAccessibleName(uiText("Entfernen"));
        buttons->addWidget(row->remove);
        line->addWidget(buttons);
        card->addWidget(controls);

        // Each acts on its share by identity: a row rebuilt meanwhile cannot hit another share.
        const Uuid id = share.id;
        connect(row->readOnly, &QCheckBox::clicked, this, [this, id](bool on) { setReadOnly(id, on); });
        connect(row->remove, &QToolButton::clicked, this, [this, id] { removeShare(id); });
        // Without a launcher the button stays visible but disabled; updateRow() does not touch
        // this state again.
        row->open->setEnabled(launcher_ != nullptr);
        connect(row->open, &QToolButton::clicked, this, [this, path = share.path] {
            // The coroutine is a lambda without captures that gets its values as parameters.
            // Parameters are kept in the coroutine's own frame, whereas captures would sit in the
            // temporary lambda, which is gone once the first suspension returns here. The launcher
            // is passed by reference and has to outlive the opening.
            if (launcher_ != nullptr)
                [](Launcher& launcher, std::string folder) -> QCoro::Task<> {
                    co_await launcher.openFolder(std::move(folder));
                }(*launcher_, path);
        });
        rowsLayout_->addWidget(card);
        card->show(); // a widget added to a page on screen is not shown by itself
        rows_.push_back(std::move(row));
    }
}

// Refreshes one card from the share with the row's id. If the settings no longer hold that id, the
// card is left as it is.
void SharesPage::updateRow(Row& row)
{
    const auto& shares = runtime_.settings().shares;
    const auto share = std::ranges::find(shares, row.id, &HostShare::id);
    if (share == shares.end())
        return;
    const bool running = runtime_.running();
    const bool busy = runtime_.busy();
    const QString path = QString::fromStdString(share->path);
    if (row.path->text() != path)
        row.path->setText(path);
    const auto& mounts = runtime_.shareMounts();
    // The mounts are keyed by the host path, not by the share's id. With "/var" mapped to
    // "/macos/var" the label reads "VM-Pfad: /macos/var"; without an entry it is hidden and its
    // old text does not matter.
    const auto mount = mounts.find(share->path);
    if (mount != mounts.end())
        row.vmPath->setText(uiText("VM-Pfad: ") + QString::fromStdString(mount->second));
    row.vmPath->setVisible(mount != mounts.end());
    // Asks the file system on each update, as a folder can vanish without any runtime signal.
    row.missing->setVisible(!files::isFolder(share->path));
    // An unset flag counts as a manual share.
    row.automatic->setVisible(share->automatic.value_or(false));
    setShown(row.readOnly, share->readOnly);
    row.readOnly->setEnabled(!running && !busy);
    row.remove->setEnabled(!running && !busy);
}

void SharesPage::chooseFolder()
{
    // One dialog at a time: a second click brings the open one to the front.
    if (folderDialog_) {
        folderDialog_->raise();
        return;
    }
    // Opened, not run: the window goes on while the user chooses.
    folderDialog_ = new QFileDialog(this, uiText("Mac-Ordner hinzufügen …"));
    folderDialog_->setObjectName(QStringLiteral("shareFolderDialog"));
    folderDialog_->setFileMode(QFileDialog::Directory);
    folderDialog_->setOption(QFileDialog::ShowDirsOnly);
    // Emitted when a folder is accepted, while `finished` below comes after a cancel as well, so
    // the cleanup belongs there.
    connect(folderDialog_, &QFileDialog::fileSelected, this,
            [this](const QString& folder) { runtime_.addShare(folder.toStdString()); });
    connect(folderDialog_, &QFileDialog::finished, this, [this] {
        // The dialog is still emitting this signal, so it cannot be deleted on the spot. Clearing
        // the pointer now lets the next click open a new dialog even before the old one is
        // deleted.
        folderDialog_->deleteLater();
        folderDialog_ = nullptr;
    });
    folderDialog_->open();
}

void SharesPage::setReadOnly(const Uuid& share, bool readOnly)
{
    // A copy, changed and then handed back whole. If the share has vanished since the card was
    // built, nothing is written or applied.
    auto settings = runtime_.settings();
    const auto found = std::ranges::find(settings.shares, share, &HostShare::id);
    if (found == settings.shares.end())
        return;
    found->readOnly = readOnly;
    runtime_.setSettings(std::move(settings));
    applyShares();
}

void SharesPage::removeShare(const Uuid& share)
{
    auto settings = runtime_.settings();
    // Matches by id, so a click on an outdated card removes its own share or none. The card itself
    // goes when follow() sees the shorter list.
    std::erase_if(settings.shares, [&](const HostShare& candidate) { return candidate.id == share; });
    runtime_.setSettings(std::move(settings));
    applyShares();
}

void SharesPage::applyShares()
{
    // The operation captures the runtime and not the page, because the page may be closed while
    // the shares are still being applied.
    RuntimeManager& runtime = runtime_;
    runtime.trackOperation([&runtime] { return runtime.applyShares(); });
}

} // namespace qb
