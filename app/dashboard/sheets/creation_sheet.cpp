/*
 * Shows the form for creating a resource of the given kind and runs the creation. form_ holds the
 * input, written by the signal handlers of the fields. follow() derives from it which rows are
 * shown and which controls are enabled, while fillPickers() renews the choices when the runtime's
 * networks, volumes, settings or macvlan policy change. create() hands a copy of form_ to
 * runSheetOperation(), and finish() either clears the model's creation or shows the failure. Rows
 * are found by object name, so a name set in a build function must match the one follow() asks
 * for.
 */
#include "app/dashboard/sheets/creation_sheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>
#include <vector>

#include "app/dashboard/logic/dashboard_model.h"
#include "app/dashboard/sheets/sheet_operation.h"
#include "app/runtime/runtime_manager.h"
#include "app/shell/labels.h"
#include "app/views/blocks.h"
#include "app/views/controls.h"
#include "app/views/layouts.h"
#include "app/views/localized_text.h"
#include "app/views/sheet.h"
#include "app/views/style.h"
#include "app/views/surfaces.h"

namespace qb {
namespace {

// The sheet is 560 points wide.
constexpr int contentWidth = 560 - 2 * Sheet::padding;

// The fields, scrolled where the window leaves the sheet less room than they need (the network
// form with its IPv6 rows is taller than the smallest window); the title, the error and the
// buttons stay outside, in sight. It asks for the whole form, so that it scrolls only then.
class FieldScroll : public QScrollArea {
public:
    FieldScroll(QWidget* fields, QWidget* parent) : QScrollArea(parent)
    {
        setObjectName("createFields");
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        setWidgetResizable(true);
        setWidget(fields);
    }

    QSize sizeHint() const override
    {
        const QWidget* fields = widget();
        // A form with wrapping labels needs a height that depends on its width, and its plain size
        // hint need not be the height it takes at contentWidth.
        const int height =
            fields->hasHeightForWidth() ? fields->heightForWidth(contentWidth) : fields->sizeHint().height();
        return {contentWidth, height};
    }

    // A few rows stay in sight however small the window.
    QSize minimumSizeHint() const override { return {contentWidth, std::min(sizeHint().height(), 96)}; }

protected:
    // QScrollArea::setWidget() installs the scroll area as event filter of its widget, so the
    // form's events arrive here without further setup. The base class must still see them, since
    // it keeps the scroll bars in step with the widget's size.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A row shown or hidden changes what the form asks for, and so the sheet's size.
        if (watched == widget() && event->type() == QEvent::LayoutRequest)
            updateGeometry();
        return QScrollArea::eventFilter(watched, event);
    }
};

QString text(const std::string& value)
{
    return QString::fromStdString(value);
}

// An entry of a picker: what it shows, what goes into the form, and whether it can be picked. An
// empty tag means no selection, as in the entries "Keiner" and "Keines".
struct Choice {
    QString title;
    QString tag;
    bool enabled = true;
};

// Tells whether the picker's entries equal the choices in order, title, tag and enabled state. Two
// lists with the same network names still differ when macvlan becomes available and an entry's
// enabled state flips, so refill() then rebuilds.
bool offers(const QComboBox& picker, const std::vector<Choice>& choices)
{
    if (picker.count() != static_cast<int>(choices.size()))
        return false;
    const auto* items = qobject_cast<QStandardItemModel*>(picker.model());
    for (int row = 0; row < picker.count(); ++row) {
        const Choice& choice = choices[static_cast<std::size_t>(row)];
        if (picker.itemText(row) != choice.title || picker.itemData(row).toString() != choice.tag ||
            (items != nullptr && items->item(row)->isEnabled() != choice.enabled))
            return false;
    }
    return true;
}

// Fills `picker` anew and selects the entry tagged `chosen`, or none when no entry has that tag.
// The picker says nothing meanwhile, so the form keeps its value. A picker that offers these
// choices already is left alone, with its list open if it is.
void refill(QComboBox& picker, const std::vector<Choice>& choices, const std::string& chosen)
{
    if (offers(picker, choices))
        return;
    // Without the blocker the first addItem() would select entry 0 of the emptied picker, and the
    // handler from addPickerRow() would write its tag over the user's value.
    const QSignalBlocker quiet(picker);
    picker.clear();
    for (const auto& choice : choices) {
        picker.addItem(choice.title, choice.tag);
        if (!choice.enabled)
            if (auto* items = qobject_cast<QStandardItemModel*>(picker.model()))
                items->item(picker.count() - 1)->setEnabled(false);
    }
    picker.setCurrentIndex(picker.findData(text(chosen)));
}

QLabel* captionLabel(const QString& caption, const QString& objectName, QWidget* parent)
{
    QLabel* label = plainLabel(caption, parent);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    label->setProperty("secondary", true);
    label->setFont(style::captionFont(parent->font()));
    return label;
}

std::string tagOf(const QComboBox& picker, int index)
{
    return picker.itemData(index).toString().toStdString();
}

} // namespace

