// The "Netzwerk" section of the runtime page: NAT or a bridge, the guest's IPv4 and IPv6
// configuration on a bridge, IPv6 for new containers, the VM's MAC address and the addresses in
// use. Every control writes straight into the settings in memory; the next VM start checks them.

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

#include "app/dashboard/pages/runtime_page.h"
#include "app/dashboard/pages/runtime_page_rows.h"
#include "app/runtime/runtime_manager.h"
#include "app/runtime/vm_configuration.h"
#include "app/views/controls.h"
#include "app/views/localized_text.h"
#include "app/views/style.h"
#include "app/views/surfaces.h"
#include "shared/characters.h"
#include "shared/network_settings.h"
#include "shared/settings.h"
#include "shared/texts.h"

namespace qb {

namespace {

using runtime_page::setText;

// A bridge is active exactly when the runtime would bridge the next start.
bool bridgeActive(const RuntimeManager& runtime)
{
    // The runtime's answer counts, not the stored `bridgeID`: an adapter that is stored but would
    // not be bridged is treated as NAT throughout this section.
    return !runtime.activeBridgeID().empty();
}

bool editable(const RuntimeManager& runtime)
{
    // The refresh steps use this to enable controls. The pickers and the IPv6 switch ask again
    // when used, as the state may have changed since the last refresh.
    return !runtime.running() && !runtime.busy();
}

// Shows `text` unless the user is typing in the field: what the field shows is then what the
// settings hold already.
void setFieldText(QLineEdit* field, const QString& text)
{
    // Typing in the address field can still bring up a suggested gateway, because the gateway
    // field has no focus then. Equal text is skipped, as setting it would move the cursor.
    if (field->text() != text && !field->hasFocus())
        field->setText(text);
}

QLabel* selectableValue(QWidget* parent)
{
    QLabel* label = plainLabel({}, parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // A joined list of several IPv6 addresses can be wider than the column.
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// A stepper with a label that ends in the number, such as "IPv4-Präfix: /24".
struct PrefixRow {
    QWidget* row; // the form's row, once it is added
    QLabel* label;
    Stepper* stepper;
    // Kept beside the stepper so that `showPrefix` can clamp to the same range.
    int maximum;
};

PrefixRow prefixRow(QWidget* parent, int maximum)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    QLabel* label = plainLabel({}, row);
    auto* stepper = new Stepper(row);
    stepper->setRange(1, maximum);
    label->setBuddy(stepper);
    layout->addWidget(label, 1);
    layout->addWidget(stepper, 0, Qt::AlignRight | Qt::AlignVCenter);
    // `row` is still the bare widget here. The callers replace it with what `addWideRow` returns,
    // because that is what `setRowShown` is given later.
    return {row, label, stepper, maximum};
}

void showPrefix(const PrefixRow& prefix, const QString& text, std::int64_t value)
{
    // A refresh must not look like a user's step: with a stored 40 and a maximum of 30 the stepper
    // is set to 30, and its signal would write that 30 over the 40. The label still reads /40. The
    // clamping is done in 64 bits before the cast, so a huge value ends at the maximum instead of
    // wrapping round.
    const QSignalBlocker quiet(prefix.stepper);
    // A stored prefix beyond the range shows as the nearest end, the label as it stands.
    prefix.stepper->setValue(static_cast<int>(std::clamp<std::int64_t>(value, 1, prefix.maximum)));
    setText(prefix.label, text);
    prefix.stepper->setAccessibleName(text);
}

// Changes the stored network configuration.
template <typename Change>
void changeNetwork(RuntimeManager& runtime, Change change)
{
    // Works on copies: `change` edits the network part, which is then put back into the settings
    // and handed to the runtime as a whole.
    RuntimeSettings settings = runtime.settings();
    VMNetworkSettings network = settings.networkConfiguration();
    change(network);
    // An edit that leaves the stored configuration as it was does not reach `setSettings`. When
    // none is stored yet, the one from `networkConfiguration` is written even if `change` altered
    // nothing.
    if (settings.network && *settings.network == network)
        return;
    settings.setNetworkConfiguration(std::move(network));
    runtime.setSettings(std::move(settings));
}

// Fills an empty gateway of a manual configuration, while the settings may be changed.
void fillGatewaySuggestion(RuntimeManager& runtime)
{
    // Works on what is stored, so callers have to store the new mode or address first.
    if (!editable(runtime))
        return;
    changeNetwork(runtime, [](VMNetworkSettings& network) { network.suggestIPv4Gateway(); });
}

QString qText(const std::string& text)
{
    return QString::fromStdString(text);
}

// The IPv4 configuration shown: the stored one on a bridge, else the automatic one.
VMIPv4Mode shownIPv4Mode(const RuntimeManager& runtime)
{
    // A stored manual mode is hidden under NAT, not erased: the picker then shows the automatic
    // one and the manual rows disappear, and both return when a bridge is active again.
    return bridgeActive(runtime) ? runtime.settings().networkConfiguration().ipv4ConfigurationMode()
                                 : VMIPv4Mode::automatic;
}

} // namespace

void RuntimePage::buildNetworkSection()
{
    form_->addSection(uiText("Netzwerk"));
    // Asked once, while the form is built. Without native bridging the attachment is a fixed text,
    // and neither the IPv4 picker nor the manual IPv4 rows exist, so nothing may rely on them.
    if (runtime_.nativeBridgeEnabled()) {
        buildAttachmentRow();
        buildIPv4ModeRow();
        buildManualIPv4Rows();
    } else {
        form_->addRow(uiText("Anbindung"), plainLabel(uiText("NAT – VM-Netzwerk mit Portweiterleitung"), form_));
        form_->addWideRow(captionLabel(uiText("Bridge ist bis zur Freigabe der Apple-Netzwerkberechtigung deaktiviert. "
                                              "Die VM verwendet NAT und DHCP."),
                                       form_));
    }
    // Built in both cases, since IPv6 for new containers and the address rows also apply under
    // NAT. The order of the calls is the order of the rows.
    buildIPv6Rows();
    buildManualIPv6Rows();
    buildAddressRows();
}

// NAT or one of the adapters that can be bridged.
void RuntimePage::buildAttachmentRow()
{
    // A local name for the manager itself. The lambdas that capture it by reference stay valid
    // after this function returns, because they refer to the manager and not to a local object.
    RuntimeManager& runtime = runtime_;
    auto* attachment = runtime_page::picker("attachment", form_);
    // NAT carries an empty value, which matches an empty `bridgeID` in the settings; choosing it
    // therefore clears the stored adapter.
    runtime_page::Options attachments{{uiText("NAT – VM-Netzwerk mit Portweiterleitung"), {}}};
    // Read once, as the form is built. An adapter without a display name is listed by its
    // identifier, and the identifier is what gets stored.
    for (const NetworkAdapter& adapter : runtime.bridgeableAdapters())
        attachments.emplace_back(uiText("Bridge: ") +
                                     qText(adapter.displayName.empty() ? adapter.identifier : adapter.displayName),
                                 qText(adapter.identifier));
    form_->addRow(uiText("Anbindung"), attachment);
    // `activated` is sent for the user's choice and not when code sets the index, so a refresh
    // through `showOptions` does not write to the settings.
    connect(attachment, &QComboBox::activated, this, [&runtime, attachment](int index) {
        const std::string chosen = attachment->itemData(index).toString().toStdString();
        if (!editable(runtime) || runtime.settings().bridgeID == chosen)
            return;
        RuntimeSettings settings = runtime.settings();
        settings.bridgeID = chosen;
        runtime.setSettings(std::move(settings));
    });

    // The refresh step of this row. It takes the widget by pointer and the options by copy, since
    // the local list ends with this function.
    updates_.emplace_back([&runtime, attachment, attachments] {
        runtime_page::showOptions(attachment, attachments, qText(runtime.settings().bridgeID));
        attachment->setEnabled(editable(runtime));
    });
}

// How the guest configures IPv4 on a bridge; under NAT the picker shows the automatic one.
void RuntimePage::buildIPv4ModeRow()
{
    RuntimeManager& runtime = runtime_;
    auto* ipv4Mode = runtime_page::picker("ipv4Mode", form_);
    runtime_page::Options ipv4Modes;
    // The title is what the user reads, the raw value is the item's data. The handler turns the
    // data back into a mode and so depends neither on the language nor on the position.
    for (const VMIPv4Mode mode : allVMIPv4Modes)
        ipv4Modes.emplace_back(qText(title(mode)), qText(std::string(rawValue(mode))));
    form_->addRow(uiText("IPv4-Konfiguration"), ipv4Mode);
    connect(ipv4Mode, &QComboBox::activated, this, [&runtime, ipv4Mode](int index) {
        const auto mode = vmIPv4Mode(ipv4Mode->itemData(index).toString().toStdString());
        // `mode` has to be tested first, because the last comparison dereferences it. Under NAT
        // nothing is written: the picker then shows a mode that need not be the stored one.
        if (!mode || !bridgeActive(runtime) || !editable(runtime) ||
            runtime.settings().networkConfiguration().ipv4ConfigurationMode() == *mode)
            return;
        // The mode is stored before the suggestion is made, because a gateway is suggested for a
        // manual configuration. Switching to manual with an address in place can thus fill an
        // empty gateway at once.
        changeNetwork(runtime, [mode](VMNetworkSettings& network) { network.setIPv4ConfigurationMode(*mode); });
        fillGatewaySuggestion(runtime);
    });

    updates_.emplace_back([&runtime, ipv4Mode, ipv4Modes] {
        runtime_page::showOptions(ipv4Mode, ipv4Modes, qText(std::string(rawValue(shownIPv4Mode(runtime)))));
        // Under NAT the picker stays visible but cannot be changed.
        ipv4Mode->setEnabled(bridgeActive(runtime) && editable(runtime));
    });
}

// The manual IPv4 rows: the address, the prefix and the optional gateway and name servers.
void RuntimePage::buildManualIPv4Rows()
{
    RuntimeManager& runtime = runtime_;
    auto* address = runtime_page::field("ipv4Address", form_);
    address->setPlaceholderText(uiText("z. B. 192.168.1.50"));
    QWidget* addressRow = form_->addRow(uiText("IPv4-Adresse"), address);
    // The text is stored as typed, half an address included. The suggestion runs afterwards so
    // that it starts from the new address and not from the one before the keystroke.
    connect(address, &QLineEdit::textEdited, this, [&runtime](const QString& text) {
        changeNetwork(runtime, [&text](VMNetworkSettings& network) { network.address = text.toStdString(); });
        fillGatewaySuggestion(runtime);
    });

    // A prefix of 30 still leaves two host addresses in the subnet, enough for the VM and a
    // gateway.
    PrefixRow prefix = prefixRow(form_, 30);
    prefix.stepper->setObjectName(QStringLiteral("ipv4Prefix"));
    // Has to happen before the refresh step below copies `prefix`; the copy would otherwise hold
    // the inner widget and not the form's row.
    prefix.row = form_->addWideRow(prefix.row);
    // Reached by the user's steps alone, since `showPrefix` silences the stepper while it sets the
    // value.
    connect(prefix.stepper, &Stepper::valueChanged, this, [&runtime](int value) {
        changeNetwork(runtime, [value](VMNetworkSettings& network) { network.prefix = value; });
    });

    auto* gateway = runtime_page::field("ipv4Gateway", form_);
    gateway->setPlaceholderText(uiText("z. B. 192.168.1.1"));
    QWidget* gatewayRow = form_->addRow(uiText("IPv4-Gateway (optional)"), gateway);
    connect(gateway, &QLineEdit::textEdited, this, [&runtime](const QString& text) {
        changeNetwork(runtime, [&text](VMNetworkSettings& network) { network.gateway = text.toStdString(); });
    });

    auto* dns = runtime_page::field("ipv4DNS", form_);
    dns->setPlaceholderText(uiText("IPv4-Adressen, durch Komma getrennt"));
    QWidget* dnsRow = form_->addRow(uiText("IPv4-DNS (optional)"), dns);
    // The list stays one string, commas included; it is not split here.
    connect(dns, &QLineEdit::textEdited, this, [&runtime](const QString& text) {
        changeNetwork(runtime, [&text](VMNetworkSettings& network) { network.dns = text.toStdString(); });
    });

    QWidget* manualNote =
        form_->addWideRow(captionLabel(uiText("Eine freie Adresse im Netz des Adapters wählen. Ein Gateway wird für "
                                              "IPv4-Ziele außerhalb des Subnetzes benötigt. Leeres DNS übernimmt die "
                                              "beim Start erhaltenen DNS-Server."),
                                       form_));

    updates_.emplace_back([&runtime, address, addressRow, prefix, gateway, gatewayRow, dns, dnsRow, manualNote] {
        const VMNetworkSettings network = runtime.settings().networkConfiguration();
        // Goes through `shownIPv4Mode`, so the rows are hidden under NAT even when the stored mode
        // is manual.
        const bool manual = shownIPv4Mode(runtime) == VMIPv4Mode::manual;
        for (QWidget* row : {addressRow, prefix.row, gatewayRow, dnsRow, manualNote})
            GroupedForm::setRowShown(row, manual);
        // The fields are filled even while their rows are hidden, so they are up to date when the
        // rows appear.
        setFieldText(address, qText(network.address));
        showPrefix(prefix, QString::fromStdString(localized("IPv4-Präfix: /%1", {std::to_string(network.prefix)})),
                   network.prefix);
        setFieldText(gateway, qText(network.gateway));
        setFieldText(dns, qText(network.dns));
        // The list type is spelled out because the pointers have different types and none could be
        // deduced. The mode needs no test here, as it already decides whether the rows show.
        for (QWidget* control : std::initializer_list<QWidget*>{address, prefix.stepper, gateway, dns})
            control->setEnabled(editable(runtime));
    });
}

void RuntimePage::buildIPv6Rows()
{
    RuntimeManager& runtime = runtime_;

    // IPv6 for new containers, and the guest's IPv6 configuration on a bridge.
    auto* ipv6Containers = new Switch(form_);
    ipv6Containers->setObjectName(QStringLiteral("ipv6ForNewContainers"));
    form_->addRow(uiText("IPv6 für neue Container und Netzwerke"), ipv6Containers);
    connect(ipv6Containers, &Switch::toggled, this, [&runtime](bool enabled) {
        // The first test covers a state that changed since the last refresh, the second a toggle
        // that brings nothing new.
        if (!editable(runtime) || runtime.settings().ipv6ForNewContainers == enabled)
            return;
        RuntimeSettings settings = runtime.settings();
        settings.setCreatesIPv6Containers(enabled);
        // Switching on also lifts the guest's IPv6 from disabled to automatic, while a stored
        // automatic or manual mode is kept. Switching off leaves the mode as it is. Both parts
        // change in the same copy, so the runtime gets one update and does not see containers with
        // IPv6 beside a guest without it.
        if (enabled) {
            VMNetworkSettings network = settings.networkConfiguration();
            VMIPv6Settings ipv6 = network.ipv6Configuration();
            if (ipv6.mode == VMIPv6Mode::disabled) {
                ipv6.mode = VMIPv6Mode::automatic;
                network.setIPv6Configuration(std::move(ipv6));
                settings.setNetworkConfiguration(std::move(network));
            }
        }
        runtime.setSettings(std::move(settings));
    });

    auto* ipv6Mode = runtime_page::picker("ipv6Mode", form_);
    runtime_page::Options ipv6Modes;
    for (const VMIPv6Mode mode : allVMIPv6Modes)
        ipv6Modes.emplace_back(qText(title(mode)), qText(std::string(rawValue(mode))));
    QWidget* ipv6ModeRow = form_->addRow(uiText("IPv6-Konfiguration"), ipv6Mode);
    connect(ipv6Mode, &QComboBox::activated, this, [&runtime, ipv6Mode](int index) {
        const auto mode = vmIPv6Mode(ipv6Mode->itemData(index).toString().toStdString());
        // No comparison with the old mode is needed: `changeNetwork` drops a choice that leaves
        // the stored configuration unchanged.
        if (!mode || !bridgeActive(runtime) || !editable(runtime))
            return;
        changeNetwork(runtime, [mode](VMNetworkSettings& network) {
            // The whole IPv6 part is taken and only its mode replaced, so a manual address,
            // prefix, gateway and DNS survive a change of mode and are back when manual is chosen
            // again.
            VMIPv6Settings ipv6 = network.ipv6Configuration();
            ipv6.mode = *mode;
            network.setIPv6Configuration(std::move(ipv6));
        });
    });

    updates_.emplace_back([&runtime, ipv6Containers, ipv6Mode, ipv6Modes, ipv6ModeRow] {
        const RuntimeSettings& settings = runtime.settings();
        const bool enabled = settings.createsIPv6Containers();
        if (ipv6Containers->isChecked() != enabled) {
            // Without the blocker a refresh would run the `toggled` handler, which can write
            // settings.
            const QSignalBlocker quiet(ipv6Containers);
            ipv6Containers->setChecked(enabled);
        }
        ipv6Containers->setEnabled(editable(runtime));
        const bool bridged = bridgeActive(runtime);
        // A copy, so that it does not depend on how long the returned configuration lives.
        const std::optional<VMIPv6Settings> stored = settings.networkConfiguration().ipv6;
        // Disabled is shown under NAT and also on a bridge with nothing stored. With a stored
        // automatic mode the picker thus reads disabled under NAT and automatic on a bridge,
        // without any write.
        const VMIPv6Mode shown = bridged && stored ? stored->mode : VMIPv6Mode::disabled;
        runtime_page::showOptions(ipv6Mode, ipv6Modes, qText(std::string(rawValue(shown))));
        ipv6Mode->setEnabled(bridged && editable(runtime));
        // The guest's mode is offered only while IPv6 for new containers is on; with it off, the
        // stored mode remains.
        GroupedForm::setRowShown(ipv6ModeRow, enabled);
    });
}

void RuntimePage::buildManualIPv6Rows()
{
    RuntimeManager& runtime = runtime_;

    // The manual IPv6 rows: the address, the prefix and the optional gateway and name servers.
    const auto ipv6Field = [this, &runtime](const char* name, const QString& label,
                                            std::string VMIPv6Settings::* field) {
        // Builds one text row for the string that `field` points to, so address, gateway and DNS
        // share one handler. The edit is returned for filling and the row for hiding.
        auto* edit = runtime_page::field(name, form_);
        QWidget* row = form_->addRow(label, edit);
        // `field` is captured by value, because the parameter is gone by the time the user types.
        // `runtime` refers to the manager itself.
        connect(edit, &QLineEdit::textEdited, this, [&runtime, field](const QString& text) {
            changeNetwork(runtime, [&text, field](VMNetworkSettings& network) {
                // The IPv6 part sits inside the network configuration, so it is taken out, changed
                // in one field and put back. The other fields keep what was typed before.
                VMIPv6Settings ipv6 = network.ipv6Configuration();
                ipv6.*field = text.toStdString();
                network.setIPv6Configuration(std::move(ipv6));
            });
        });
        return std::pair(edit, row);
    };
    const auto [ipv6Address, ipv6AddressRow] =
        ipv6Field("ipv6Address", uiText("IPv6-Adresse"), &VMIPv6Settings::address);
    PrefixRow ipv6Prefix = prefixRow(form_, 128);
    ipv6Prefix.stepper->setObjectName(QStringLiteral("ipv6Prefix"));
    // As with IPv4, the form's row replaces the inner widget before the refresh step copies the
    // struct.
    ipv6Prefix.row = form_->addWideRow(ipv6Prefix.row);
    connect(ipv6Prefix.stepper, &Stepper::valueChanged, this, [&runtime](int value) {
        changeNetwork(runtime, [value](VMNetworkSettings& network) {
            VMIPv6Settings ipv6 = network.ipv6Configuration();
            ipv6.prefix = value;
            network.setIPv6Configuration(std::move(ipv6));
        });
    });
    const auto [ipv6Gateway, ipv6GatewayRow] =
        ipv6Field("ipv6Gateway", uiText("IPv6-Gateway (optional)"), &VMIPv6Settings::gateway);
    const auto [ipv6DNS, ipv6DNSRow] = ipv6Field("ipv6DNS", uiText("IPv6-DNS (optional)"), &VMIPv6Settings::dns);
    QLabel* ipv6Warning = captionLabel(uiText("IPv6 kann bei manchen Containern Verbindungsprobleme verursachen."),
                                       form_, CaptionTone::warning);
    // The warning's row is kept because it comes and goes with the switch; the note after it stays
    // visible and needs no variable.
    QWidget* ipv6WarningRow = form_->addWideRow(ipv6Warning);
    form_->addWideRow(
        captionLabel(uiText("Die Auswahl gilt nur für neue Container und Netzwerke. Bestehende werden nicht "
                            "umgestellt. IPv6 benötigt ein geeignetes Netzwerk; Host-Netzwerke teilen die "
                            "VM-Anbindung. Beim Deaktivieren bleiben bestehende IPv6-Verbindungen erhalten."),
                     form_));

    updates_.emplace_back([&runtime, ipv6Address, ipv6AddressRow, ipv6Prefix, ipv6Gateway, ipv6GatewayRow, ipv6DNS,
                           ipv6DNSRow, ipv6WarningRow] {
        const RuntimeSettings& settings = runtime.settings();
        const bool enabled = settings.createsIPv6Containers();
        const std::optional<VMIPv6Settings> stored = settings.networkConfiguration().ipv6;
        // Four conditions have to hold, and `stored` is tested before it is dereferenced. A manual
        // mode stored on an active bridge still shows no rows while IPv6 for new containers is
        // off.
        const bool manual = enabled && bridgeActive(runtime) && stored && stored->mode == VMIPv6Mode::manual;
        for (QWidget* row : {ipv6AddressRow, ipv6Prefix.row, ipv6GatewayRow, ipv6DNSRow})
            GroupedForm::setRowShown(row, manual);
        // With nothing stored the fields show the defaults of a fresh `VMIPv6Settings`. This fills
        // the widgets and stores nothing.
        const VMIPv6Settings ipv6 = stored.value_or(VMIPv6Settings{});
        setFieldText(ipv6Address, qText(ipv6.address));
        showPrefix(ipv6Prefix, QString::fromStdString(localized("IPv6-Präfix: /%1", {std::to_string(ipv6.prefix)})),
                   ipv6.prefix);
        setFieldText(ipv6Gateway, qText(ipv6.gateway));
        setFieldText(ipv6DNS, qText(ipv6.dns));
        for (QWidget* control : std::initializer_list<QWidget*>{ipv6Address, ipv6Prefix.stepper, ipv6Gateway, ipv6DNS})
            control->setEnabled(editable(runtime));
        // Depends on the switch alone, so the warning also shows under NAT.
        GroupedForm::setRowShown(ipv6WarningRow, enabled);
    });
}

// The Mac's addresses, the VM's MAC address and the address the VM was given.
void RuntimePage::buildAddressRows()
{
    RuntimeManager& runtime = runtime_;

    // The Mac's own addresses, which reach the published ports under NAT.
    QLabel* macIPv4 = selectableValue(form_);
    macIPv4->setObjectName(QStringLiteral("macIPv4"));
    QWidget* macIPv4Row = form_->addRow(uiText("Mac-IPv4"), macIPv4);
    QLabel* macIPv6 = selectableValue(form_);
    macIPv6->setObjectName(QStringLiteral("macIPv6"));
    QWidget* macIPv6Row = form_->addRow(uiText("Mac-IPv6"), macIPv6);

    auto* mac = runtime_page::field("vmMACAddress", form_);
    form_->addRow(uiText("VM-MAC-Adresse"), mac);
    // Does not use `changeNetwork`, since the MAC address lies directly in the runtime settings
    // and not in their network part.
    connect(mac, &QLineEdit::textEdited, this, [&runtime](const QString& text) {
        RuntimeSettings settings = runtime.settings();
        // An emptied field is stored as no value instead of an empty string; no value stands for
        // the automatic address. Other text is stored as typed, so a half-typed address is in the
        // settings until the next key.
        std::optional<std::string> custom;
        if (!text.isEmpty())
            custom = text.toStdString();
        if (settings.customVMMACAddress == custom)
            return;
        settings.customVMMACAddress = std::move(custom);
        runtime.setSettings(std::move(settings));
    });
    form_->addWideRow(captionLabel(
        uiText("Leer lassen für die automatische MAC-Adresse. Änderungen gelten ab dem nächsten VM-Start."), form_));

    QLabel* assigned = selectableValue(form_);
    assigned->setObjectName(QStringLiteral("assignedIP"));
    form_->addRow(uiText("Zugewiesene VM-IP"), assigned);
    QWidget* stopNote = form_->addWideRow(captionLabel(uiText("VM stoppen, um die Anbindung zu ändern."), form_));
    // Empty until the refresh step below picks the text for NAT or bridge.
    QLabel* attachmentNote = captionLabel({}, form_);
    attachmentNote->setObjectName(QStringLiteral("attachmentNote"));
    form_->addWideRow(attachmentNote);

    updates_.emplace_back([&runtime, macIPv4, macIPv4Row, macIPv6, macIPv6Row, mac, assigned, stopNote,
                           attachmentNote] {
        const bool bridged = bridgeActive(runtime);
        setText(macIPv4, runtime.macIPAddress() ? qText(*runtime.macIPAddress()) : uiText("Nicht verfügbar"));
        // On a bridge the published ports are reached through the VM's own address, so the Mac's
        // addresses are hidden.
        GroupedForm::setRowShown(macIPv4Row, !bridged);
        QStringList addresses;
        for (const std::string& address : runtime.macIPv6Addresses())
            addresses << qText(address);
        setText(macIPv6, addresses.join(QStringLiteral(", ")));
        // The IPv6 row is also hidden when the Mac has no such address, whereas the IPv4 row stays
        // and says that none is available.
        GroupedForm::setRowShown(macIPv6Row, !bridged && !addresses.isEmpty());
        // No custom address gives an empty field, which lets the placeholder set by `macPrompt_`
        // show through.
        setFieldText(mac, qText(runtime.settings().customVMMACAddress.value_or(std::string())));
        mac->setEnabled(editable(runtime));
        setText(assigned, uiText(runtime.assignedIP()));
        // Follows `running` and not `editable`: while the runtime is merely busy, the controls are
        // disabled without this note.
        GroupedForm::setRowShown(stopNote, runtime.running());
        setText(attachmentNote,
                bridged ? uiText("Direkte Bridge über Virtualization.framework. Die VM erhält eine eigene LAN-IP. "
                                 "Veröffentlichte Ports sind über die VM-IP erreichbar. Für diese Verbindung ist kein "
                                 "Netzwerkhelfer erforderlich.")
                        : uiText("Privates VM-Netzwerk über Virtualization.framework. Veröffentlichte TCP-Ports sind "
                                 "über die verfügbaren IPv4-Adressen des Macs erreichbar, sofern die Ports dort frei "
                                 "sind. Die VM-IP bleibt direkt erreichbar. Die ursprüngliche Client-IP bleibt bei "
                                 "der TCP-Weiterleitung nicht erhalten."));
    });

    // The automatic address, the one the VM gets while the field is empty; read anew each time
    // the page is shown.
    macPrompt_ = [mac] {
        // The stored address becomes the placeholder, not the field's text, so it is not taken for
        // a custom address. If none can be read, the placeholder says that the address is
        // automatic.
        const auto stored = storedMACAddress(RuntimeSettings::directory());
        mac->setPlaceholderText(stored ? QString::fromStdString(*stored) : uiText("Automatisch"));
    };
    // Sets the placeholder for the first time; later calls go through the member.
    macPrompt_();
}

} // namespace qb
