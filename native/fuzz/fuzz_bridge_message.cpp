// The page's messages as the shell reads them, and the scripts written from what was read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/drop_result.h"
#include "bridge_protocol.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto message = shell::bridge::parse_message(text);
    if (message) {
        if (message->id <= 0 || !message->invocation.args.is_object()) std::abort();
        // Answering with what the page sent walks the whole value.
        velmora::drop_result(
            shell::bridge::reply_script(message->id, {true, message->invocation.args}),
            "a fuzzer looks for faults, not at answers");
    } else {
        for (const auto id : message.error().ids) {
            if (id <= 0) std::abort();
            velmora::drop_result(shell::bridge::reply_script(id, {false, message.error().message}),
                                 "a fuzzer looks for faults, not at answers");
        }
    }
    velmora::drop_result(shell::bridge::event_script("fuzz", text),
                         "a fuzzer looks for faults, not at answers");
    return 0;
}