CreateResourceView::CreateResourceView(DashboardModel& model, std::string kind, QWidget* parent)
    : QWidget(parent)
    , model_(model)
{
    setObjectName("createResourceView");
    form_.kind = std::move(kind);
    // As the sheet appears: IPv6 for a new network follows the setting for new containers.
    form_.networkCreation.ipv6Enabled = model_.runtime().settings().createsIPv6Containers();

    setFixedWidth(contentWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);

    QLabel* title = plainLabel(text(createActionTitle(form_.kind)), this);
    title->setObjectName("createTitle");
    QFont titleFont = style::headlineFont(font());
    titleFont.setBold(true);
    title->setFont(titleFont);
    layout->addWidget(title);

    // Has no parent yet: FieldScroll takes ownership through setWidget(). Rows are created under
    // `this`, and addRow() moves them under this widget, where findChild() on the view still finds
    // them because it searches recursively.
    auto* fields = new QWidget;
    fields_ = new QFormLayout(fields);
    fields_->setContentsMargins(0, 0, 0, 0);
    fields_->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    fields_->setRowWrapPolicy(QFormLayout::DontWrapRows);
    if (form_.kind != "Images")
        addTextRow("Name", form_.name)->setObjectName("createName");
    if (form_.kind == "Images" || form_.kind == "Container")
        addTextRow("Image", form_.image)->setObjectName("createImage");
    if (form_.kind == "Container")
        buildContainerGroup();
    if (form_.kind == "Netzwerke")
        buildNetworkGroup();
    layout->addWidget(new FieldScroll(fields, this));

    error_ = plainLabel(QString(), this);
    error_->setObjectName("createError");
    error_->setProperty("failure", true);
    error_->setWordWrap(true);
    error_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    error_->hide();
    layout->addWidget(error_);

    cancel_ = new QPushButton(uiText("Abbrechen"), this);
    cancel_->setObjectName("createCancel");
    create_ = new QPushButton(this);
    create_->setObjectName("createAction");
    create_->setProperty("prominent", true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* row = new ActionButtons(8, this);
    row->addWidget(cancel_);
    row->addWidget(create_);
    buttons->addWidget(row);
    layout->addLayout(buttons);

    // The sheet lies over the window, outside the dashboard's frame: its buttons hover as the frame's.
    DashboardHoverButtonStyle::apply(this);
    connect(cancel_, &QPushButton::clicked, this, [this] { model_.setCreation(std::nullopt); });
    connect(create_, &QPushButton::clicked, this, [this] { create(); });
    connect(&model_.runtime(), &RuntimeManager::changed, this, [this](RuntimeProperty property) {
        switch (property) {
        case RuntimeProperty::networks:
        case RuntimeProperty::volumes:
        case RuntimeProperty::settings:
        case RuntimeProperty::macvlanPolicyAvailable:
            fillPickers();
            follow();
            break;
        default:
            break;
        }
    });
    // Comes last, because follow() uses cancel_, create_ and the rows of the kind without a null
    // check.
    fillPickers();
    follow();
}

// `value` is captured by reference and written whenever the text changes, so it must live as long
// as the field; callers pass members of form_. The field gets its text before the connection
// exists, so building it triggers no follow() on a half-built form.
QLineEdit* CreateResourceView::addTextRow(std::string_view german, std::string& value)
{
    auto* field = new QLineEdit(text(value), this);
    field->setAccessibleName(uiText(german));
    connect(field, &QLineEdit::textChanged, this, [this, &value](const QString& typed) {
        value = typed.toStdString();
        follow();
    });
    fields_->addRow(uiText(german), field);
    return field;
}

QComboBox* CreateResourceView::addPickerRow(std::string_view german, std::string& value)
{
    auto* picker = new QComboBox(this);
    picker->setAccessibleName(uiText(german));
    // The picker is still empty at this point; fillPickers() adds the entries with signals
    // blocked, so this handler hears changes of selection made afterwards and not the filling.
    connect(picker, &QComboBox::currentIndexChanged, this, [this, picker, &value](int index) {
        value = tagOf(*picker, index);
        follow();
    });
    fields_->addRow(uiText(german), picker);
    return picker;
}

QLabel* CreateResourceView::addCaptionRow(const QString& caption, const QString& objectName)
{
    QLabel* label = captionLabel(caption, objectName, this);
    fields_->addRow(label);
    return label;
}

void CreateResourceView::buildContainerGroup()
{
    addTextRow("VM-Port (leer = keiner)", form_.hostPort)->setObjectName("createHostPort");
    addTextRow("Container-Port TCP", form_.containerPort)->setObjectName("createContainerPort");

    networkPicker_ = addPickerRow("Netzwerk", form_.network);
    networkPicker_->setObjectName("createNetwork");
    sharePicker_ = addPickerRow("Mac-Ordner", form_.shareID);
    sharePicker_->setObjectName("createShare");
    volumePicker_ = addPickerRow("Docker-Volume", form_.volumeName);
    volumePicker_->setObjectName("createVolume");

    addTextRow("Pfad im Container", form_.target)->setObjectName("createTarget");
    auto* readOnly = new QCheckBox(uiText("Nur lesen"), this);
    readOnly->setObjectName("createReadOnly");
    readOnly->setChecked(form_.readOnly);
    // Calls no follow(), since no row or button depends on this value.
    connect(readOnly, &QCheckBox::toggled, this, [this](bool on) { form_.readOnly = on; });
    fields_->addRow(readOnly);
}

void CreateResourceView::buildNetworkGroup()
{
    NetworkCreation& network = form_.networkCreation;
    driverPicker_ = new QComboBox(this);
    driverPicker_->setObjectName("createDriver");
    driverPicker_->setAccessibleName(uiText("Netzwerktreiber"));
    for (const NetworkDriver driver : allNetworkDrivers)
        driverPicker_->addItem(text(std::string(rawValue(driver))), text(std::string(rawValue(driver))));
    // Selected before the connection is made: the handler calls follow(), which would reach for
    // macvlanReason_ and ipv6Switch_ before they are created.
    driverPicker_->setCurrentIndex(driverPicker_->findData(text(std::string(rawValue(network.driver)))));
    connect(driverPicker_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (const auto driver = networkDriver(tagOf(*driverPicker_, index)))
            form_.networkCreation.driver = *driver;
        follow();
    });
    fields_->addRow(uiText("Netzwerktreiber"), driverPicker_);
    macvlanReason_ = addCaptionRow(QString(), "createMacvlanReason");

    ipv6Switch_ = new Switch(this);
    ipv6Switch_->setObjectName("createIPv6");
    ipv6Switch_->setAccessibleName(uiText("IPv6 aktivieren"));
    ipv6Switch_->setChecked(network.ipv6Enabled);
    connect(ipv6Switch_, &Switch::toggled, this, [this](bool on) {
        form_.networkCreation.ipv6Enabled = on;
        follow();
    });
    fields_->addRow(uiText("IPv6 aktivieren"), ipv6Switch_);
    addTextRow("IPv6-Subnetz (CIDR, optional bei Bridge)", network.ipv6Subnet)->setObjectName("createIPv6Subnet");
    addTextRow("IPv6-Gateway (optional)", network.ipv6Gateway)->setObjectName("createIPv6Gateway");
    addTextRow("IPv6-IP-Bereich (optional)", network.ipv6Range)->setObjectName("createIPv6Range");
    QLineEdit* subnet = addTextRow("IPv4-Subnetz (CIDR)", network.subnet);
    subnet->setObjectName("createSubnet");
    subnet->setPlaceholderText("192.168.111.0/24");
    addTextRow("Gateway (optional)", network.gateway)->setObjectName("createGateway");
    addTextRow("IP-Bereich (CIDR, optional)", network.ipRange)->setObjectName("createIPRange");
    addTextRow("Linux-Schnittstelle (Parent)", network.parent)->setObjectName("createParent");

    ipvlanModePicker_ = new QComboBox(this);
    ipvlanModePicker_->setObjectName("createIPvlanMode");
    ipvlanModePicker_->setAccessibleName(uiText("IPvlan-Modus"));
    // The lower-case tag goes into the form and is what follow() compares with "l2"; the title is
    // for display.
    for (const auto& [title, tag] : {std::pair("L2", "l2"), std::pair("L3", "l3"), std::pair("L3S", "l3s")})
        ipvlanModePicker_->addItem(QString::fromLatin1(title), QString::fromLatin1(tag));
    ipvlanModePicker_->setCurrentIndex(ipvlanModePicker_->findData(text(network.ipvlanMode)));
    connect(ipvlanModePicker_, &QComboBox::currentIndexChanged, this, [this](int index) {
        form_.networkCreation.ipvlanMode = tagOf(*ipvlanModePicker_, index);
        follow();
    });
    fields_->addRow(uiText("IPvlan-Modus"), ipvlanModePicker_);

    // The two notes of macvlan and ipvlan share one row: of two wrapped rows across both columns
    // in a row, the form gives the second no height.
    auto* notes = new QWidget(this);
    notes->setObjectName("createVlanCaption");
    auto* notesLayout = new QVBoxLayout(notes);
    notesLayout->setContentsMargins(0, 0, 0, 0);
    notesLayout->setSpacing(4);
    notesLayout->addWidget(
        captionLabel(uiText("eth0 ist der VM-Adapter. Für LAN-Adressen Ethernet-Bridge verwenden und "
                            "einen reservierten IP-Bereich außerhalb des DHCP-Pools wählen."),
                     "createVlanNote", notes));
    notesLayout->addWidget(
        captionLabel(uiText("L3/L3S benötigt passende Routen im übergeordneten Netzwerk."), "createL3Caption", notes));
    fields_->addRow(notes);
    addCaptionRow(uiText("Ohne Subnetz wählt Docker automatisch einen freien Bereich."), "createBridgeCaption");
    auto* internal = new QCheckBox(uiText("Internes Netzwerk ohne externen Zugriff"), this);
    internal->setObjectName("createInternal");
    connect(internal, &QCheckBox::toggled, this, [this](bool on) { form_.networkCreation.internalOnly = on; });
    fields_->addRow(internal);
}

