#include "app/insights/maintenance.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/database/row_helpers.h"
#include "app/database/sql_now.h"
#include "app/insights/dictation_insight.h"
#include "vorma-core/log.h"

namespace vorma::app::insights {

const std::string_view kCountingCondition =
    "m.state = 'ended' AND m.contentKind = 'meeting' AND m.endedAt IS NOT NULL AND EXISTS "
    "(SELECT 1 FROM segment s WHERE s.meetingId = m.id AND s.redacted = 0)";

const std::string_view kOldestMarkFirst = "SELECT meetingId FROM insight_dirty ORDER BY markedAt";

const std::string_view kNewestMeetingFirst =
    "SELECT d.meetingId FROM insight_dirty d LEFT JOIN meeting m ON m.id = d.meetingId ORDER BY "
    "m.startedAt DESC NULLS LAST, d.markedAt";

namespace {

constexpr std::string_view kTarget = "vorma_app::database";

// Other writers (a live recording, edits) get the writer in the pause
// between two batches of the refresh.
constexpr auto kPauseBetweenBatches = std::chrono::milliseconds(5);
// Meetings the refresh reads and computes before it writes them: enough for
// their writes to share a few short transactions, few enough that a long
// queue's rows appear as it goes and that a plan is seldom outdated by a
// change before it is written.
constexpr std::size_t kMeetingsPerRead = 25;
// The preparation's steps: a few milliseconds each on a quiet machine, so
// that a loaded one (where a step of 1,000 dictations held the writer for
// over 100 ms) stays near a batch of the refresh.
constexpr std::size_t kDictationsPerSlice = 250;
constexpr std::size_t kMeetingsPerQueueStep = 125;

// Which counted meetings are queued: only those without rows, or every one
// whose rows are not frozen.
std::string_view queue_extra(bool only_missing) {
  return only_missing ? "AND NOT EXISTS (SELECT 1 FROM insight_meeting i WHERE i.meetingId = m.id)"
                      : "AND NOT EXISTS (SELECT 1 FROM insight_meeting i WHERE i.meetingId = m.id "
                        "AND i.frozen = 1)";
}

std::string queue_sql(bool only_missing) {
  return fmt::format("INSERT INTO insight_dirty (meetingId, markedAt)\n"
                     "             SELECT m.id, {} FROM meeting m\n"
                     "             WHERE {} {}\n"
                     "             ON CONFLICT(meetingId) DO UPDATE SET markedAt = "
                     "excluded.markedAt",
                     database::kSqlNowSeconds, kCountingCondition, queue_extra(only_missing));
}

// The stored version: an optional sign and decimal digits that fit 64 bits;
// anything else is no version.
std::optional<std::int64_t> parse_version(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  // from_chars takes '-' but not '+'.
  const std::string_view number = text.front() == '+' ? text.substr(1) : text;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return value;
}

Result<std::optional<std::string>> read_version(database::Connection& conn) {
  auto value = database::query_value<std::string>(
      conn, "SELECT value FROM insight_state WHERE key = 'version'");
  if (!value) return fail("Failed to read insights version: {}", value.error().message);
  return value;
}

struct DictationFacts {
  double created_at = 0;
  std::optional<std::string> target_app;
  std::int64_t word_count = 0;
  std::int64_t duration_ms = 0;
};

// A stretch of time [from, until), either end open when absent. Bounds are
// whole 15-minute slots, so a dictation lies in the stretch exactly when its
// bucket's slot does.
struct SlotRange {
  std::optional<double> from;
  std::optional<double> until;
};

Result<std::vector<DictationFacts>> read_dictations(database::Connection& conn,
                                                    const SlotRange& range) {
  auto stmt = conn.prepare_cached(
      "SELECT createdAt, targetApp, wordCount, durationMs FROM dictation "
      "WHERE (?1 IS NULL OR createdAt >= ?1) AND (?2 IS NULL OR createdAt < ?2)");
  if (!stmt) return fail("Failed to prepare dictation scan: {}", stmt.error().message);
  if (auto bound = stmt->bind_all(range.from, range.until); !bound)
    return fail("Failed to prepare dictation scan: {}", bound.error().message);
  auto read_failed = [](const Error& error) {
    return fail("Failed to read dictations for insights: {}", error.message);
  };
  std::vector<DictationFacts> dictations;
  for (;;) {
    auto more = stmt->step();
    if (!more) return read_failed(more.error());
    if (!*more) return dictations;
    auto created = stmt->get<double>(0);
    if (!created) return read_failed(created.error());
    auto app = stmt->get<std::optional<std::string>>(1);
    if (!app) return read_failed(app.error());
    auto words = stmt->get<std::int64_t>(2);
    if (!words) return read_failed(words.error());
    auto duration = stmt->get<std::int64_t>(3);
    if (!duration) return read_failed(duration.error());
    dictations.push_back({*created, std::move(*app), *words, *duration});
  }
}

// The queued ids, on a reader: each mark is claimed again under the writer,
// so a list that is stale by then costs nothing but a passed-over id.
Result<std::vector<std::string>> read_dirty_ids(database::DbPool& pool, std::string_view id_query) {
  auto reader = pool.checkout_reader();
  if (!reader) return fail("Failed to prepare dirty scan: {}", reader.error().message);
  auto stmt = (*reader)->prepare_cached(id_query);
  if (!stmt) return fail("Failed to prepare dirty scan: {}", stmt.error().message);
  std::vector<std::string> ids;
  for (;;) {
    auto more = stmt->step();
    if (!more) return fail("Failed to read dirty meetings: {}", more.error().message);
    if (!*more) return ids;
    auto id = stmt->get<std::string>(0);
    if (!id) return fail("Failed to read dirty meetings: {}", id.error().message);
    ids.push_back(std::move(*id));
  }
}

// What the refresh does with one queued meeting, decided on a reader from
// one snapshot: the mark as that snapshot had it, and the meeting's new
// figures (nothing: its rows go). Only the claim of the mark and the write
// are left for the writer.
struct MeetingPlan {
  std::string id;
  double marked_at = 0;
  std::optional<MeetingRollup> rollup;
};

// Reads the meeting's mark, whether it counts and its inputs in one read
// transaction, and computes its figures; nothing when it has no mark (another
// refresh took it).
Result<std::optional<MeetingPlan>> plan_refresh(database::Connection& conn, const std::string& id,
                                                const ConferencingLabel& label) {
  auto snapshot = conn.begin();
  if (!snapshot) return fail("Failed to begin insights refresh: {}", snapshot.error().message);
  auto mark = database::query_value<double>(
      conn, "SELECT markedAt FROM insight_dirty WHERE meetingId = ?1", id);
  if (!mark) return fail("Failed to read dirty mark for {}: {}", id, mark.error().message);
  if (!*mark) return std::optional<MeetingPlan>();
  MeetingPlan plan{.id = id, .marked_at = **mark, .rollup = std::nullopt};

  auto counts = database::query_value<bool>(
      conn,
      fmt::format("SELECT EXISTS (SELECT 1 FROM meeting m WHERE m.id = ?1 AND {})",
                  kCountingCondition),
      id);
  if (!counts)
    return fail("Failed to check whether {} counts for insights: {}", id, counts.error().message);
  if (counts->value_or(false)) {
    VORMA_ASSIGN_OR_RETURN(auto inputs, meeting_insight_rollup(conn, id, label));
    if (inputs) plan.rollup = compute_insights(inputs->meeting, inputs->segments);
  }
  return std::optional<MeetingPlan>(std::move(plan));
}

// Plans for ids[first, end), each read on a reader borrowed for that meeting
// alone. A meeting that cannot be read is logged and keeps its mark.
std::vector<MeetingPlan> plan_group(database::DbPool& pool, const std::vector<std::string>& ids,
                                    std::size_t first, std::size_t end,
                                    const ConferencingLabel& label) {
  std::vector<MeetingPlan> plans;
  for (std::size_t at = first; at < end; ++at) {
    auto planned = [&]() -> Result<std::optional<MeetingPlan>> {
      auto reader = pool.checkout_reader();
      if (!reader) return fail("Failed to begin insights refresh: {}", reader.error().message);
      return plan_refresh(reader->connection(), ids[at], label);
    }();
    if (!planned)
      log::warn(kTarget, "Insights refresh skipped: {}", planned.error().message);
    else if (*planned)
      plans.push_back(std::move(**planned));
  }
  return plans;
}

// The plan's work under the writer, inside the batch's transaction; gives
// whether the meeting's rows were written or removed. The mark is claimed
// only as it was read: a meeting marked again since then was read before
// that change, so nothing is written and its new mark waits for the next
// round; one whose mark is gone was done by another refresh.
Result<bool> apply_plan(database::Connection& conn, const MeetingPlan& plan) {
  const std::string& id = plan.id;
  auto claimed = database::run_statement(
      conn, "DELETE FROM insight_dirty WHERE meetingId = ?1 AND markedAt = ?2", id, plan.marked_at);
  if (!claimed) return fail("Failed to clear dirty mark for {}: {}", id, claimed.error().message);
  if (*claimed == 0) return false;

  auto frozen = database::query_value<bool>(
      conn, "SELECT frozen FROM insight_meeting WHERE meetingId = ?1", id);
  if (!frozen) return fail("Failed to read frozen flag for {}: {}", id, frozen.error().message);
  if (frozen->value_or(false)) return false;

  if (plan.rollup) {
    VORMA_TRY(write_insight_rollup(conn, id, *plan.rollup, /*frozen=*/false));
    return true;
  }
  VORMA_ASSIGN_OR_RETURN(auto removed, delete_insight_rollup(conn, id));
  return removed > 0;
}

// One meeting under its own savepoint, so that its failure takes back only
// its own work: its mark and its old rows stay, and it is logged.
Result<bool> apply_under_savepoint(database::Connection& conn, const MeetingPlan& plan) {
  if (auto set = conn.execute("SAVEPOINT insight_refresh"); !set)
    return fail("Failed to begin insights refresh: {}", set.error().message);
  auto applied = apply_plan(conn, plan);
  if (applied) {
    if (auto released = conn.execute("RELEASE insight_refresh"); !released)
      return fail("Failed to commit insights refresh for {}: {}", plan.id,
                  released.error().message);
    return applied;
  }
  if (auto undone = conn.execute("ROLLBACK TO insight_refresh; RELEASE insight_refresh"); !undone)
    return fail("{}; Failed to undo it: {}", applied.error().message, undone.error().message);
  return applied;
}

struct BatchOutcome {
  std::size_t next = 0;     // the first plan the batch did not take
  std::int64_t changed = 0; // meetings written or removed, once committed
};

// Plans from `plans[first]` on, in one writer transaction, while the next
// one still fits in the pacing's budget, judged by the dearest of the batch
// so far: a meeting's writes cost well under a millisecond, so one
// transaction each spent most of a long queue's time in commits and pauses,
// while a check made only after each meeting let the last one run past the
// budget by its whole cost. The first always goes. A failed commit takes the
// whole batch back, marks included.
BatchOutcome write_batch(database::DbPool& pool, const std::vector<MeetingPlan>& plans,
                         std::size_t first, const RefreshPacing& pacing) {
  BatchOutcome outcome{.next = first + 1};
  auto writer = pool.lock_writer();
  if (!writer) {
    log::warn(kTarget, "Insights refresh skipped: Failed to begin insights refresh: {}",
              writer.error().message);
    return outcome;
  }
  auto tx = (*writer)->begin();
  if (!tx) {
    log::warn(kTarget, "Insights refresh skipped: Failed to begin insights refresh: {}",
              tx.error().message);
    return outcome;
  }
  const auto now = [&] { return pacing.clock ? pacing.clock() : std::chrono::steady_clock::now(); };
  const auto started = now();
  auto meeting_started = started;
  std::chrono::steady_clock::duration dearest{};
  std::int64_t changed = 0;
  std::size_t at = first;
  for (;;) {
    auto applied = apply_under_savepoint(tx->connection(), plans[at]);
    if (!applied)
      log::warn(kTarget, "Insights refresh skipped: {}", applied.error().message);
    else if (*applied)
      ++changed;
    ++at;
    const auto meeting_ended = now();
    dearest = std::max(dearest, meeting_ended - meeting_started);
    meeting_started = meeting_ended;
    if (at >= plans.size() || meeting_ended - started + dearest > pacing.batch_budget) break;
  }
  outcome.next = at;
  if (auto committed = database::commit_transaction(*tx); !committed) {
    std::vector<std::string_view> batch;
    for (std::size_t i = first; i < at; ++i)
      batch.push_back(plans[i].id);
    log::warn(kTarget, "Insights refresh skipped: Failed to commit insights refresh for {}: {}",
              fmt::join(batch, ", "), committed.error().message);
    return outcome;
  }
  outcome.changed = changed;
  return outcome;
}

// Counts the buckets of one stretch afresh from the dictations in it, on the
// caller's connection and transaction. Done for every stretch of a partition
// it equals a rebuild of all buckets, and doing one twice changes nothing, so
// a dictation recorded between two stretches is counted once.
Status rebuild_bucket_range(database::Connection& conn, const SlotRange& range) {
  auto cleared = database::run_statement(
      conn,
      "DELETE FROM insight_dictation_bucket WHERE (?1 IS NULL OR slotStart >= ?1) "
      "AND (?2 IS NULL OR slotStart < ?2)",
      range.from, range.until);
  if (!cleared) return fail("Failed to clear dictation insights: {}", cleared.error().message);
  // Read in full first: the upserts below run on the same connection.
  VORMA_ASSIGN_OR_RETURN(const auto dictations, read_dictations(conn, range));
  for (const DictationFacts& d : dictations)
    VORMA_TRY(
        record_dictation_insight(conn, d.created_at, d.target_app, d.word_count, d.duration_ms));
  return {};
}

// Stretches of about kDictationsPerSlice dictations each that together cover
// all time; one open stretch when there are no more. Read on a reader.
Result<std::vector<SlotRange>> dictation_slices(database::Connection& reader) {
  auto stmt = reader.prepare_cached("SELECT createdAt FROM dictation ORDER BY createdAt");
  if (!stmt) return fail("Failed to prepare dictation scan: {}", stmt.error().message);
  std::vector<double> bounds;
  for (std::size_t n = 0;; ++n) {
    auto more = stmt->step();
    if (!more) return fail("Failed to read dictations for insights: {}", more.error().message);
    if (!*more) break;
    if (n == 0 || n % kDictationsPerSlice != 0) continue;
    auto created = stmt->get<double>(0);
    if (!created)
      return fail("Failed to read dictations for insights: {}", created.error().message);
    // Far outside real time a slot start is no longer an exact bound.
    if (!(std::abs(*created) < 1e15)) continue;
    const double bound = static_cast<double>(dictation_slot_start(*created));
    if (bounds.empty() || bound > bounds.back()) bounds.push_back(bound);
  }
  std::vector<SlotRange> slices;
  std::optional<double> from;
  for (double bound : bounds) {
    slices.push_back({from, bound});
    from = bound;
  }
  slices.push_back({from, std::nullopt});
  return slices;
}

// The meetings the preparation queues, read on a reader; the refresh checks
// each one again, so an id that no longer counts by then costs nothing.
Result<std::vector<std::string>> meetings_to_queue(database::Connection& reader,
                                                   bool only_missing) {
  auto stmt = reader.prepare_cached(fmt::format("SELECT m.id FROM meeting m WHERE {} {}",
                                                kCountingCondition, queue_extra(only_missing)));
  if (!stmt) return fail("Failed to queue meetings for insights: {}", stmt.error().message);
  auto ids = database::collect_first_texts(*stmt);
  if (!ids) return fail("Failed to queue meetings for insights: {}", ids.error().message);
  return ids;
}

// Whether a counted meeting has neither rows nor a mark.
Result<bool> unqueued_meeting_without_rows(database::Connection& reader) {
  auto missing = database::query_value<bool>(
      reader,
      fmt::format("SELECT EXISTS (SELECT 1 FROM meeting m WHERE {} {} AND NOT EXISTS (SELECT 1 "
                  "FROM insight_dirty d WHERE d.meetingId = m.id))",
                  kCountingCondition, queue_extra(/*only_missing=*/true)));
  if (!missing) return fail("Failed to queue meetings for insights: {}", missing.error().message);
  return missing->value_or(true);
}

// One writer transaction of the preparation: buckets of a stretch counted
// afresh, meetings queued, and, in the last one, the version written.
struct PreparationStep {
  std::optional<SlotRange> buckets;
  std::span<const std::string> queued;
  bool version = false;
};

Status run_step(database::DbPool& pool, const PreparationStep& step) {
  auto writer = pool.lock_writer();
  if (!writer) return fail("Failed to begin insights preparation: {}", writer.error().message);
  auto tx = (*writer)->begin();
  if (!tx) return fail("Failed to begin insights preparation: {}", tx.error().message);
  database::Connection& conn = tx->connection();
  if (step.buckets) VORMA_TRY(rebuild_bucket_range(conn, *step.buckets));
  const std::string queue_one =
      fmt::format("INSERT INTO insight_dirty (meetingId, markedAt) VALUES (?1, {}) "
                  "ON CONFLICT(meetingId) DO UPDATE SET markedAt = excluded.markedAt",
                  database::kSqlNowSeconds);
  for (const std::string& id : step.queued)
    if (auto queued = database::run_statement(conn, queue_one, id); !queued)
      return fail("Failed to queue meetings for insights: {}", queued.error().message);
  if (step.version) VORMA_TRY(write_insights_version(conn));
  if (auto committed = database::commit_transaction(*tx); !committed)
    return fail("Failed to commit insights preparation: {}", committed.error().message);
  return {};
}

// A small library is prepared in one transaction, all or nothing. A large one
// goes in steps of a few milliseconds each, so that no other writer waits
// long; the version comes last, so a preparation cut short is done again in
// full next time, and every step is harmless to repeat.
std::vector<PreparationStep> plan_steps(const std::optional<std::vector<SlotRange>>& slices,
                                        std::span<const std::string> queued) {
  const bool small = (!slices || slices->size() == 1) && queued.size() <= kMeetingsPerQueueStep;
  if (small) return {{slices ? std::optional<SlotRange>(SlotRange{}) : std::nullopt, queued, true}};
  std::vector<PreparationStep> steps;
  if (slices)
    for (const SlotRange& slice : *slices)
      steps.push_back({slice, {}, false});
  for (std::size_t first = 0; first < queued.size(); first += kMeetingsPerQueueStep)
    steps.push_back({std::nullopt,
                     queued.subspan(first, std::min(kMeetingsPerQueueStep, queued.size() - first)),
                     false});
  if (steps.empty()) steps.push_back({});
  steps.back().version = true;
  return steps;
}

} // namespace

Status queue_insight_meetings(database::Connection& conn, bool only_missing) {
  if (auto queued = conn.execute(queue_sql(only_missing)); !queued)
    return fail("Failed to queue meetings for insights: {}", queued.error().message);
  return {};
}

Status write_insights_version(database::Connection& conn) {
  auto written =
      database::run_statement(conn,
                              "INSERT INTO insight_state (key, value) VALUES ('version', ?1)\n"
                              "         ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                              std::to_string(kInsightsVersion));
  if (!written) return fail("Failed to write insights version: {}", written.error().message);
  return {};
}

Status prepare_insights(database::DbPool& pool) {
  std::optional<std::vector<SlotRange>> slices; // only when the buckets are counted afresh
  std::vector<std::string> queued;
  {
    auto reader = pool.checkout_reader();
    if (!reader) return fail("Failed to begin insights preparation: {}", reader.error().message);
    database::Connection& conn = reader->connection();
    VORMA_ASSIGN_OR_RETURN(auto stored, read_version(conn));
    // Nearly always the version is current and every counted meeting has
    // rows or a mark: this look settles that without taking the writer.
    if (stored == std::to_string(kInsightsVersion)) {
      VORMA_ASSIGN_OR_RETURN(const bool missing, unqueued_meeting_without_rows(conn));
      if (!missing) return {};
    }
    const std::optional<std::int64_t> version =
        stored ? parse_version(*stored) : std::optional<std::int64_t>();
    // No version (or an unreadable one): the buckets may predate the
    // dictations, so they are counted afresh. An older one: every counted
    // meeting whose rows are not frozen is redone.
    if (!version) {
      VORMA_ASSIGN_OR_RETURN(slices, dictation_slices(conn));
    }
    VORMA_ASSIGN_OR_RETURN(queued, meetings_to_queue(conn, /*only_missing=*/!(
                                                         version && *version < kInsightsVersion)));
  }
  const std::vector<PreparationStep> steps = plan_steps(slices, queued);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (i > 0) std::this_thread::sleep_for(kPauseBetweenBatches);
    VORMA_TRY(run_step(pool, steps[i]));
  }
  return {};
}

Result<std::int64_t> refresh_dirty_insights(database::DbPool& pool, std::string_view id_query,
                                            std::optional<std::int64_t> limit,
                                            const ConferencingLabel& label,
                                            const RefreshPacing& pacing) {
  VORMA_ASSIGN_OR_RETURN(const auto ids, read_dirty_ids(pool, id_query));
  const std::size_t end =
      limit ? std::min(ids.size(), static_cast<std::size_t>(std::max<std::int64_t>(*limit, 0)))
            : ids.size();
  std::int64_t changed = 0;
  bool wrote = false;
  for (std::size_t at = 0; at < end;) {
    const std::size_t group_end = std::min(end, at + kMeetingsPerRead);
    const std::vector<MeetingPlan> plans = plan_group(pool, ids, at, group_end, label);
    at = group_end;
    if (pacing.before_writes) pacing.before_writes();
    for (std::size_t next = 0; next < plans.size();) {
      if (wrote) std::this_thread::sleep_for(kPauseBetweenBatches);
      wrote = true;
      const BatchOutcome batch = write_batch(pool, plans, next, pacing);
      changed += batch.changed;
      next = batch.next;
    }
  }
  return changed;
}

Status rebuild_dictation_buckets(database::Connection& conn) {
  return rebuild_bucket_range(conn, SlotRange{});
}

Status reset_insights(database::DbPool& pool) {
  auto writer = pool.lock_writer();
  if (!writer) return fail("Failed to begin insights reset: {}", writer.error().message);
  auto tx = (*writer)->begin();
  if (!tx) return fail("Failed to begin insights reset: {}", tx.error().message);
  database::Connection& conn = tx->connection();

  constexpr std::array<std::string_view, 4> kTables{"insight_meeting_speaker", "insight_meeting",
                                                    "insight_dirty", "insight_state"};
  for (std::string_view table : kTables)
    if (auto cleared = conn.execute(fmt::format("DELETE FROM {}", table)); !cleared)
      return fail("Failed to clear {}: {}", table, cleared.error().message);
  VORMA_TRY(rebuild_dictation_buckets(conn));
  VORMA_TRY(queue_insight_meetings(conn, /*only_missing=*/true));
  VORMA_TRY(write_insights_version(conn));

  if (auto committed = database::commit_transaction(*tx); !committed)
    return fail("Failed to commit insights reset: {}", committed.error().message);
  return {};
}

} // namespace vorma::app::insights
