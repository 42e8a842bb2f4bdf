#include "main_loop_app.h"

#include <glib.h>

namespace test_support {

shell::Status MainLoopApp::post(shell::MainTask task) {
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

shell::Status MainLoopApp::unsupported() {
    return std::unexpected(std::string("not supported by this program's application handle"));
}

}  // namespace test_support