// Brings the pickers up to date with the runtime. It serves all kinds: pickers that a kind does
// not build stay null and are skipped, and networkPicker_ stands for all three container pickers,
// which are built together.
void CreateResourceView::fillPickers()
{
    RuntimeManager& runtime = model_.runtime();
    const bool macvlan = runtime.macvlanAvailable();
    if (networkPicker_ != nullptr) {
        std::vector<Choice> networks;
        // A macvlan network stays listed but cannot be picked while macvlan is unavailable;
        // networks with other drivers are not affected.
        for (const auto& network : runtime.networks())
            networks.push_back({text(network.Name), text(network.Name), network.Driver != "macvlan" || macvlan});
        refill(*networkPicker_, networks, form_.network);

        // The entry with the empty tag comes first; choosing it empties form_.shareID, and
        // follow() then frees the volume picker again.
        std::vector<Choice> shares{{uiText("Keiner"), QString()}};
        for (const auto& share : runtime.settings().shares)
            shares.push_back({text(share.path), text(share.id.text())});
        refill(*sharePicker_, shares, form_.shareID);

        std::vector<Choice> volumes{{uiText("Keines"), QString()}};
        for (const auto& volume : runtime.volumes())
            volumes.push_back({text(volume.Name), text(volume.Name)});
        refill(*volumePicker_, volumes, form_.volumeName);
    }
    if (driverPicker_ != nullptr)
        if (auto* items = qobject_cast<QStandardItemModel*>(driverPicker_->model()))
            items->item(driverPicker_->findData(QStringLiteral("macvlan")))->setEnabled(macvlan);
}

