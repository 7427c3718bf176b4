// The copy of the whole library taken before this device first applies
// changes from its group, so that a bad first merge can be undone by hand.
// Only the newest copy is kept: "vorma-presync-<seconds>.sqlite" in the
// backups folder, written through a ".sqlite.partial" file.
//
//   auto path = make_presync_backup(conn, engine.backups_dir, std::chrono::system_clock::now());
//   if (!path) report(path.error());      // "sync: backup failed: …"
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorma::app::database {
class Connection;
}

namespace vorma::app::sync {

// Copies the library with VACUUM INTO; refuses inside a transaction ("sync: a
// backup can't run inside a transaction"). Other failures: "sync: clock before
// epoch: …", "sync: create backup dir failed: …", "sync: backup path is not
// valid UTF-8", "sync: backup failed: …", "sync: backup rename failed: …".
// No partial file is left behind. Every older backup is deleted afterwards.
std::expected<std::filesystem::path, std::string>
make_presync_backup(database::Connection& conn, const std::filesystem::path& backups_dir,
                    std::chrono::system_clock::time_point now);

// The number of a backup's file name, or none for any other name.
std::optional<std::uint64_t> presync_backup_number(std::string_view file_name);
// The numbers of the backups in `dir`, ascending; empty when it cannot be read.
std::vector<std::uint64_t> list_presync_backups(const std::filesystem::path& dir);
// Deletes every backup but `keep`; other files are never touched.
void prune_presync_backups(const std::filesystem::path& dir, std::optional<std::uint64_t> keep);

} // namespace vorma::app::sync
