// The tray item on libayatana-appindicator3 with a GTK menu (internal to the backend).
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "shell/app.hpp"
#include "shell/tray.hpp"

namespace shell::gtk {

class Tray {
  public:
    // Main thread. Fails when the icon is not a PNG or the item cannot be made.
    [[nodiscard]] static std::expected<std::unique_ptr<Tray>, std::string> create(
        App& app, TrayConfig config);
    ~Tray();

  private:
    struct Parts;
    explicit Tray(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> parts_;
};

}  // namespace shell::gtk
