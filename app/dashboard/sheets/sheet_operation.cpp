/*
 * Runs a sheet's coroutine and routes its outcome: first to the owner's `finished` callback, then,
 * if nobody took it, to the runtime's report.
 */
#include "app/dashboard/sheets/sheet_operation.h"

#include <QAbstractButton>
#include <QPointer>

#include <utility>

#include "app/runtime/runtime_manager.h"
#include "app/views/sheet.h"
#include "platform/async/cancellation.h"
#include "platform/async/task_handle.h"
#include "shared/failure.h"
#include "shared/texts.h"

namespace qb {

void runSheetOperation(QObject* owner, RuntimeManager& runtime, std::function<QCoro::Task<>()> operation,
                       std::function<bool(std::exception_ptr)> finished)
{
    // Both are held as QPointer because either can be destroyed while the operation is suspended;
    // they are tested only after it has ended.
    TaskHandle::start([owner = QPointer(owner), runtime = QPointer(&runtime), operation = std::move(operation),
                       finished = std::move(finished)](CancellationToken) -> QCoro::Task<> {
        std::exception_ptr failure;
        try {
            co_await operation();
        } catch (...) {
            failure = std::current_exception();
        }
        // `finished` is also called on success, with a null failure.
        if (owner && finished(failure))
            co_return;
        bool cancelled = false;
        try {
            // An exception_ptr does not reveal its type, so it is rethrown to tell Cancelled,
            // which is not reported, from a real failure.
            if (failure)
                std::rethrow_exception(failure);
        } catch (const Cancelled&) {
            cancelled = true;
        } catch (...) {
        }
        if (failure && !cancelled && runtime)
            runtime->report(failure);
    });
}

bool sheetShows(const QWidget* content)
{
    const Sheet* sheet = Sheet::containing(content);
    return sheet == nullptr || sheet->isOpen();
}

QString failureText(const std::exception_ptr& failure)
{
    return QString::fromStdString(localized(describe(failure)));
}

} // namespace qb
