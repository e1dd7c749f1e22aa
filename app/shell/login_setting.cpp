#include "app/shell/login_setting.h"

#include <exception>
#include <utility>

#include "shared/failure.h"
#include "shared/texts.h"

namespace qb {
namespace {

bool counts(LoginItemStatus status)
{
    return status == LoginItemStatus::enabled || status == LoginItemStatus::requiresApproval;
}

} // namespace

LaunchAtLoginSetting::LaunchAtLoginSetting(LoginItem& item, QObject* parent)
    : QObject(parent)
    , item_(item)
    , status_(item.status())
{
}

bool LaunchAtLoginSetting::isEnabled() const
{
    return counts(status_);
}

void LaunchAtLoginSetting::setEnabled(bool wanted)
{
    std::optional<std::string> error;
    try {
        const bool registered = counts(item_.status());
        if (wanted && !registered)
            item_.registerItem();
        else if (!wanted && registered)
            item_.unregisterItem();
    } catch (const std::exception& failure) {
        error = localized("Autostart konnte nicht geändert werden: ") + describe(failure);
    }
    show(item_.status(), std::move(error));
}

void LaunchAtLoginSetting::refreshStatus()
{
    show(item_.status(), error_);
}

void LaunchAtLoginSetting::openLoginItems()
{
    item_.openSettings();
}

void LaunchAtLoginSetting::show(LoginItemStatus status, std::optional<std::string> error)
{
    if (status == status_ && error == error_)
        return;
    status_ = status;
    error_ = std::move(error);
    emit changed();
}

} // namespace qb
