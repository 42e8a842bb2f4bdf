// Test helpers of the start-up, tray and window tests: a real encrypted store in a temporary
// directory, registered with the fake shell. Directories and environment come from the store's.
#pragma once

#include <memory>
#include <optional>

#include "db.h"
#include "shell/app.hpp"
#include "store_test_env.h"

namespace velmora {

using testing::ScopedEnv;
using testing::TempDir;

inline constexpr const char* test_passphrase = "test passphrase";

// An encrypted store in its own temporary directory, registered as the app's Database.
class TestStore {
public:
    std::shared_ptr<Database> open_into(shell::App& app);

private:
    TempDir dir_;
    ScopedEnv key_{"VELMORA_DB_ENCRYPTION_KEY", test_passphrase};
    ScopedEnv switch_{"VELMORA_DB_ENCRYPTION", std::nullopt};
};

}  // namespace velmora
