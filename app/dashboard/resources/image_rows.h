#pragma once

// The rows of the "Images" section, and what the rows of images, volumes and networks share: the
// users line, the icon buttons and the start of a tracked operation.

#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/dashboard/resources/resource_list.h"

namespace qb {

class DashboardModel;
class RuntimeManager;

// The rows of the "Images" section, in the runtime's order.
std::unique_ptr<ResourceRowKind> makeImageRows(DashboardModel& model);

// "<lead> · Verwendende Container: <names>": the names sorted by plain comparison, joined by ", ",
// or "—" when there are none.
QString usersLine(std::vector<std::string> names, const QString& lead);

// An icon-only button whose title is its tooltip and accessible name.
RowButton iconButton(const QString& title, std::string symbol, std::function<void()> action);
// The delete button of a row: the trash symbol, destructive, "Löschen …" to assistive tools.
RowButton deleteButton(std::function<void()> action);

// Starts `operation` through the runtime's operation tracking and returns at once: the runtime
// counts it while it runs and reports its failure.
void startTracked(RuntimeManager& runtime, std::function<QCoro::Task<>()> operation);

// The image's detail load: its inspect data in the detail column.
void showImageDetails(RuntimeManager& runtime, const std::string& id);

// Stores the request to delete the image `image` (by identifier) in the model's `deletion`.
void confirmImageDeletion(DashboardModel& model, const DockerImage& image);

} // namespace qb
