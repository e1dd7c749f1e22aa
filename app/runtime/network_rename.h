#pragma once

// The rules of a network rename by re-creation, apart from the requests it sends: which names and
// networks qualify, the create body that makes the network again under a name, whether a
// container still refers to it, and the recovery file kept while the old network is gone.

#include <string>

#include "shared/json.h"

namespace qb {

// The create body of a network like the one `inspected` describes (the engine's inspect answer),
// called `name`: "Name" and the settings that define the network, copied unchanged. Throws
// AppFailure when the name is not a valid network name or a reserved one, when the network is not
// an own local bridge, macvlan or ipvlan network, or when containers are attached to it.
json::Value networkRenamePayload(const json::Value& inspected, const std::string& name);

// Whether an element of the engine's network list is called `name`. Throws AppFailure
// "Ungültige Netzwerkantwort." unless the list is an array of objects.
bool networkNameTaken(const json::Value& networks, const std::string& name);

// Whether a container of the engine's list of all containers, stopped ones too, is attached to the
// network `id` called `name` or runs in it. Throws AppFailure "Ungültige Netzwerkantwort." unless
// the list is an array of objects.
bool containersUseNetwork(const json::Value& containers, const std::string& id, const std::string& name);

// The recovery file's bytes for a create body: indented, keys sorted, UTF-8.
std::string recoveryFileContents(const json::Value& body);

} // namespace qb
