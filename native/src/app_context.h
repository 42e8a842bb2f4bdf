// The application context the desktop shell is started with, fixed at build time: the product,
// its version, the one window "main", the page's embedded files, the default window icon, and
// the shell script commands the page is permitted to call.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "shell/app_config.hpp"
#include "shell/assets.hpp"

namespace velmora {

inline constexpr std::string_view product_name = "Velmora";
inline constexpr std::string_view app_version = "1.0.0";
inline constexpr std::string_view app_identifier = "app.velmora.desktop";

// One module of the shell's script interface and the commands of it the page may call.
struct ScriptPermission {
    std::string_view module;
    std::span<const std::string_view> commands;
};

// The permitted script commands of the page in window "main". The program's own commands are
// not listed: they are always allowed. This shell has none of these modules: a page message can
// only name a command of the table, and the page's listen and unlisten never leave the page. So
// the list is kept as data, and nothing needs to check a request against it.
std::span<const ScriptPermission> page_permissions();

// Whether the page may call `command` of the shell's script module `module`.
bool page_may_call(std::string_view module, std::string_view command);

// Builds the context around the embedded page files. Whether a development build loads the page
// from the development server instead is the shell's decision.
shell::AppConfig build_app_context(shell::AssetTable assets);

}  // namespace velmora
