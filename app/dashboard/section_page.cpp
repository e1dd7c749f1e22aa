/*
 * Builds the dashboard column for the section selected in the model and keeps it in step with the
 * model and the runtime. The constructor lays out the header, the banner and an empty page holder,
 * connects the signals in follow(), then calls the show functions once by hand, since signals
 * report later changes but not the present state. After that a change of section or runtime
 * property is routed to the show functions that depend on it. showPage() looks the section up in
 * pageTable and swaps the page; page_ and pageSection_ record what is on screen and for which
 * section.
 */
#include "app/dashboard/section_page.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "app/dashboard/backups/backup_view.h"
#include "app/dashboard/pages/build_history_page.h"
#include "app/dashboard/pages/command_entry_view.h"
#include "app/dashboard/pages/runtime_page.h"
#include "app/dashboard/pages/shares_page.h"
#include "app/dashboard/resources/resource_list.h"
#include "app/runtime/runtime_manager.h"
#include "app/shell/labels.h"
#include "app/views/blocks.h"
#include "app/views/icons.h"
#include "app/views/localized_text.h"
#include "app/views/style.h"
#include "app/views/surfaces.h"

namespace qb {
namespace {

using PageMaker = QWidget* (*)(DashboardModel& model, QWidget* parent);

// How a page sits in the column: it fills it and scrolls itself (the lists), or the column
// scrolls it when it is taller (the forms).
enum class Fit { fills, scrolled };

// One row of pageTable. The section is matched exactly, so it must be spelled as the model spells
// it; it views a string literal and needs no owner.
struct PageEntry {
    std::string_view section;
    // Also serves as the page's identity: resource sections whose rows hold the same pointer share
    // one page on screen, which showPage() tests by comparing the pointers.
    PageMaker make;
    Fit fit;
};

// Wraps a constructor in a plain function whose address can stand in a constexpr table. A page
// listed there needs a constructor taking the model and the parent, and the parent owns the
// result.
template <class Page>
QWidget* make(DashboardModel& model, QWidget* parent)
{
    return new Page(model, parent);
}

// The page of each section. The four resource sections share the one resource list.
constexpr PageEntry pageTable[] = {
    {"Container", make<ResourceListView>, Fit::fills},  {"Images", make<ResourceListView>, Fit::fills},
    {"Volumes", make<ResourceListView>, Fit::fills},    {"Netzwerke", make<ResourceListView>, Fit::fills},
    {"Builds", make<BuildHistoryView>, Fit::fills}, // the build history
    {"Backups", make<BackupView>, Fit::scrolled},   // the backup page
    {"Mac-Freigaben", make<SharesPage>, Fit::scrolled}, {"Befehle", make<CommandEntryView>, Fit::fills},
    {"Runtime", make<RuntimePage>, Fit::scrolled},
};

const PageEntry* entryOf(std::string_view section)
{
    // The projection compares the section member of a row, so the key alone finds it. A section
    // without a row ends in nullptr, and showPage() then puts up the placeholder.
    const auto* found = std::ranges::find(pageTable, section, &PageEntry::section);
    return found == std::ranges::end(pageTable) ? nullptr : found;
}

bool alwaysShown(std::string_view section)
{
    return section == "Runtime" || section == "Backups" || section == "Mac-Freigaben" || section == "Befehle";
}

// The icon-only buttons of the header: the symbol in a 22 × 17 frame, the label as tooltip and
// accessible name.
QToolButton* headerButton(std::string_view symbol, const QString& label, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setIcon(icons::symbol(symbol));
    button->setIconSize({17, 17});
    button->setMinimumSize(22 + 8, 17 + 8);
    button->setToolTip(label);
    button->setAccessibleName(label);
    button->setAutoRaise(true);
    return button;
}

QFont titleFont(const QFont& base)
{
    QFont font = base;
    // A 10 point base gives a 14 point title. The base has to be sized in points, because
    // pointSizeF() is -1 for a font sized in pixels.
    font.setPointSizeF(base.pointSizeF() * 1.4);
    font.setWeight(QFont::DemiBold);
    return font;
}

QWidget* stoppedPlaceholder(QWidget* parent)
{
    return new Placeholder("server.rack", uiText("Runtime ist gestoppt"),
                           uiText("VM starten. Das mitgelieferte Linux-Image wird automatisch eingerichtet."), parent);
}

// A one-pixel rule in the separator tone of the palette it is painted with.
class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    // The tone is looked up at painting time, so a new palette takes effect with the next repaint
    // and tint() need not know about the rule.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), style::tone(style::Tone::separator, palette()));
    }
};

} // namespace

