#include "db_encrypt.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cstdint>
#include <system_error>
#include <utility>
#include <vector>

#include "db_sqlite.h"

namespace velmora {
namespace {

constexpr std::string_view kExportSchema = "velmora_encrypted";

struct TableRows {
    std::string table;
    std::int64_t rows = 0;
    bool operator==(const TableRows&) const = default;
};

std::string quote_identifier(std::string_view name) {
    std::string quoted = "\"";
    for (char c : name) {
        quoted += c;
        if (c == '"') quoted += '"';
    }
    quoted += '"';
    return quoted;
}

[[nodiscard]] std::expected<std::vector<TableRows>, std::string> count_table_rows(
    sqlite3* connection) {
    auto tables = sqlite::prepare(
        connection, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
    if (!tables) return std::unexpected(tables.error());
    std::vector<TableRows> counts;
    for (;;) {
        const auto step = sqlite::step(tables->get());
        if (!step) return std::unexpected(step.error());
        if (*step == sqlite::Step::done) break;
        auto name = sqlite::column_text(tables->get(), 0);
        if (!name) return std::unexpected(name.error());
        counts.push_back({std::move(*name), 0});
    }
    for (auto& count : counts) {
        auto rows = sqlite::query_int64(connection,
                                        "SELECT count(*) FROM " + quote_identifier(count.table));
        if (!rows) return std::unexpected(rows.error());
        count.rows = *rows;
    }
    return counts;
}

[[nodiscard]] std::expected<void, std::string> export_encrypted_copy(
    const std::filesystem::path& path, const std::filesystem::path& target,
    std::string_view passphrase, std::vector<TableRows>& original_rows) {
    auto plain = sqlite::open_connection(path);
    if (!plain) return std::unexpected(plain.error());
    auto counts = count_table_rows(plain->get());
    if (!counts) return std::unexpected(counts.error());
    original_rows = std::move(*counts);

    auto attach = sqlite::prepare(plain->get(),
                                  fmt::format("ATTACH DATABASE ?1 AS {} KEY ?2", kExportSchema));
    if (!attach) return std::unexpected(attach.error());
    if (auto bound = sqlite::bind_text(attach->get(), 1, target.native()); !bound) return bound;
    if (auto bound = sqlite::bind_text(attach->get(), 2, passphrase); !bound) return bound;
    if (auto attached = sqlite::run(attach->get()); !attached) return attached;
    attach.value().reset();

    auto exported = sqlite::execute_batch(
        plain->get(), fmt::format("SELECT sqlcipher_export('{}');", kExportSchema));
    auto detached =
        sqlite::execute_batch(plain->get(), fmt::format("DETACH DATABASE {};", kExportSchema));
    if (!exported) return exported;
    return detached;
}

[[nodiscard]] std::expected<void, std::string> verify_encrypted_copy(
    const std::filesystem::path& target, std::string_view passphrase,
    const std::vector<TableRows>& original_rows) {
    auto copy = sqlite::open_connection(target);
    if (!copy) return std::unexpected(copy.error());
    if (auto keyed = sqlite::apply_key(copy->get(), passphrase); !keyed) return keyed;
    auto counts = count_table_rows(copy->get());
    if (!counts) return std::unexpected(counts.error());
    if (*counts != original_rows) {
        return std::unexpected("the encrypted copy does not hold the same tables and rows");
    }
    return {};
}

[[nodiscard]] std::expected<void, std::string> replace_original(
    const std::filesystem::path& path, const std::filesystem::path& target) {
    std::error_code error;
    std::filesystem::rename(target, path, error);
    if (error) return std::unexpected(error.message());
    // Make the rename itself durable before the database is used.
    const auto directory = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    if (const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    return {};
}

void remove_leftovers(const std::filesystem::path& target) {
    std::error_code ignored;
    std::filesystem::remove(target, ignored);
    std::filesystem::remove(std::filesystem::path(target.native() + "-journal"), ignored);
}

}  // namespace

std::filesystem::path conversion_target_path(const std::filesystem::path& path) {
    return std::filesystem::path(path.native() + ".encrypting");
}

std::expected<void, std::string> encrypt_plaintext_database(
    const std::filesystem::path& link_or_file, std::string_view passphrase,
    const ConversionCheckpoint& checkpoint) {
    // A database kept elsewhere behind a link is converted where it lives: renaming the copy over
    // the link would leave the file there in plaintext and turn the link into a file of its own.
    std::error_code unresolved;
    const auto path = std::filesystem::canonical(link_or_file, unresolved);
    if (unresolved) {
        return std::unexpected(fmt::format("{}: {}", link_or_file.string(), unresolved.message()));
    }
    const auto target = conversion_target_path(path);
    const auto pass = [&](ConversionStep step) -> std::expected<void, std::string> {
        return checkpoint ? checkpoint(step) : std::expected<void, std::string>{};
    };
    const auto convert = [&]() -> std::expected<void, std::string> {
        // A copy left by an earlier, interrupted conversion is stale.
        std::error_code error;
        std::filesystem::remove(target, error);
        if (error) return std::unexpected(fmt::format("{}: {}", target.string(), error.message()));

        std::vector<TableRows> original_rows;
        if (auto done = export_encrypted_copy(path, target, passphrase, original_rows); !done)
            return done;
        if (auto done = pass(ConversionStep::exported); !done) return done;
        if (auto done = verify_encrypted_copy(target, passphrase, original_rows); !done)
            return done;
        if (auto done = pass(ConversionStep::verified); !done) return done;
        return replace_original(path, target);
    };
    auto result = convert();
    if (!result) remove_leftovers(target);
    return result;
}

}  // namespace velmora
