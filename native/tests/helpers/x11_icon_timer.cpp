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

#include "main_loop_app.h"
#include "shell/gtk/x11_app_icons.hpp"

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
    auto app = std::make_shared<test_support::MainLoopApp>(std::move(plugins));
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
