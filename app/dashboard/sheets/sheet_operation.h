#pragma once

// The one way a sheet runs its operation: the sheet hears the outcome while it still exists; once
// it is gone (closed while the operation ran), a failure goes to the app's alert instead, so that
// it is neither lost nor handed to a deleted widget.

#include <QObject>
#include <QWidget>

#include <exception>
#include <functional>

#include <qcoro/qcorotask.h>

namespace qb {

class RuntimeManager;

// Starts `operation` at once; `finished` gets its failure, or none, while `owner` lives, and
// returns whether its sheet still showed to take it. A failure that no sheet took goes to the
// runtime's error.
void runSheetOperation(QObject* owner, RuntimeManager& runtime, std::function<QCoro::Task<>()> operation,
                       std::function<bool(std::exception_ptr)> finished);

// Whether the sheet that shows `content` is open; true for content shown by no sheet.
bool sheetShows(const QWidget* content);

// The text a sheet shows for a failure, in the app's language.
QString failureText(const std::exception_ptr& failure);

} // namespace qb
