#include "app/commands/launch_controller.h"

namespace qb {

void LaunchController::start(RuntimeManager&, bool) {}

} // namespace qb
