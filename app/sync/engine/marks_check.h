// Change marks made while this device is in no group are dropped instead of
// piling up: at most once a day per engine, with no stored roster, every
// `sync_dirty` row goes.
//
//   VORMA_TRY(clear_marks_without_group(engine, now_ms()));
#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace vorma::app::sync {

struct SyncEngine;

inline constexpr std::uint64_t kMarksCheckIntervalMs = 86'400'000;

// Skips the check when the engine ran it less than a day before `now_ms`.
// Errors: the stored roster's read error, "sync: clear queued marks failed: …".
// Takes the marks-check mutex, then the writer.
std::expected<void, std::string> clear_marks_without_group(SyncEngine& engine,
                                                           std::uint64_t now_ms);

} // namespace vorma::app::sync
