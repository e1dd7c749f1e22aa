#include "app/dashboard/resource_list.h"

#include <QListView>
#include <QPalette>
#include <QStringList>
#include <QVBoxLayout>

#include <algorithm>

namespace qb {

RowColor RowColor::section(std::string_view key)
{
    switch (sectionColor(key)) {
    case SectionColor::blue:
        return of(style::Tone::blue);
    case SectionColor::indigo:
        return of(style::Tone::indigo);
    case SectionColor::teal:
        return of(style::Tone::teal);
    case SectionColor::cyan:
        return of(style::Tone::cyan);
    case SectionColor::orange:
        return of(style::Tone::orange);
    case SectionColor::green:
        return of(style::Tone::green);
    case SectionColor::purple:
        return of(style::Tone::purple);
    case SectionColor::accent:
        break;
    }
    return accent();
}

QColor RowColor::resolve(const QPalette& palette) const
{
    switch (role) {
    case Role::primary:
        return palette.color(QPalette::WindowText);
    case Role::secondary:
        return style::secondaryText(palette);
    case Role::accent:
        return palette.color(QPalette::Highlight);
    case Role::tone:
        break;
    }
    return style::tone(tone, palette);
}

bool RowButton::sameLook(const RowButton& other) const
{
    return title == other.title && symbol == other.symbol && color == other.color && text == other.text &&
           tooltip == other.tooltip && accessibleValue == other.accessibleValue && enabled == other.enabled &&
           destructive == other.destructive && bool(action) == bool(other.action) && bool(menu) == bool(other.menu);
}

namespace {

bool sameButtons(const std::vector<RowButton>& a, const std::vector<RowButton>& b)
{
    return std::ranges::equal(a, b, [](const RowButton& x, const RowButton& y) { return x.sameLook(y); });
}

} // namespace

bool RowContent::sameLook(const RowContent& other) const
{
    return layout == other.layout && section == other.section && title == other.title &&
           titleAside == other.titleAside && lines == other.lines && dimmed == other.dimmed && badge == other.badge &&
           buttonSpacing == other.buttonSpacing && sameButtons(sideButtons, other.sideButtons) &&
           sameButtons(buttons, other.buttons);
}

QString accessibleRowText(const RowContent& content)
{
    QStringList parts{content.title};
    if (!content.titleAside.isEmpty())
        parts << content.titleAside;
    if (content.badge)
        parts << content.badge->title;
    for (const RowLine& line : content.lines)
        parts << line.text;
    return parts.join(QStringLiteral(", "));
}

namespace {

// The rows of a section that has none.
class NoRows : public ResourceRowKind {
public:
    std::vector<RuntimeProperty> runtimeDependencies() const override { return {}; }
    std::vector<std::string> identifiers() const override { return {}; }
    RowContent content(const std::string&) const override { return {}; }
    void fillContextMenu(QMenu&, const std::set<std::string>&) override {}
    void showDetails(const std::string&) override {}
};

} // namespace

std::unique_ptr<ResourceRowKind> makeRowKind(std::string_view, DashboardModel&)
{
    return std::make_unique<NoRows>();
}

class ResourceListController {
public:
    explicit ResourceListController(DashboardModel& model) : kind(makeRowKind(model.section(), model)) {}
    std::unique_ptr<ResourceRowKind> kind;
};

ResourceListView::ResourceListView(DashboardModel& model, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , list_(new QListView(this))
    , controller_(std::make_unique<ResourceListController>(model))
{
    list_->setObjectName(QStringLiteral("resourceList"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list_);
}

ResourceListView::~ResourceListView() = default;

ResourceRowKind& ResourceListView::kind() const
{
    return *controller_->kind;
}

} // namespace qb