QWidget* dividerLine(QWidget* parent)
{
    return new Divider(parent);
}

QColor sectionTint(std::string_view key)
{
    switch (sectionColor(key)) {
    case SectionColor::blue:
        return style::tone(style::Tone::blue);
    case SectionColor::indigo:
        return style::tone(style::Tone::indigo);
    case SectionColor::teal:
        return style::tone(style::Tone::teal);
    case SectionColor::cyan:
        return style::tone(style::Tone::cyan);
    case SectionColor::orange:
        return style::tone(style::Tone::orange);
    case SectionColor::green:
        return style::tone(style::Tone::green);
    case SectionColor::purple:
        return style::tone(style::Tone::purple);
    case SectionColor::accent:
        break;
    }
    return style::accent();
}

SectionPage::SectionPage(DashboardModel& model, QWidget* parent) : QWidget(parent), model_(model)
{
    setObjectName("sectionPage");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addWidget(buildBanner());
    column->addWidget(dividerLine(this));

    pageHolder_ = new QVBoxLayout();
    pageHolder_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(pageHolder_, 1);

    // These come last because they use the widgets made above: showHeader() writes to title_ and
    // the buttons, tint() to the banner's labels, and showPage() adds to pageHolder_.
    follow();
    showHeader();
    showBanner();
    showPage();
    showEnabled();
    tint();
}

// The section's symbol and title with the buttons "Erstellen" and "Aktualisieren".
QWidget* SectionPage::buildHeader()
{
    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(20, 14, 20, 14);
    icon_ = new DashboardIcon("circle", style::accent(), header);
    title_ = plainLabel({}, header);
    title_->setObjectName("sectionTitle");
    title_->setFont(titleFont(font()));
    // With no minimum and an ignored size hint a long title cannot widen the column; it is cut off
    // instead, and showHeader() puts the full text in the tooltip.
    title_->setMinimumWidth(0);
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    create_ = headerButton("plus", uiText("Erstellen / herunterladen"), header);
    create_->setObjectName("createButton");
    refresh_ = headerButton("arrow.clockwise", uiText("Aktualisieren"), header);
    refresh_->setObjectName("refreshButton");
    headerRow->addWidget(icon_);
    headerRow->addWidget(title_, 1);
    headerRow->addWidget(create_);
    headerRow->addWidget(refresh_);
    return header;
}

// The banner of a delayed refresh, shown while the runtime retries.
QWidget* SectionPage::buildBanner()
{
    auto* bannerSpace = new QWidget(this);
    auto* bannerMargins = new QVBoxLayout(bannerSpace);
    bannerMargins->setContentsMargins(16, 0, 16, 10);
    // Orange at 8 %.
    auto* banner = new TintedPanel([](const QPalette& palette) { return style::tone(style::Tone::orange, palette); },
                                   0.08, bannerSpace);
    auto* bannerRow = new QHBoxLayout(banner);
    bannerRow->setContentsMargins(10, 10, 10, 10);
    bannerRow->setAlignment(Qt::AlignTop);
    bannerSymbol_ = new QLabel(banner);
    bannerSymbol_->setAlignment(Qt::AlignTop);
    bannerRow->addWidget(bannerSymbol_, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(4);
    bannerTitle_ = plainLabel(uiText("Aktualisierung verzögert – automatischer Neuversuch läuft."), banner);
    QFont bold = style::captionFont(font());
    bold.setBold(true);
    bannerTitle_->setFont(bold);
    bannerTitle_->setWordWrap(true);
    bannerText_ = plainLabel({}, banner);
    bannerText_->setObjectName("bannerText");
    bannerText_->setFont(style::captionFont(font()));
    bannerText_->setWordWrap(true);
    bannerText_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    texts->addWidget(bannerTitle_);
    texts->addWidget(bannerText_);
    bannerRow->addLayout(texts, 1);
    bannerMargins->addWidget(banner);
    // The outer widget, not the tinted panel, is what gets hidden, so the margins around the panel
    // vanish with it.
    banner_ = bannerSpace;
    banner_->setObjectName("refreshDelayBanner");
    return banner_;
}

// The header's buttons, and what the page follows of the model and the runtime.
void SectionPage::follow()
{
    connect(create_, &QToolButton::clicked, this, [this] { model_.setCreation(model_.section()); });
    connect(refresh_, &QToolButton::clicked, this, [this] {
        RuntimeManager& runtime = model_.runtime();
        runtime.trackOperation([&runtime] { return runtime.synchronize(); });
    });
    connect(&model_, &DashboardModel::changed, this, [this](DashboardProperty property) {
        if (property != DashboardProperty::section)
            return;
        showHeader();
        showPage();
        // Needed here too, since entering or leaving "Backups" during maintenance changes whether
        // the column is enabled.
        showEnabled();
    });
    connect(&model_.runtime(), &RuntimeManager::changed, this, [this](RuntimeProperty property) {
        switch (property) {
        case RuntimeProperty::running:
            showHeader();
            showPage();
            break;
        case RuntimeProperty::engineMaintenance:
            showEnabled();
            break;
        case RuntimeProperty::synchronizationError:
        case RuntimeProperty::starting:
        case RuntimeProperty::stopping:
        case RuntimeProperty::forceStopping:
            // The three transitions matter as much as the error: when one ends, an error held back
            // by showBanner() has to appear.
            showBanner();
            break;
        default:
            break;
        }
    });
}

void SectionPage::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        tint();
}

