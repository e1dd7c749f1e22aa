/*
 * Builds the image rows and supplies the text, button and operation helpers used by other resource
 * rows. prepare() joins containers to images by image id and indexes the image list; content()
 * reads both maps to build a row. Clicks either start a tracked inspect request or place a
 * deletion request in the model.
 */
#include "app/dashboard/resources/image_rows.h"

#include <algorithm>
#include <unordered_map>

#include "app/dashboard/logic/dashboard_model.h"
#include "app/dashboard/logic/deletion_requests.h"
#include "app/dashboard/resources/resource_context_menu.h"
#include "app/runtime/runtime_manager.h"
#include "app/views/localized_text.h"
#include "shared/formatting.h"

namespace qb {

// Takes the names by value, so sorting leaves the caller's list alone. With the lead "12 MB" and
// the names web and api, the line ends in "api, web"; plain comparison puts capitals first, so
// "Web" would come before "api".
QString usersLine(std::vector<std::string> names, const QString& lead)
{
    std::ranges::sort(names);
    QString users = QStringLiteral("\u2014");
    if (!names.empty()) {
        users.clear();
        for (const std::string& name : names) {
            if (!users.isEmpty())
                users += QStringLiteral(", ");
            users += QString::fromStdString(name);
        }
    }
    return lead + QStringLiteral(" \u00B7 ") + uiText("Verwendende Container") + QStringLiteral(": ") + users;
}

RowButton iconButton(const QString& title, std::string symbol, std::function<void()> action)
{
    return {.title = title, .symbol = std::move(symbol), .action = std::move(action)};
}

RowButton deleteButton(std::function<void()> action)
{
    return {.title = uiText("Löschen …"), .symbol = "trash", .destructive = true, .action = std::move(action)};
}

void startTracked(RuntimeManager& runtime, std::function<QCoro::Task<>()> operation)
{
    // The lambda captures nothing on purpose. Captures would live in the temporary lambda object,
    // which is gone after this statement, while parameters are kept in the coroutine's own frame
    // until it finishes. The runtime is still a reference and must outlive the operation.
    [](RuntimeManager& runtime, std::function<QCoro::Task<>()> operation) -> QCoro::Task<> {
        co_await runtime.trackOperation(std::move(operation));
    }(runtime, std::move(operation));
}

void showImageDetails(RuntimeManager& runtime, const std::string& id)
{
    startTracked(runtime, [&runtime, path = "/images/" + pathSegment(id) + "/json"] { return runtime.inspect(path); });
}

// Deletes nothing itself: the request waits in the model with its question and the endpoint to
// delete.
void confirmImageDeletion(DashboardModel& model, const DockerImage& image)
{
    model.setDeletion(DeleteRequest{.title = localized("Image %1 löschen?", {image.name()}),
                                    .target = DeleteRequest::Endpoint{imageEndpoint(image)}});
}

namespace {

class ImageRows : public ResourceRowKind {
public:
    explicit ImageRows(DashboardModel& model) : model_(model), runtime_(model.runtime()) {}

    std::vector<RuntimeProperty> runtimeDependencies() const override
    {
        // Containers matter here because each row lists the containers that use its image.
        return {RuntimeProperty::images, RuntimeProperty::containers};
    }

    void prepare() override
    {
        users_.clear();
        for (const DockerContainer& container : runtime_.containers()) {
            // A container without an image id cannot be matched to a row and is skipped.
            if (container.ImageID)
                users_[*container.ImageID].push_back(container.name());
        }
        positions_.clear();
        const auto& images = runtime_.images();
        for (std::size_t index = 0; index < images.size(); ++index)
            positions_.emplace(images[index].Id, index);
    }

    std::vector<std::string> identifiers() const override
    {
        std::vector<std::string> ids;
        ids.reserve(runtime_.images().size());
        for (const DockerImage& image : runtime_.images())
            ids.push_back(image.Id);
        return ids;
    }

    RowContent content(const std::string& id) const override
    {
        const DockerImage* image = find(id);
        if (image == nullptr)
            return {};
        // The users come from the last prepare(), even if the containers have changed since. An
        // image without an entry gets an empty list, which usersLine() shows as a dash.
        const auto users = users_.find(id);
        RowContent row{.section = "Images", .title = QString::fromStdString(image->name())};
        row.lines.push_back(RowLine{});
        row.lines.back().text = usersLine(users == users_.end() ? std::vector<std::string>{} : users->second,
                                          QString::fromStdString(fileSize(image->Size)));
        row.lines.back().tooltip = row.lines.back().text;
        RuntimeManager& runtime = runtime_;
        row.buttons.push_back(
            iconButton(uiText("Details"), "info.circle", [&runtime, id] { showImageDetails(runtime, id); }));
        // Looks the image up again on the click, since the pointer from above may no longer be
        // valid by then; if the image is gone, nothing happens. Unlike the details handler it
        // captures `this`, so this object must still exist when the button is clicked.
        row.buttons.push_back(deleteButton([this, id] {
            if (const DockerImage* image = find(id))
                confirmImageDeletion(model_, *image);
        }));
        return row;
    }

    void fillContextMenu(QMenu& menu, const std::set<std::string>& targets) override
    {
        fillResourceContextMenu(menu, model_, targets);
    }

    void showDetails(const std::string& id) override { showImageDetails(runtime_, id); }

private:
    // Uses the indexed position only if it is in range and still holds this id; otherwise it
    // searches the list, so a call after a list change but before prepare() still finds the right
    // image.
    const DockerImage* find(const std::string& id) const
    {
        const auto& images = runtime_.images();
        const auto position = positions_.find(id);
        if (position != positions_.end() && position->second < images.size() && images[position->second].Id == id)
            return &images[position->second];
        const auto found = std::ranges::find(images, id, &DockerImage::Id);
        return found == images.end() ? nullptr : &*found;
    }

    DashboardModel& model_;
    RuntimeManager& runtime_;
    std::unordered_map<std::string, std::vector<std::string>> users_; // by image id
    // Positions in the image list as of the last prepare(), to be read through find(), which
    // checks them.
    std::unordered_map<std::string, std::size_t> positions_;
};

} // namespace

// The class is local to this file, so other code gets the rows only through this function and the
// base interface. The model must outlive the result.
std::unique_ptr<ResourceRowKind> makeImageRows(DashboardModel& model)
{
    return std::make_unique<ImageRows>(model);
}

} // namespace qb
