// The selection probe's one line of output: application name, process id and selected text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/drop_result.h"
#include "osascript.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view output(reinterpret_cast<const char*>(data), size);
    const auto read = velmora::parse_probe_output(output);
    if (read.app_name.size() + read.selected_text.size() > output.size()) std::abort();
    velmora::drop_result(velmora::parse_process_id(output),
                         "a fuzzer looks for faults, not at answers");
    return 0;
}
