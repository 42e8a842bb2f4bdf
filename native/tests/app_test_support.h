// Test helpers of the start-up, tray and window tests: a temporary directory per test, scoped
// environment variables, and a real encrypted store in the temporary directory.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "db.h"
#include "shell/app.hpp"

namespace velmora {

// A fresh directory under the system's temporary directory, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Sets (or with std::nullopt unsets) an environment variable and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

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
