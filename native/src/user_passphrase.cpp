#include "user_passphrase.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <system_error>

#include "shell/secret_store.hpp"
#include "support/text.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kRandomBytes = 32;  // 256 bits, as much as the cipher's key holds

std::string system_error_text(int error) { return std::system_category().message(error); }

std::unexpected<std::string> file_error(std::string_view what, const fs::path& file, int error) {
    return std::unexpected(fmt::format("{} {}: {}", what, file.string(), system_error_text(error)));
}

// Closes the descriptor at the end of the scope.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

[[nodiscard]] std::expected<std::string, std::string> random_passphrase() {
    std::array<unsigned char, kRandomBytes> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const auto got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected("Failed to make a database passphrase: " +
                                   system_error_text(errno));
        }
        filled += static_cast<std::size_t>(got);
    }
    constexpr std::string_view digits = "0123456789abcdef";
    std::string text;
    for (const unsigned char byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0xf];
    }
    return text;
}

// The file's passphrase, trimmed; none when the file is missing or holds only blanks.
[[nodiscard]] std::expected<std::optional<std::string>, std::string> read_passphrase_file(
    const fs::path& file) {
    Descriptor in{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        return file_error("Failed to read the database passphrase file", file, errno);
    }
    std::string text;
    std::array<char, 512> buffer{};
    for (;;) {
        const auto count = ::read(in.fd, buffer.data(), buffer.size());
        if (count < 0) {
            if (errno == EINTR) continue;
            return file_error("Failed to read the database passphrase file", file, errno);
        }
        if (count == 0) break;
        text.append(buffer.data(), static_cast<std::size_t>(count));
    }
    const auto trimmed = trim_white_space(text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

// Creates the missing directories of `directory` readable only by the user.
[[nodiscard]] std::expected<void, std::string> make_private_directories(const fs::path& directory) {
    if (directory.empty()) return {};
    std::error_code error;
    if (fs::is_directory(directory, error)) return {};
    if (auto made = make_private_directories(directory.parent_path()); !made) return made;
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
        return file_error("Failed to create the directory", directory, errno);
    }
    return {};
}

// Writes `passphrase` into `file` (mode 0600), whole or not at all: the text goes into a
// private file beside it first. A file that another start made meanwhile wins, so two first
// starts agree on one passphrase; `replace` replaces a file that holds only blanks.
[[nodiscard]] std::expected<std::string, std::string> create_passphrase_file(const fs::path& file,
                                                                             std::string passphrase,
                                                                             bool replace) {
    if (auto made = make_private_directories(file.parent_path()); !made) {
        return std::unexpected("Failed to create the database passphrase file: " + made.error());
    }

    std::string partial = file.string() + ".XXXXXX";
    Descriptor out{::mkostemp(partial.data(), O_CLOEXEC)};  // mode 0600
    if (out.fd < 0) return file_error("Failed to create the database passphrase file", file, errno);
    const auto give_up = [&](int error) {
        ::unlink(partial.c_str());
        return file_error("Failed to create the database passphrase file", file, error);
    };
    const std::string text = passphrase + '\n';
    std::size_t written = 0;
    while (written < text.size()) {
        const auto count = ::write(out.fd, text.data() + written, text.size() - written);
        if (count < 0) {
            if (errno == EINTR) continue;
            return give_up(errno);
        }
        written += static_cast<std::size_t>(count);
    }
    if (::fsync(out.fd) != 0) return give_up(errno);

    if (replace) {
        if (::rename(partial.c_str(), file.c_str()) != 0) return give_up(errno);
        return passphrase;
    }
    const int linked = ::link(partial.c_str(), file.c_str());
    const int link_error = errno;
    ::unlink(partial.c_str());
    if (linked == 0) return passphrase;
    if (link_error != EEXIST) {
        return file_error("Failed to create the database passphrase file", file, link_error);
    }
    auto theirs = read_passphrase_file(file);
    if (!theirs) return std::unexpected(theirs.error());
    if (!*theirs)
        return std::unexpected(
            fmt::format("The database passphrase file {} is empty.", file.string()));
    return std::move(**theirs);
}

}  // namespace

std::expected<fs::path, std::string> passphrase_file_path() {
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr) {
        if (fs::path path(config); path.is_absolute()) return path / "velmora" / "db-passphrase";
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr) return std::unexpected("Could not determine user home directory.");
    return fs::path(home) / ".config" / "velmora" / "db-passphrase";
}

std::expected<KeptPassphrases, std::string> find_user_passphrases(shell::SecretStore* secrets,
                                                                  const fs::path& file) {
    KeptPassphrases kept;
    kept.file = file;
    kept.has_store = secrets != nullptr;
    if (secrets != nullptr) {
        auto found = secrets->lookup(passphrase_secret_name);
        if (!found) {
            kept.store_error = std::move(found.error());
        } else if (*found) {
            if (const auto trimmed = trim_white_space(**found); !trimmed.empty()) {
                kept.in_store = std::string(trimmed);
            }
        }
    }
    auto in_file = read_passphrase_file(file);
    if (!in_file) return std::unexpected(in_file.error());
    kept.in_file = std::move(*in_file);
    std::error_code error;
    kept.file_exists = kept.in_file || fs::exists(file, error);
    return kept;
}

