#include "app/engine/import/running_import.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>

#include "app/database/pool.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "vorma-core/log.h"

namespace vorma::app::engine {

namespace {

constexpr std::string_view kTarget = "vorma_app::engine::import::running";
constexpr std::string_view kFurthestLineSql =
    "SELECT MAX(endTime) FROM segment WHERE meetingId = ?1";

} // namespace

OrderedJson import_started_json(std::string_view meeting_id, const ImportAnnouncement& announced) {
  return OrderedJson{{"meetingId", meeting_id},
                     {"fileName", optional_json(announced.file_name)},
                     {"title", optional_json(announced.title)},
                     {"totalMs", announced.total_ms},
                     {"sizeBytes", announced.size_bytes},
                     {"fromPhone", announced.from_phone}};
}

Result<std::uint64_t> processed_import_ms(database::DbPool& db, std::string_view meeting_id) {
  auto failed = [&](const Error& error) {
    return fail("Failed to read how far import {} got: {}", meeting_id, error.message);
  };
  auto reader = db.checkout_reader();
  if (!reader) return failed(reader.error());
  auto furthest =
      database::query_value<std::optional<double>>(**reader, kFurthestLineSql, meeting_id);
  if (!furthest) return failed(furthest.error());
  const double seconds = furthest->value_or(std::nullopt).value_or(0.0);
  if (!std::isfinite(seconds) || seconds <= 0) return std::uint64_t{0};
  return static_cast<std::uint64_t>(std::llround(seconds * 1000.0));
}

CommandResult engine_get_running_import_command(CommandContext& call) {
  const auto slot = call.app().managed<ActiveImportSlot>();
  if (!slot) return OrderedJson(nullptr);
  std::string meeting_id;
  ImportAnnouncement announced;
  {
    auto held = slot->lock();
    if (!*held || !(*held)->announced) return OrderedJson(nullptr);
    meeting_id = (*held)->meeting_id;
    announced = *(*held)->announced;
  }
  OrderedJson running = import_started_json(meeting_id, announced);
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - announced.at);
  running["elapsedMs"] = std::max<std::int64_t>(0, elapsed.count());
  std::uint64_t processed = 0;
  if (const auto state = call.app().state(); state && state->db) {
    if (auto reached = processed_import_ms(*state->db, meeting_id))
      processed = *reached;
    else
      log::warn(kTarget, "{}", reached.error().message);
  }
  running["processedMs"] = processed;
  return running;
}

} // namespace vorma::app::engine
