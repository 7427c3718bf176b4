#include "app/sync/backup/presync_backup.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include <fmt/core.h>

#include "app/database/connection.h"
#include "vorma-core/log.h"
#include "vorma-core/utf8.h"

namespace vorma::app::sync {

namespace {

constexpr std::string_view kTarget = "vorma_app::sync::backup";
constexpr std::string_view kPrefix = "vorma-presync-";
constexpr std::string_view kSuffix = ".sqlite";

std::string backup_name(std::uint64_t number) {
  return fmt::format("{}{}{}", kPrefix, number, kSuffix);
}

// Deletes a file; a missing one is fine, anything else is only logged.
void remove_backup_file(const std::filesystem::path& path) {
  std::error_code failed;
  std::filesystem::remove(path, failed);
  if (failed && failed != std::errc::no_such_file_or_directory)
    log::warn(kTarget, "sync: backup_remove_failed err={}", failed.message());
}

} // namespace

std::optional<std::uint64_t> presync_backup_number(std::string_view name) {
  if (!is_valid_utf8(name) || name.size() < kPrefix.size() + kSuffix.size() ||
      !name.starts_with(kPrefix) || !name.ends_with(kSuffix))
    return std::nullopt;
  std::string_view digits =
      name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return number;
}

std::vector<std::uint64_t> list_presync_backups(const std::filesystem::path& dir) {
  std::vector<std::uint64_t> numbers;
  std::error_code failed;
  std::filesystem::directory_iterator entries(dir, failed);
  if (failed) return numbers;
  for (auto it = entries; it != std::filesystem::directory_iterator(); it.increment(failed)) {
    if (failed) break;
    if (auto number = presync_backup_number(it->path().filename().string()))
      numbers.push_back(*number);
  }
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

void prune_presync_backups(const std::filesystem::path& dir, std::optional<std::uint64_t> keep) {
  for (std::uint64_t number : list_presync_backups(dir))
    if (number != keep) remove_backup_file(dir / backup_name(number));
}

std::expected<std::filesystem::path, std::string>
make_presync_backup(database::Connection& conn, const std::filesystem::path& backups_dir,
                    std::chrono::system_clock::time_point now) {
  if (conn.in_transaction())
    return std::unexpected("sync: a backup can't run inside a transaction");
  const auto since_epoch = now.time_since_epoch();
  if (since_epoch.count() < 0)
    return std::unexpected(
        fmt::format("sync: clock before epoch: {}ms",
                    -std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count()));
  const auto number = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());

  std::error_code failed;
  std::filesystem::create_directories(backups_dir, failed);
  if (failed) return std::unexpected("sync: create backup dir failed: " + failed.message());

  const std::filesystem::path final_path = backups_dir / backup_name(number);
  const std::filesystem::path partial_path = backups_dir / (backup_name(number) + ".partial");
  const std::string partial_text = partial_path.string();
  if (!is_valid_utf8(partial_text)) return std::unexpected("sync: backup path is not valid UTF-8");

  // VACUUM INTO refuses an existing file; a leftover of a crashed copy goes first.
  remove_backup_file(partial_path);
  auto copied = database::run_statement(conn, "VACUUM INTO ?1", partial_text);
  if (!copied) {
    remove_backup_file(partial_path);
    return std::unexpected("sync: backup failed: " + copied.error().message);
  }
  std::filesystem::rename(partial_path, final_path, failed);
  if (failed) {
    remove_backup_file(partial_path);
    return std::unexpected("sync: backup rename failed: " + failed.message());
  }
  prune_presync_backups(backups_dir, number);
  return final_path;
}

} // namespace vorma::app::sync
