#pragma once

// Serves one control stream: one HTTP/1.1 request, one answer, then the stream closes. Each stream
// runs on a thread of its own, so that a long request (the start, the power-off) holds up no
// other, and "/health" always answers at once.

#include "channel/unique_fd.h"
#include "guest/routes.h"

namespace qb::guest {

void serveControl(UniqueFd stream, Operations& operations);

} // namespace qb::guest
