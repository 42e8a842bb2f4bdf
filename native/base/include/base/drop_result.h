// A result dropped on purpose, with the reason where it is dropped:
//     drop_result(window.show(), "the focus below brings the window up as well");
// The reason must be a non-empty string literal, so every such call says why; a bare (void) cast
// of a call is refused by scripts/check-discards.mjs.
#pragma once

#include <cstddef>

namespace velmora {

template <class Result, std::size_t N>
constexpr void drop_result(Result&&, const char (&)[N]) noexcept {
    static_assert(N > 1, "say why the result is dropped");
}

}  // namespace velmora
