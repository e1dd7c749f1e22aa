#pragma once

// The app's Docker context "quillbarrow": how the Docker tool's answers about it are read.

#include <string>
#include <string_view>
#include <vector>

namespace qb::DockerContext {

inline constexpr std::string_view name = "quillbarrow";
inline constexpr std::string_view description = "Quillbarrow Linux runtime";

// The Docker tool's arguments that list the contexts' names, inspect the app's context, and
// create it for `endpoint` ("unix://" and the path of "docker.sock").
std::vector<std::string> listArguments();
std::vector<std::string> inspectArguments();
std::vector<std::string> createArguments(std::string_view endpoint);

// Whether the output of the list names the app's context: one of its lines is exactly the name.
bool listed(std::string_view listOutput);

// Throws AppFailure (a foreign context of that name) unless the output of the inspect run is a
// list whose first object's Endpoints.docker.Host is `endpoint`, character for character.
// Output that is no JSON throws json::Error.
void requireEndpoint(std::string_view inspectOutput, std::string_view endpoint);

} // namespace qb::DockerContext
