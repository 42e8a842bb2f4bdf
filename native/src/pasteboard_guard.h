// One save-change-restore of the pasteboard at a time. The fallback copy of a capture and the
// paste-back each save the user's text, put text of their own on the pasteboard and restore the
// saved text at the end; one running inside the other would save the other's text and leave it
// behind in place of the user's.
#pragma once

#include <mutex>

namespace velmora {

// Held from the save to the restore. Take it after any other lock of the system is released:
// it is never held together with one.
[[nodiscard]] std::unique_lock<std::mutex> lock_pasteboard_round_trip();

}  // namespace velmora
