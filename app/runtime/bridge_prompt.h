#pragma once

// The question that offers bridged networking when a macvlan network needs it. The runtime decides
// when to ask and what follows the answer; the shell shows the question as a modal dialog with a
// choice of the host's bridgeable adapters.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "platform/machine.h"

namespace qb {

struct BridgeQuestion {
    std::string message;         // the headline
    std::string informativeText; // the explanation below it
    // The adapters to choose from, in the host's order; with none the question only informs and
    // has nothing to accept.
    std::vector<NetworkAdapter> adapters;
    std::size_t preselected = 0; // an index into `adapters`
};

class BridgePrompt {
public:
    BridgePrompt() = default;
    BridgePrompt(const BridgePrompt&) = delete;
    BridgePrompt& operator=(const BridgePrompt&) = delete;
    virtual ~BridgePrompt() = default;

    // Brings the app to the front, shows the question and completes when the user has answered:
    // with the index of the chosen adapter when they switched to it, with none otherwise. Texts
    // arrive as German originals; the prompt looks them up.
    virtual QCoro::Task<std::optional<std::size_t>> ask(BridgeQuestion question) = 0;
};

// The adapter to preselect: the one whose identifier is `bridgeID`, else the first whose display
// name contains "ethernet" in any case, else the first. Only for a list that is not empty.
std::size_t preselectedAdapter(const std::vector<NetworkAdapter>& adapters, const std::string& bridgeID);

// The title of an adapter in the choice: its display name, or its identifier when it has none.
std::string adapterTitle(const NetworkAdapter& adapter);

} // namespace qb
