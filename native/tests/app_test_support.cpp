#include "app_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <system_error>

namespace velmora {

TempDir::TempDir() {
    std::random_device random;
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
        path_ = base / ("velmora-app-test-" + std::to_string(random()));
        if (std::filesystem::create_directory(path_)) return;
    }
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    if (value) {
        ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

ScopedEnv::~ScopedEnv() {
    if (old_) {
        ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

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
