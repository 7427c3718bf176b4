/*
 * Estimates the local model's speed from the timing figures stored with recent summaries. The
 * query gathers candidate details newest first, estimate_of turns each text into seconds or
 * nothing, and the smallest of the first few estimates is the answer. Database failures are logged
 * and, like a lack of usable rows, give an empty result.
 */
#include "app/activity/speed_estimate.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "app/activity/activity_log.h"
#include "app/activity/stream_timings.h"
#include "app/database/connection.h"
#include "app/database/pool.h"
#include "vorma-core/json.h"
#include "vorma-core/log.h"

namespace vorma::app::activity {
namespace {

// The limit bounds the work when many rows have details but give no estimate.
constexpr std::string_view kSpeedSql =
    "SELECT details FROM activity WHERE kind = 'llm' AND provider = 'Built-in' "
    "AND outcome = 'ok' AND reason IN ('summary-auto', 'summary-manual', 'summary-queued') "
    "AND details IS NOT NULL ORDER BY startedAt DESC, id DESC LIMIT 60";

// Counts usable estimates, not rows read.
constexpr std::size_t kEstimatesWanted = 5;

// With exceptions off, broken text parses to a value that is not an object, so one check turns
// away both bad JSON and JSON of another shape.
std::optional<double> estimate_of(std::string_view text) {
  const Json details = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!details.is_object()) return std::nullopt;
  auto it = details.find("timings");
  if (it == details.end()) return std::nullopt;
  auto timings = parse_stream_timings(*it);
  if (!timings) return std::nullopt;
  return reference_hour_seconds(*timings);
}

} // namespace

std::optional<double> local_llm_speed_rows(database::DbPool& pool) {
  // The texts are copied out inside the block, so the writer is released before any JSON is
  // parsed.
  std::vector<std::string> texts;
  {
    auto writer = pool.lock_writer();
    if (!writer) {
      log::warn(kActivityLogTarget, "Failed to prepare the local LLM speed query: {}",
                writer.error().message);
      return std::nullopt;
    }
    auto stmt = writer->connection().prepare_cached(kSpeedSql);
    if (!stmt) {
      log::warn(kActivityLogTarget, "Failed to prepare the local LLM speed query: {}",
                stmt.error().message);
      return std::nullopt;
    }
    // A cached statement may still stand where an earlier run left it; this starts it from the
    // first row.
    stmt->reset();
    for (;;) {
      auto more = stmt->step();
      if (!more) {
        log::warn(kActivityLogTarget, "Failed to read the local LLM speed rows: {}",
                  more.error().message);
        return std::nullopt;
      }
      if (!*more) break;
      // Details that are not text give no estimate, like text that does not parse.
      if (auto text = stmt->get<std::string>(0)) texts.push_back(std::move(*text));
    }
  }

  std::vector<double> estimates;
  for (const std::string& text : texts) {
    if (auto estimate = estimate_of(text)) estimates.push_back(*estimate);
    // The texts are in newest-first order, so stopping here leaves older estimates out.
    if (estimates.size() == kEstimatesWanted) break;
  }
  if (estimates.empty()) return std::nullopt;
  // Fewer seconds means faster: 400, 300, 500, 350 and 450 give 300.
  return *std::min_element(estimates.begin(), estimates.end());
}

} // namespace vorma::app::activity
