// The process holds the providers' API keys and the database passphrase in clear: a core file
// written at a crash (a raised `ulimit -c`, a crash collector) would put them on disk. Like
// password managers and key agents, the program turns its own dumps off at start.
#pragma once

#include <expected>
#include <string>

namespace velmora {

// Makes this process leave no core file and refuse a debugger's attach by the same user (Linux:
// not dumpable; elsewhere a core size limit of zero). Programs it starts are not affected: they
// are dumpable again once they run their own executable. Call it first, before anything secret
// is read. Gives the system's error text when the system refuses.
[[nodiscard]] std::expected<void, std::string> forbid_core_dumps();

}  // namespace velmora