// isVisibleTo(this) ignores whether the view itself is on screen, so the answer also holds before
// the sheet is shown. An unknown name, or a row this kind does not build, gives false.
bool CreateResourceView::rowShown(const QString& objectName) const
{
    const auto* field = findChild<QWidget*>(objectName);
    return field != nullptr && field->isVisibleTo(this);
}

void CreateResourceView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The surrounding sheet is looked up when the view is shown, since at construction the view
    // need not be inside one yet. Once found it is kept; if none was found, the next showing tries
    // again.
    if (sheet_ != nullptr)
        return;
    sheet_ = Sheet::containing(this);
    if (sheet_ != nullptr) {
        sheet_->setCancelButton(cancel_);
        sheet_->setDismissable(!working_);
    }
}

void CreateResourceView::follow()
{
    RuntimeManager& runtime = model_.runtime();
    // setRowVisible() hides the label along with the field, which hiding the field alone would not
    // do. A name this view has not built is passed over.
    const auto show = [this](const char* objectName, bool shown) {
        if (auto* field = findChild<QWidget*>(QString::fromLatin1(objectName)))
            fields_->setRowVisible(field, shown);
    };
    if (form_.kind == "Container") {
        // A container gets a share or a volume, not both: picking a share disables the volume
        // picker until the share is back at "Keiner", and the other way round. With neither
        // chosen, the path and read-only rows are hidden.
        sharePicker_->setEnabled(form_.volumeName.empty());
        volumePicker_->setEnabled(form_.shareID.empty());
        const bool mounts = !form_.shareID.empty() || !form_.volumeName.empty();
        show("createTarget", mounts);
        show("createReadOnly", mounts);
    }
    const NetworkCreation& network = form_.networkCreation;
    // Catches macvlan chosen before it became unavailable: the disabled entry in the picker does
    // not undo a selection already made, so the create button is switched off instead.
    const bool macvlanBlocked =
        form_.kind == "Netzwerke" && network.driver == NetworkDriver::macvlan && !runtime.macvlanAvailable();
    if (form_.kind == "Netzwerke") {
        const bool available = runtime.macvlanAvailable();
        macvlanReason_->setText(available ? QString() : text(runtime.macvlanUnavailableReason()));
        show("createMacvlanReason", !available);
        const bool ipv6Allowed = runtime.settings().createsIPv6Containers();
        // The settings outrank the form: with IPv6 off there, the switch is locked and the three
        // rows are hidden even if ipv6Enabled is true. The typed values stay in form_.
        ipv6Switch_->setEnabled(ipv6Allowed);
        for (const char* field : {"createIPv6Subnet", "createIPv6Gateway", "createIPv6Range"})
            show(field, network.ipv6Enabled && ipv6Allowed);
        const bool bridge = network.driver == NetworkDriver::bridge;
        const bool ipvlan = network.driver == NetworkDriver::ipvlan;
        // Driver ipvlan with mode "l3" switches the gateway off and shows the L3 note; "l2" does
        // the reverse. With another driver the mode is ignored, so the gateway is on even if "l3"
        // was chosen before.
        findChild<QWidget*>("createGateway")->setEnabled(!(ipvlan && network.ipvlanMode != "l2"));
        show("createParent", !bridge);
        show("createIPvlanMode", ipvlan);
        show("createVlanCaption", !bridge);
        findChild<QWidget*>("createL3Caption")->setVisible(ipvlan && network.ipvlanMode != "l2");
        show("createBridgeCaption", bridge);
        show("createInternal", bridge);
    }
    cancel_->setEnabled(!working_);
    create_->setEnabled(!working_ && !macvlanBlocked);
    create_->setText(working_ ? uiText("Bitte warten …") : uiText("Erstellen"));
    // Null until showEvent() has found the sheet; the constructor's call comes before that.
    if (sheet_ != nullptr)
        sheet_->setDismissable(!working_);
}

void CreateResourceView::create()
{
    if (!create_->isEnabled())
        return;
    // Comes before the operation, which starts at once, so a second click finds the button
    // disabled.
    setWorking(true);
    // The form is copied, so edits made while the operation runs do not reach it, and the
    // operation captures the runtime but not this view, which may be closed meanwhile.
    runSheetOperation(
        this, model_.runtime(), [runtime = &model_.runtime(), form = form_] { return createResource(*runtime, form); },
        [this](const std::exception_ptr& failure) {
            if (!sheetShows(this))
                return false; // closed meanwhile
            finish(failure);
            return true;
        });
}

// Success clears the model's creation, as the cancel button does; a failure keeps the form with
// its input and brings the buttons back for another try.
void CreateResourceView::finish(const std::exception_ptr& failure)
{
    if (!failure) {
        model_.setCreation(std::nullopt);
        setWorking(false);
        return;
    }
    // The last failure stays until another replaces it.
    error_->setText(failureText(failure));
    error_->show();
    setWorking(false);
}

// Changes working_ and the controls together: follow() passes the new state on to both buttons,
// the caption of the create button and whether the sheet can be dismissed.
void CreateResourceView::setWorking(bool working)
{
    working_ = working;
    follow();
}

} // namespace qb
