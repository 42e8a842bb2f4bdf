// What a program tells the desktop's accessibility service (AT-SPI) is selected in its focused
// text, asked over the accessibility bus. Unlike PRIMARY, which some programs (Qt's) go on owning
// after the highlight is gone, this is what is selected now. Internal to the GTK backend.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

namespace shell::gtk::atspi {

// Keeps the bus connection, the process behind each connection on it and each program's focused
// text between questions. Not for concurrent use: its owner asks one question at a time.
class SelectionReader {
  public:
    SelectionReader();
    ~SelectionReader();
    SelectionReader(const SelectionReader&) = delete;
    SelectionReader& operator=(const SelectionReader&) = delete;

    // The text selected in the focused text of the programs of process `pid`; empty when the
    // program tells that nothing is selected there. An error when it tells nothing within
    // `limit`: no accessibility bus, the process is not on it, nothing focused that holds text,
    // no answer in time.
    [[nodiscard]] std::expected<std::string, std::string> selected_text(
        std::uint32_t pid, std::chrono::milliseconds limit);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace shell::gtk::atspi
