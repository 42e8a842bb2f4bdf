# velmora_embed_file(OUTPUT <cpp> FILE <path> FUNCTION <qualified name>)
# Writes a source file defining `std::span<const std::uint8_t> <name>()` over the file's bytes.
# Runs at configure time; the file is a configure dependency, so a changed picture is picked up.
function(velmora_embed_file)
  cmake_parse_arguments(ARG "" "OUTPUT;FILE;NAMESPACE;FUNCTION;HEADER" "" ${ARGN})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${ARG_FILE}")
  file(READ "${ARG_FILE}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n    " bytes "${bytes}")
  file(CONFIGURE OUTPUT "${ARG_OUTPUT}" CONTENT [[
// Generated from @ARG_FILE@ by velmora_embed_file(); do not edit.
#include "@ARG_HEADER@"

namespace @ARG_NAMESPACE@ {
namespace {
constexpr std::uint8_t bytes[] = {
    @bytes@
};
}  // namespace

std::span<const std::uint8_t> @ARG_FUNCTION@() { return bytes; }

}  // namespace @ARG_NAMESPACE@
]] @ONLY)
endfunction()
