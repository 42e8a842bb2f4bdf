#pragma once
// Test scaffolding for the store: a temporary directory per test used as HOME, environment
// variables set for one test and restored afterwards, and a raw SQLCipher connection for
// looking at files the way another program would.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "db.h"

namespace velmora {

// The key's cases by name in a failed expectation; the passphrases are the tests' own.
inline void PrintTo(const EncryptionOff&, std::ostream* out) { *out << "EncryptionOff"; }
inline void PrintTo(const Passphrase& passphrase, std::ostream* out) {
    *out << "Passphrase{\"" << passphrase.text << "\"}";
}
inline void PrintTo(const NoConfiguredPassphrase&, std::ostream* out) {
    *out << "NoConfiguredPassphrase";
}
// A key or its message (found for the key types through their namespace).
template <class Key>
requires(!std::is_void_v<Key>) void PrintTo(const std::expected<Key, std::string>& result,
                                            std::ostream* out) {
    *out << (result ? ::testing::PrintToString(*result) : "error \"" + result.error() + '"');
}

}  // namespace velmora

namespace velmora::testing {

class ScopedEnv {
  public:
    ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str())) old_ = old;
        set(value);
    }
    ~ScopedEnv() { set(old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    void set(const std::optional<std::string>& value) const {
        if (value) {
            ::setenv(name_.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    std::string name_;
    std::optional<std::string> old_;
};

class TempDir {
  public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "velmora-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// A raw connection with SQLCipher's default settings, closed at the end of the scope.
class RawConnection {
  public:
    explicit RawConnection(const std::filesystem::path& path) {
        if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) {
            ADD_FAILURE() << "cannot open " << path << ": " << sqlite3_errmsg(db_);
        }
    }
    ~RawConnection() { sqlite3_close(db_); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    // Gives the engine's error text, or "" on success.
    std::string exec(const std::string& sql) {
        char* message = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return "";
        std::string text = message ? message : sqlite3_errmsg(db_);
        sqlite3_free(message);
        return text;
    }

    // The first column of every row, as text ("NULL" for null).
    std::vector<std::string> column(const std::string& sql) {
        std::vector<std::string> values;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
            return values;
        }
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const auto* text = sqlite3_column_text(statement, 0);
            values.emplace_back(text ? reinterpret_cast<const char*>(text) : "NULL");
        }
        sqlite3_finalize(statement);
        return values;
    }

  private:
    sqlite3* db_ = nullptr;
};

// A store test: its own HOME, encryption on with a known passphrase unless a test changes it.
class StoreTest : public ::testing::Test {
  protected:
    static constexpr const char* kPassphrase = "correct horse battery staple";

    std::filesystem::path db_path() const { return dir_.path() / ".velmora" / "velmora.db"; }

    // Runs SQL on the encrypted file through a second connection, as another program would.
    void exec_raw(const std::string& sql) {
        RawConnection raw(db_path());
        ASSERT_EQ(raw.exec(std::string("PRAGMA key = '") + kPassphrase + "';"), "");
        ASSERT_EQ(raw.exec(sql), "");
    }
    std::vector<std::string> query_raw(const std::string& sql) {
        RawConnection raw(db_path());
        EXPECT_EQ(raw.exec(std::string("PRAGMA key = '") + kPassphrase + "';"), "");
        return raw.column(sql);
    }

    TempDir dir_;
    ScopedEnv home_{"HOME", dir_.path().string()};
    ScopedEnv encryption_{"VELMORA_DB_ENCRYPTION", std::nullopt};
    ScopedEnv key_{"VELMORA_DB_ENCRYPTION_KEY", kPassphrase};
};

// A store test with the store opened at db_path().
class OpenStoreTest : public StoreTest {
  protected:
    void SetUp() override {
        auto opened = Database::open(db_path());
        ASSERT_TRUE(opened) << opened.error();
        db_.emplace(std::move(*opened));
    }
    void reopen() {
        db_.reset();
        SetUp();
    }
    std::optional<Database> db_;
};

}  // namespace velmora::testing
