// The StatusNotifierItem property ItemIsMenu, answered on the item's behalf (internal to the
// backend).
//
// libayatana-appindicator exports the item without ItemIsMenu and without the method Activate, so
// a status notifier host that honours the property takes the item for one with an action of its
// own: its left click calls Activate, which the library refuses, and nothing opens. Declaring the
// item a menu makes the host open the menu on a left click as on a right one. Remove this once the
// library exports the property itself.
#pragma once

#include <gio/gio.h>

#include <memory>

namespace shell::gtk {

class ItemIsMenuAnswer {
  public:
    // Main thread, before the item is exported, so that no host reads the item without it.
    // Without a session bus there is no item to speak for, and nothing is installed.
    [[nodiscard]] static std::unique_ptr<ItemIsMenuAnswer> install();
    ~ItemIsMenuAnswer();

    ItemIsMenuAnswer(const ItemIsMenuAnswer&) = delete;
    ItemIsMenuAnswer& operator=(const ItemIsMenuAnswer&) = delete;

  private:
    ItemIsMenuAnswer(GDBusConnection* connection, guint filter);
    GDBusConnection* connection_;
    guint filter_;
};

}  // namespace shell::gtk
