#pragma once

// The one way a sheet runs its operation: the sheet hears the outcome while it still exists; once
// it is gone (closed while the operation ran), a failure goes to the app's alert instead, so that
// it is neither lost nor handed to a deleted widget.

#include <QObject>

#include <exception>
#include <functional>

#include <qcoro/qcorotask.h>

namespace qb {

class RuntimeManager;

// Starts `operation` at once; `finished` gets its failure, or none, while `owner` lives.
void runSheetOperation(QObject* owner, RuntimeManager& runtime, std::function<QCoro::Task<>()> operation,
                       std::function<void(std::exception_ptr)> finished);

// The text a sheet shows for a failure, in the app's language.
QString failureText(const std::exception_ptr& failure);

} // namespace qb
