#include "platform/async/cancellation.h"

#include "shared/texts.h"

#include <atomic>
#include <map>
#include <mutex>
#include <utility>

namespace qb {

Cancelled::Cancelled() : std::runtime_error(localized("Vorgang abgebrochen.")) {}

bool isCancellation(const std::exception_ptr& error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const Cancelled&) {
        return true;
    } catch (...) {
        return false;
    }
}

struct detail::CancellationState {
    std::atomic<bool> cancelled = false;
    std::mutex mutex;
    std::uint64_t nextId = 1;
    std::map<std::uint64_t, std::function<void()>> callbacks;
};

CancellationToken::CancellationToken() : state_(std::make_shared<detail::CancellationState>()) {}

void CancellationToken::cancel() const
{
    std::map<std::uint64_t, std::function<void()>> callbacks;
    {
        const std::lock_guard lock(state_->mutex);
        if (state_->cancelled.exchange(true))
            return;
        callbacks.swap(state_->callbacks);
    }
    for (auto& [id, callback] : callbacks)
        callback();
}

bool CancellationToken::isCancelled() const
{
    return state_->cancelled.load();
}

void CancellationToken::check() const
{
    if (isCancelled())
        throw Cancelled();
}

CancellationToken::Registration CancellationToken::onCancel(std::function<void()> callback) const
{
    {
        const std::lock_guard lock(state_->mutex);
        if (!state_->cancelled) {
            const auto id = state_->nextId++;
            state_->callbacks.emplace(id, std::move(callback));
            return Registration(state_, id);
        }
    }
    callback();
    return {};
}

CancellationToken::Registration::Registration(Registration&& other) noexcept
    : state_(std::move(other.state_))
    , id_(std::exchange(other.id_, 0))
{
}

CancellationToken::Registration& CancellationToken::Registration::operator=(Registration&& other) noexcept
{
    if (this != &other) {
        reset();
        state_ = std::move(other.state_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

CancellationToken::Registration::~Registration()
{
    reset();
}

void CancellationToken::Registration::reset()
{
    if (const auto state = state_.lock()) {
        const std::lock_guard lock(state->mutex);
        state->callbacks.erase(id_);
    }
    state_.reset();
    id_ = 0;
}

} // namespace qb