namespace {

constexpr std::string_view kInTheStore = "the Secret Service (the login keyring)";

// Why the store gave none although it is there, as the start of a note; none when it answered or
// is absent (no store is no news on a desktop without one).
std::optional<std::string> store_trouble(const KeptPassphrases& kept) {
    if (!kept.store_error) return std::nullopt;
    switch (kept.store_error->kind) {
        case shell::SecretStoreError::Kind::absent:
            return std::nullopt;
        case shell::SecretStoreError::Kind::locked:
            return "The login keyring is locked";
        case shell::SecretStoreError::Kind::failed:
            break;
    }
    return "The Secret Service did not answer (" + kept.store_error->message + ")";
}

// The file's passphrase is used because a store that is there gave none.
void note_file_used(const KeptPassphrases& kept, std::ostream& notes) {
    if (auto trouble = store_trouble(kept)) {
        notes << *trouble << "; the database passphrase comes from " << kept.file.string() << '\n'
              << std::flush;
    }
}

// Where the passphrase would be kept and what each place gave, for a start that found none.
std::string where_kept(const KeptPassphrases& kept) {
    std::string where;
    if (kept.has_store) {
        where = fmt::format("in {}, {}, or ", kInTheStore,
                            kept.store_error ? "which gave none (" + kept.store_error->message + ")"
                                             : std::string("which holds none"));
    }
    return where +
           fmt::format("in {}, {}", kept.file.string(),
                       kept.file_exists ? "which holds only blanks" : "which does not exist");
}

}  // namespace

std::expected<std::string, std::string> passphrase_for_database(const KeptPassphrases& kept,
                                                                const fs::path& database,
                                                                const OpensDatabase& opens,
                                                                std::ostream& notes) {
    if (kept.in_store && kept.in_file && *kept.in_store != *kept.in_file) {
        const std::string in_file = kept.file.string();
        const auto opened_with = [&](std::string_view fits, std::string_view does_not) {
            notes << "The database passphrase in " << does_not << " does not open the database "
                  << database.string() << "; it is opened with the one in " << fits
                  << ", and both are kept as they are.\n"
                  << std::flush;
        };
        if (opens(*kept.in_file)) {
            opened_with(in_file, kInTheStore);
            return *kept.in_file;
        }
        if (opens(*kept.in_store)) {
            opened_with(kInTheStore, in_file);
            return *kept.in_store;
        }
        notes << "Neither the database passphrase in " << kInTheStore << " nor the one in "
              << in_file << " opens the database " << database.string() << ".\n"
              << std::flush;
        return *kept.in_file;
    }
    if (kept.in_store) return *kept.in_store;
    if (kept.in_file) {
        note_file_used(kept, notes);
        return *kept.in_file;
    }
    if (kept.store_error && kept.store_error->kind == shell::SecretStoreError::Kind::failed) {
        return std::unexpected("Failed to read the database passphrase from the Secret Service: " +
                               kept.store_error->message);
    }
    if (kept.store_error && kept.store_error->kind == shell::SecretStoreError::Kind::locked) {
        return std::unexpected(fmt::format(
            "The passphrase of the database {} could not be reached: the login keyring that keeps "
            "it is locked. Unlocking it (logging in again) lets Velmora start.",
            database.string()));
    }
    return std::unexpected(unreachable_passphrase_message(database, where_kept(kept)));
}

std::optional<std::string> passphrase_for_new_database(const KeptPassphrases& kept,
                                                       std::ostream& notes) {
    if (kept.in_store) return kept.in_store;
    if (kept.in_file) note_file_used(kept, notes);
    return kept.in_file;
}

std::expected<std::string, std::string> make_user_passphrase(const KeptPassphrases& kept,
                                                             shell::SecretStore* secrets,
                                                             std::ostream& notes) {
    auto passphrase = random_passphrase();
    if (!passphrase) return passphrase;
    std::optional<std::string> trouble;
    if (auto why = store_trouble(kept)) {
        trouble = *why + "; the new database passphrase is kept in " + kept.file.string();
    }
    if (secrets != nullptr && kept.store_answered()) {
        auto stored = secrets->store(passphrase_secret_name, passphrase_secret_label, *passphrase);
        if (stored) {
            // Read back, so that two first starts at once end up with the same one.
            if (auto again = secrets->lookup(passphrase_secret_name); again && *again) {
                return std::move(**again);
            }
            return passphrase;
        }
        // No keyring to keep it in, or one that refused it: the file keeps the very passphrase
        // the store was offered, so that a store that took it after all agrees with the file.
        if (stored.error().kind != shell::SecretStoreError::Kind::absent) {
            trouble = "The Secret Service did not keep the new database passphrase (" +
                      stored.error().message + "); it is kept in " + kept.file.string();
        }
    }
    std::error_code error;
    const bool blank_file_present = fs::exists(kept.file, error);
    auto made = create_passphrase_file(kept.file, std::move(*passphrase), blank_file_present);
    if (made && trouble) notes << *trouble << '\n' << std::flush;
    return made;
}

std::string unreachable_passphrase_message(const fs::path& database, std::string_view where_kept) {
    return fmt::format("The passphrase of the database {} could not be reached: it is kept {}.",
                       database.string(), where_kept);
}

}  // namespace velmora
