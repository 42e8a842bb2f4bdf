// The application handle that plug-ins need in a test or benchmark program: no windows, no tray,
// no page; tasks posted to the main thread run on the GLib main loop of the thread that made it.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "shell/app.hpp"

namespace test_support {

class MainLoopApp final : public shell::App {
  public:
    explicit MainLoopApp(shell::Plugins plugins) : App(std::move(plugins)) {}

    // Initializes the plug-ins; call it once, on the thread whose main loop answers.
    [[nodiscard]] shell::Status start() { return initialize_plugins(); }

    std::shared_ptr<shell::Window> window(std::string_view) override { return nullptr; }
    shell::Status emit(std::string_view, std::string_view) override { return unsupported(); }
    shell::Status set_activation_policy(shell::ActivationPolicy) override { return unsupported(); }
    shell::Status create_tray(shell::TrayConfig) override { return unsupported(); }
    void exit(int) override {}
    bool is_main_thread() const override { return std::this_thread::get_id() == main_; }
    shell::Status post(shell::MainTask task) override;
    shell::Status post_after(std::chrono::milliseconds, shell::MainTask) override {
        return unsupported();
    }

  private:
    static shell::Status unsupported();

    std::thread::id main_ = std::this_thread::get_id();
};

}  // namespace test_support
