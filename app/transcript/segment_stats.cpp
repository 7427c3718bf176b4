/*
 * Answers questions about a meeting's segment rows with one SELECT per call: SQLite does the
 * grouping, counting and existence check, while overlapping time spans are merged in C++. The
 * query functions borrow a connection, prepare, bind, step and read columns in that order, and
 * return at the first failure with a message that names the question asked. talk_totals takes a
 * reader; the other three take the writer. No state is kept here between calls.
 */
#include "app/transcript/segment_stats.h"

#include <algorithm>
#include <cmath>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/transcript/segments.h"

namespace vorma::app::transcript {

// Replaces whatever json held. A missing speaker and a sum that is not finite both become null, so
// the three keys are there in either case.
void to_json(OrderedJson& json, const TalkTotal& total) {
  json = OrderedJson::object();
  json["speakerId"] = optional_json(total.speaker_id);
  json["source"] = total.source;
  json["seconds"] = finite_number_json(total.seconds);
}

Result<TalkTotals> talk_totals(database::DbPool& pool, std::string_view meeting_id) {
  auto query_failed = [&](const Error& error) {
    return fail("Failed to query talk_totals for {}: {}", meeting_id, error.message);
  };
  auto reader = pool.checkout_reader();
  if (!reader) return query_failed(reader.error());
  // The clamp sits inside the SUM, so a line that ends before it starts adds 0 and takes nothing
  // from its group: spans 0 to 2 and 5 to 4 give 2 + 0 seconds and a count of 2. GROUP BY gathers
  // NULL speakers into one group per source.
  auto stmt = (*reader)->prepare_cached(
      "SELECT speakerId, source, SUM(MAX(0, endTime - startTime)), COUNT(*) FROM segment "
      "WHERE meetingId = ?1 GROUP BY speakerId, source");
  if (!stmt) return fail("Failed to prepare talk_totals: {}", stmt.error().message);
  if (auto bound = stmt->bind_all(meeting_id); !bound) return query_failed(bound.error());

  TalkTotals result;
  for (;;) {
    auto more = stmt->step();
    if (!more) return fail("Malformed talk total: {}", more.error().message);
    if (!*more) break;
    auto speaker = stmt->get<std::optional<std::string>>(0);
    auto source = stmt->get<std::string>(1);
    auto seconds = stmt->get<double>(2);
    auto count = stmt->get<std::int64_t>(3);
    // The first unreadable column in select order supplies the message; the values are
    // dereferenced only once all four are known to be present.
    for (const Error* error :
         {speaker ? nullptr : &speaker.error(), source ? nullptr : &source.error(),
          seconds ? nullptr : &seconds.error(), count ? nullptr : &count.error()})
      if (error) return fail("Malformed talk total: {}", error->message);
    result.totals.push_back(TalkTotal{std::move(*speaker), std::move(*source), *seconds});
    // A row falls into exactly one group, so the group counts add up to the meeting's line count
    // without a second query.
    result.segment_count += *count;
  }
  return result;
}

Result<std::int64_t> count_channel_segments(database::DbPool& pool, std::string_view meeting_id,
                                            std::string_view source) {
  auto failed = [&](const Error& error) {
    return fail("Failed to count {} segments for {}: {}", source, meeting_id, error.message);
  };
  auto writer = pool.lock_writer();
  if (!writer) return failed(writer.error());
  auto stmt = (*writer)->prepare_cached(
      "SELECT COUNT(*) FROM segment WHERE meetingId = ?1 AND source = ?2");
  if (!stmt) return failed(stmt.error());
  if (auto bound = stmt->bind_all(meeting_id, source); !bound) return failed(bound.error());
  auto row = stmt->step();
  if (!row) return failed(row.error());
  // COUNT without GROUP BY yields a row even when nothing matches, so an unknown meeting normally
  // gets its 0 from the column read below.
  if (!*row) return std::int64_t{0};
  auto count = stmt->get<std::int64_t>(0);
  if (!count) return failed(count.error());
  return *count;
}

Result<double> merged_speech_seconds(database::DbPool& pool, std::string_view meeting_id,
                                     std::string_view source) {
  auto query_failed = [&](const Error& error) {
    return fail("Failed to query {} speech for {}: {}", source, meeting_id, error.message);
  };
  auto writer = pool.lock_writer();
  if (!writer) return query_failed(writer.error());
  auto stmt = (*writer)->prepare_cached("SELECT startTime, endTime FROM segment\n"
                                        "                 WHERE meetingId = ?1 AND source = ?2\n"
                                        "                 ORDER BY startTime ASC, endTime ASC");
  if (!stmt) return fail("Failed to prepare merged speech query: {}", stmt.error().message);
  if (auto bound = stmt->bind_all(meeting_id, source); !bound) return query_failed(bound.error());

  // One pass in start order, holding only the open span.
  double total = 0;
  std::optional<std::pair<double, double>> open;
  for (;;) {
    auto more = stmt->step();
    if (!more) return fail("Malformed segment interval row: {}", more.error().message);
    if (!*more) break;
    auto start = stmt->get<double>(0);
    if (!start) return fail("Malformed segment interval row: {}", start.error().message);
    auto end = stmt->get<double>(1);
    if (!end) return fail("Malformed segment interval row: {}", end.error().message);
    // Filtered before merging, because an infinite end in the open span would swallow the spans
    // after it.
    if (!std::isfinite(*start) || !std::isfinite(*end) || !(*start < *end)) continue;
    if (!open) {
      open.emplace(*start, *end);
    } else if (*start <= open->second) {
      // The max keeps a contained span from shortening the open one: after 0 to 10, the span 2 to
      // 3 leaves the end at 10, and 11 to 12 then closes it, for 10 + 1 = 11 seconds.
      open->second = std::max(open->second, *end);
    } else {
      total += open->second - open->first;
      open.emplace(*start, *end);
    }
  }
  // The last span has no successor to close it, so its length is added here.
  if (open) total += open->second - open->first;
  return total;
}

Result<bool> has_new_segments(database::DbPool& pool, std::string_view meeting_id,
                              std::optional<std::string_view> source, double since) {
  auto failed = [](const Error& error) {
    return fail("Failed to check for new segments: {}", error.message);
  };
  auto writer = pool.lock_writer();
  if (!writer) return failed(writer.error());
  // A NULL second parameter switches the source test off, so one statement serves both forms.
  auto stmt = (*writer)->prepare_cached(
      "SELECT EXISTS(SELECT 1 FROM segment\n"
      "                 WHERE meetingId = ?1 AND (?2 IS NULL OR source = ?2) AND createdAt > ?3)");
  if (!stmt) return failed(stmt.error());
  std::optional<std::string> bound_source;
  if (source) bound_source.emplace(*source);
  if (auto bound = stmt->bind_all(meeting_id, bound_source, since); !bound)
    return failed(bound.error());
  auto row = stmt->step();
  if (!row) return failed(row.error());
  if (!*row) return false;
  auto exists = stmt->get<bool>(0);
  if (!exists) return failed(exists.error());
  return *exists;
}

} // namespace vorma::app::transcript
