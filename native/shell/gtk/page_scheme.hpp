// Serves the embedded page files to the web views from the scheme velmora://localhost.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/assets.hpp"

namespace shell::gtk {

// The table must outlive the context (the generated tables are static).
void register_page_scheme(WebKitWebContext* context, AssetTable assets);

}  // namespace shell::gtk
