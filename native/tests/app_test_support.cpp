#include "app_test_support.h"

#include <gtest/gtest.h>

#include <utility>

namespace velmora {

std::shared_ptr<Database> TestStore::open_into(shell::App& app) {
    auto opened = Database::open(dir_.path() / "velmora.db");
    if (!opened) {
        ADD_FAILURE() << opened.error();
        return nullptr;
    }
    auto db = std::make_shared<Database>(std::move(*opened));
    app.manage(db);
    return db;
}

}  // namespace velmora
