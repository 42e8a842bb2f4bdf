#include "pasteboard_guard.h"

namespace velmora {

std::unique_lock<std::mutex> lock_pasteboard_round_trip() {
    static std::mutex round_trip;
    return std::unique_lock(round_trip);
}

}  // namespace velmora
