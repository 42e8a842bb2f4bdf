#include "lib/core_dumps.h"

#include <sys/resource.h>

#include <cerrno>
#include <system_error>

#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace velmora {

std::expected<void, std::string> forbid_core_dumps() {
#ifdef __linux__
    // Not dumpable: no core at any limit, nor through a core_pattern pipe, and no ptrace attach
    // or /proc memory read by other processes of the user.
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0) return {};
#else
    const rlimit none{0, 0};
    if (::setrlimit(RLIMIT_CORE, &none) == 0) return {};
#endif
    return std::unexpected(std::system_category().message(errno));
}

}  // namespace velmora
