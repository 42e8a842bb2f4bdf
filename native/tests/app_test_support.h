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

// A store in its own temporary directory, registered as the app's Database. Encryption is off:
// these tests are about what reads the settings, and key derivation would only slow them down.
class TestStore {
  public:
    std::shared_ptr<Database> open_into(shell::App& app);

  private:
    TempDir dir_;
    ScopedEnv switch_{"VELMORA_DB_ENCRYPTION", "off"};
};

}  // namespace velmora
