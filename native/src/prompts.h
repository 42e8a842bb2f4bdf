// Prompt rendering: a template with the "{{text}}" placeholder gets the user's text in its
// place; any other template gets the label and the text appended after a blank line.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

inline constexpr std::string_view kTextPlaceholder = "{{text}}";

// Never fails. Inserted text is not scanned again, so a placeholder inside it stays as it is.
std::string render_prompt(std::string_view prompt_template, std::string_view label,
                          std::string_view text);

}  // namespace velmora
