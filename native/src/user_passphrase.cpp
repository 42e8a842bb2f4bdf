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

// Writes a new passphrase into `file` (mode 0600), whole or not at all: the text goes into a
// private file beside it first. A file that another start made meanwhile wins, so two first
// starts agree on one passphrase; `replace` replaces a file that holds only blanks.
[[nodiscard]] std::expected<std::string, std::string> create_passphrase_file(const fs::path& file,
                                                                             bool replace) {
    if (auto made = make_private_directories(file.parent_path()); !made) {
        return std::unexpected("Failed to create the database passphrase file: " + made.error());
    }
    auto passphrase = random_passphrase();
    if (!passphrase) return passphrase;

    std::string partial = file.string() + ".XXXXXX";
    Descriptor out{::mkostemp(partial.data(), O_CLOEXEC)};  // mode 0600
    if (out.fd < 0) return file_error("Failed to create the database passphrase file", file, errno);
    const auto give_up = [&](int error) {
        ::unlink(partial.c_str());
        return file_error("Failed to create the database passphrase file", file, error);
    };
    const std::string text = *passphrase + '\n';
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

std::expected<KeptPassphrase, std::string> find_user_passphrase(shell::SecretStore* secrets,
                                                                const fs::path& file,
                                                                std::ostream& notes) {
    std::optional<shell::SecretStoreError> unanswered;
    constexpr std::string_view kHoldsNone = "which holds none";
    std::string store_gave(kHoldsNone);
    if (secrets != nullptr) {
        auto kept = secrets->lookup(passphrase_secret_name);
        if (kept && *kept && !trim_white_space(**kept).empty()) {
            return KeptPassphrase{std::move(**kept), {}};
        }
        if (!kept && kept.error().kind == shell::SecretStoreError::Kind::failed) {
            unanswered = kept.error();
        } else if (!kept) {
            store_gave = "which gave none (" + kept.error().message + ")";
        }
    }

    auto existing = read_passphrase_file(file);
    if (!existing) return std::unexpected(existing.error());
    if (*existing) {
        if (unanswered) {
            notes << "The Secret Service did not answer (" << unanswered->message
                  << "); the database passphrase comes from " << file.string() << '\n'
                  << std::flush;
        }
        return KeptPassphrase{std::move(**existing), {}};
    }
    if (unanswered) {
        return std::unexpected("Failed to read the database passphrase from the Secret Service: " +
                               unanswered->message);
    }
    std::error_code error;
    const std::string file_gave =
        fs::exists(file, error) ? "which holds only blanks" : "which does not exist";
    std::string where = secrets != nullptr
                            ? "in the Secret Service (the login keyring), " + store_gave + ", or "
                            : std::string();
    return KeptPassphrase{std::nullopt, where + "in " + file.string() + ", " + file_gave,
                          secrets != nullptr && store_gave == kHoldsNone};
}

std::expected<std::string, std::string> make_user_passphrase(shell::SecretStore* secrets,
                                                             const fs::path& file) {
    if (secrets != nullptr) {
        auto passphrase = random_passphrase();
        if (!passphrase) return passphrase;
        if (secrets->store(passphrase_secret_name, passphrase_secret_label, *passphrase)) {
            // Read back, so that two first starts at once end up with the same one.
            if (auto kept = secrets->lookup(passphrase_secret_name); kept && *kept) {
                return std::move(**kept);
            }
            return passphrase;
        }
        // No store, or one that keeps nothing (no keyring to keep it in): the file will.
    }
    std::error_code error;
    const bool blank_file_present = fs::exists(file, error);
    return create_passphrase_file(file, blank_file_present);
}

std::string unreachable_passphrase_message(const fs::path& database, std::string_view where_kept) {
    return fmt::format("The passphrase of the database {} could not be reached: it is kept {}.",
                       database.string(), where_kept);
}

}  // namespace velmora
