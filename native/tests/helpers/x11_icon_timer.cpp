// Times the source-application icon lookup for benchmarks: asks the X11 icon plug-in N times for
// the icon of the application CLASS whose process is PID (x11_icon_timer CLASS PID N) and prints
// the milliseconds of each lookup on one line, or "error: no icon" when a lookup gave none. The
// lookups run on a thread of their own while the main loop answers, as on a capture thread.
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "shell/app.hpp"
#include "shell/gtk/x11_app_icons.hpp"

namespace {

class LoopApp final : public shell::App {
  public:
    explicit LoopApp(shell::Plugins plugins) : App(std::move(plugins)) {}
    shell::Status start() { return initialize_plugins(); }

    std::shared_ptr<shell::Window> window(std::string_view) override { return nullptr; }
    shell::Status emit(std::string_view, std::string_view) override { return unsupported(); }
    shell::Status set_activation_policy(shell::ActivationPolicy) override { return unsupported(); }
    shell::Status create_tray(shell::TrayConfig) override { return unsupported(); }
    void exit(int) override {}
    bool is_main_thread() const override { return std::this_thread::get_id() == main_; }
    shell::Status post_after(std::chrono::milliseconds, shell::MainTask) override {
        return unsupported();
    }
    shell::Status post(shell::MainTask task) override {
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<shell::MainTask*>(data))();
                return G_SOURCE_REMOVE;
            },
            new shell::MainTask(std::move(task)),
            [](gpointer data) { delete static_cast<shell::MainTask*>(data); });
        return {};
    }

  private:
    static shell::Status unsupported() { return std::unexpected(std::string("not supported")); }
    std::thread::id main_ = std::this_thread::get_id();
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 || !gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "usage: x11_icon_timer CLASS PID COUNT (on a display)\n");
        return 2;
    }
    const std::string name = argv[1];
    const auto pid = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
    const int count = std::atoi(argv[3]);
    shell::Plugins plugins;
    plugins.app_icons = shell::gtk::make_app_icons();
    auto app = std::make_shared<LoopApp>(std::move(plugins));
    if (!app->start()) return 2;
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    std::string line;
    std::thread timer([&] {
        for (int i = 0; i < count; ++i) {
            const auto started = std::chrono::steady_clock::now();
            const auto icon = app->app_icons().icon_data_url(name, pid);
            const std::chrono::duration<double, std::milli> took =
                std::chrono::steady_clock::now() - started;
            if (!icon) {
                line = "error: no icon";
                break;
            }
            line += (i == 0 ? "" : " ") + std::to_string(took.count());
        }
        g_main_loop_quit(loop);
    });
    g_main_loop_run(loop);
    timer.join();
    g_main_loop_unref(loop);
    std::printf("%s\n", line.c_str());
    return line.starts_with("error") ? 1 : 0;
}
