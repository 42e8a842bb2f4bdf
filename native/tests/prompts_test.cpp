#include "prompts.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(RenderPrompt, ReplacesEveryPlaceholderOnce) {
    EXPECT_EQ(render_prompt("A {{text}} B {{text}}", "L", "a"), "A a B a");
    // Inserted text is not scanned again.
    EXPECT_EQ(render_prompt("<{{text}}>", "L", "{{text}}"), "<{{text}}>");
    EXPECT_EQ(render_prompt("{{Text}} {{text", "L", "t"), "{{Text}} {{text\n\nL:\nt");
}

TEST(RenderPrompt, AppendsLabelAndTextWithoutThePlaceholder) {
    EXPECT_EQ(render_prompt("Improve.", "Text to improve", "hello "),
              "Improve.\n\nText to improve:\nhello ");
    EXPECT_EQ(render_prompt("P\n", "L", ""), "P\n\n\nL:\n");
}

}  // namespace
}  // namespace velmora
