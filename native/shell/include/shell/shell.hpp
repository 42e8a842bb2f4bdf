// Everything a module of the system needs from the desktop shell.
#pragma once

#include "shell/app.hpp"
#include "shell/app_config.hpp"
#include "shell/app_icons.hpp"
#include "shell/assets.hpp"
#include "shell/command.hpp"
#include "shell/global_shortcuts.hpp"
#include "shell/launch_at_login.hpp"
#include "shell/pasteboard.hpp"
#include "shell/scripting.hpp"
#include "shell/status.hpp"
#include "shell/tray.hpp"
#include "shell/window.hpp"
