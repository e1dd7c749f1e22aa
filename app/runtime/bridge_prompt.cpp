/*
 * Picks the adapter a bridging question starts on and the title each choice shows, both worked out
 * from the adapter data alone.
 */
#include "app/runtime/bridge_prompt.h"

#include <QString>

namespace qb {

std::size_t preselectedAdapter(const std::vector<NetworkAdapter>& adapters, const std::string& bridgeID)
{
    // An empty bridgeID must not match an adapter whose identifier is empty too.
    for (std::size_t index = 0; index < adapters.size(); ++index)
        if (!bridgeID.empty() && adapters[index].identifier == bridgeID)
            return index;
    for (std::size_t index = 0; index < adapters.size(); ++index)
        if (QString::fromStdString(adapters[index].displayName).contains(u"ethernet", Qt::CaseInsensitive))
            return index;
    return 0;
}

std::string adapterTitle(const NetworkAdapter& adapter)
{
    return adapter.displayName.empty() ? adapter.identifier : adapter.displayName;
}

} // namespace qb