// The colours that follow the palette: the section's, and the banner's orange.
void SectionPage::tint()
{
    icon_->setSymbol(sectionIcon(model_.section()), sectionTint(model_.section()));
    const QColor orange = style::tone(style::Tone::orange, palette());
    // A pixmap and a style sheet hold fixed colours, so both are made again here after a palette
    // change.
    bannerSymbol_->setPixmap(
        icons::symbol("exclamationmark.triangle", orange).pixmap(QSize(16, 16), devicePixelRatioF()));
    const QString color = QStringLiteral("color: %1;").arg(orange.name());
    bannerTitle_->setStyleSheet(color);
    bannerText_->setStyleSheet(color);
}

void SectionPage::showHeader()
{
    const std::string& section = model_.section();
    icon_->setSymbol(sectionIcon(section), sectionTint(section));
    title_->setText(QString::fromStdString(sectionTitle(section)));
    title_->setToolTip(title_->text());
    const bool actions = model_.runtime().running() && isResourceSection(section);
    create_->setVisible(actions);
    refresh_->setVisible(actions);
}

void SectionPage::showBanner()
{
    const RuntimeManager& runtime = model_.runtime();
    const auto& error = runtime.synchronizationError();
    // An error set while the VM starts or stops stays hidden. If it is still set when `starting`
    // turns false, that change brings the call that shows it.
    const bool shown = error && !runtime.stopping() && !runtime.forceStopping() && !runtime.starting();
    if (error)
        bannerText_->setText(QString::fromStdString(*error));
    banner_->setVisible(shown);
}

void SectionPage::showPage()
{
    const std::string& section = model_.section();
    const bool running = model_.runtime().running();
    // The condition groups as (alwaysShown || running), so with the VM stopped "Runtime" finds its
    // row while "Images" gets nullptr. A null entry stands for the placeholder from here on, and
    // `wanted` is then empty.
    const PageEntry* entry = alwaysShown(section) || running ? entryOf(section) : nullptr;
    const std::string wanted = entry ? std::string(section) : std::string();
    // The resource list stays while the section moves among the resource sections.
    if (page_ && !pageSection_.empty() && !wanted.empty() && isResourceSection(pageSection_) &&
        isResourceSection(wanted) && entryOf(pageSection_)->make == entry->make) {
        // The page stays but its label must move on: from "Container" to "Images" the list is kept
        // and pageSection_ becomes "Images", which the next call compares against.
        pageSection_ = wanted;
        return;
    }
    // A change of the running state also leads here; a page that needs no VM, such as "Runtime",
    // is then kept with whatever state it holds.
    if (page_ && pageSection_ == wanted && !wanted.empty())
        return;
    if (page_ && pageSection_.empty() && wanted.empty())
        return;

    // The old page goes before the new one is made, so the two do not exist side by side. Deleting
    // a widget also takes it out of its layout, and on the first call the pointer is null, which
    // delete accepts.
    delete page_;
    QWidget* page = nullptr;
    if (!entry) {
        page = stoppedPlaceholder(this);
        page->setObjectName("stoppedPlaceholder");
    } else if (entry->fit == Fit::scrolled) {
        auto* scroll = new QScrollArea(this);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidget(entry->make(model_, scroll));
        page = scroll;
    } else {
        page = entry->make(model_, this);
    }
    pageSection_ = wanted;
    page_ = page;
    pageHolder_->addWidget(page);
}

// Acts on the whole column, header buttons included, since a disabled parent disables its
// children.
void SectionPage::showEnabled()
{
    setEnabled(!model_.runtime().engineMaintenance() || model_.section() == "Backups");
}

} // namespace qb
