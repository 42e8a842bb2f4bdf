#include "prompts.h"

namespace velmora {

std::string render_prompt(std::string_view prompt_template, std::string_view label,
                          std::string_view text) {
    std::string prompt;
    if (prompt_template.find(kTextPlaceholder) == std::string_view::npos) {
        prompt.reserve(prompt_template.size() + label.size() + text.size() + 4);
        prompt.append(prompt_template).append("\n\n").append(label).append(":\n").append(text);
        return prompt;
    }
    std::size_t start = 0;
    for (auto found = prompt_template.find(kTextPlaceholder); found != std::string_view::npos;
         found = prompt_template.find(kTextPlaceholder, start)) {
        prompt.append(prompt_template.substr(start, found - start)).append(text);
        start = found + kTextPlaceholder.size();
    }
    prompt.append(prompt_template.substr(start));
    return prompt;
}

}  // namespace velmora
