#pragma once

// Without a display the app runs on the offscreen platform, whose windows cannot be raised,
// grabbed or hinted and which has no tray. Qt warns about each such call, and the app makes them
// as it does with a display; these warnings say nothing to the person reading the terminal.

namespace qb {

// From now on Qt's notices of window features that the offscreen platform lacks, and of the
// tray's signal that it does not have, are dropped; every other message goes where it went.
void quietOffscreenNotices();

} // namespace qb
