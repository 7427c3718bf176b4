#include "app/sync/apply/apply_changeset.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <set>
#include <span>
#include <string_view>

#include "app/database/connection.h"
#include "app/sync/apply/check_origins.h"
#include "app/sync/apply/field_merge.h"
#include "app/sync/apply/fresh_lines.h"
#include "app/sync/apply/parked_rows.h"
#include "app/sync/apply/received_copies.h"
#include "app/sync/apply/run_in_pieces.h"
#include "app/sync/apply/touched_meetings.h"
#include "app/sync/queue/stored_hlc.h"
#include "app/sync/store/library_reads.h"
#include "vorma-sync-core/exchange/catalogue.h"
#include "vorma-sync-core/exchange/row_checks.h"

namespace vorma::app::sync {
namespace {

using vorma::sync::Changeset;
using vorma::sync::Hlc;
using vorma::sync::RowChange;

// The newest change-set format this device reads.
constexpr std::uint32_t kNewestSchema = 5;
constexpr std::size_t kMaxRows = 200000;

// Parents before children, links after both, dictations alone. With the
// parking of a row whose parent is not here (and the same check when parked
// rows are replayed), no row is ever written before its parent, so foreign
// keys are checked statement by statement: deferring them to the commit
// would take a pragma per message, and any pragma that sets a connection flag
// expires every prepared statement of the connection.
constexpr std::array<std::string_view, 9> kApplyOrder = {
    "tag",      "meeting",      "segment",     "summary",
    "note",     "action_point", "meeting_tag", "action_point_meeting",
    "dictation"};

ChangesetFailed failed(std::string text) { return {std::move(text)}; }

std::optional<std::string> check_row(const RowChange& row, const Changeset& changeset) {
  if (auto refused = vorma::sync::check_row_change(row)) return refused;
  if (row.tbl == "meeting" && !changeset.origins.contains(row.pk))
    return "sync: refused a meeting without its origin";
  if (row.tbl == "dictation" && !changeset.dictation_origins.contains(row.pk))
    return "sync: refused a dictation without its origin";
  return std::nullopt;
}

// The first refusal in [begin, end), with where it stands.
struct Refusal {
  std::size_t at = 0;
  std::string text;
};
std::optional<Refusal> first_refusal(std::span<const RowChange> rows, std::size_t begin,
                                     std::size_t end, const Changeset& changeset) {
  for (std::size_t i = begin; i < end; ++i)
    if (auto refused = check_row(rows[i], changeset)) return Refusal{i, std::move(*refused)};
  return std::nullopt;
}

// The checks are pure, so a large change set's rows are checked on several
// threads; the first refusal in row order is the answer, as when they are
// checked one after another.
constexpr std::size_t kCheckedRowsPerThread = 1024;

std::optional<std::string> check_rows(const std::vector<RowChange>& rows,
                                      const Changeset& changeset) {
  std::mutex found;
  std::optional<Refusal> first;
  run_in_pieces(rows.size(), kCheckedRowsPerThread, [&](std::size_t begin, std::size_t end) {
    auto refused = first_refusal(rows, begin, end, changeset);
    const std::lock_guard lock(found);
    if (refused && (!first || refused->at < first->at)) first = std::move(refused);
  });
  if (first) return std::move(first->text);
  return std::nullopt;
}

// The first touched meeting (by id) that is here and not ended, if any. A
// line in `fresh` is known not to be stored.
std::expected<std::optional<std::string>, std::string>
find_live_meeting(database::Connection& conn, const Changeset& changeset,
                  const std::unordered_set<std::string_view>& fresh) {
  static const std::optional<StoredRowProbe> kNotStored;
  std::set<std::string, std::less<>> touched;
  // Rows come grouped by meeting: one named again at once is not looked up.
  std::string_view last;
  const auto touch = [&](std::string_view meeting_id) -> ApplyStep<bool> {
    if (meeting_id != last || last.empty()) last = *touched.emplace(meeting_id).first;
    return false;
  };
  for (const auto* list : {&changeset.rows, &changeset.refs})
    for (const auto& row : *list)
      VORMA_TRY(any_touched_meeting(conn, row, touch,
                                    row.tbl == "segment" && fresh.contains(row.pk) ? &kNotStored
                                                                                   : nullptr));
  for (const auto& meeting_id : touched) {
    VORMA_ASSIGN_OR_RETURN(const auto ended, meeting_is_ended(conn, meeting_id));
    if (ended && !*ended) return meeting_id;
  }
  return std::nullopt;
}

// Raises `clock` to every received clock, each capped to ten minutes ahead.
std::optional<std::string> observe_clocks(Hlc& clock, const Changeset& changeset,
                                          std::uint64_t now_ms) {
  // Fields of a row, and rows written together, mostly share one clock: a
  // text like the last one observed is not read again.
  std::string_view last;
  auto observe = [&](std::string_view text) -> bool {
    if (!last.empty() && text == last) return true;
    auto parsed = vorma::sync::parse_hlc(text);
    if (!parsed) return false;
    vorma::sync::observe_hlc(clock, *parsed, now_ms);
    last = text;
    return true;
  };
  for (const auto* list : {&changeset.rows, &changeset.refs})
    for (const auto& row : *list) {
      for (const auto& [column, field] : row.fields)
        if (!observe(field.hlc)) return "sync: refused a bad clock";
      if (row.present && !observe(*row.present)) return "sync: refused a bad clock";
    }
  return std::nullopt;
}

std::expected<void, std::string> apply_rows(RowApplyContext& context, Changeset& changeset) {
  start_new_row_batches(context);
  for (const auto table_name : kApplyOrder) {
    for (auto* list : {&changeset.refs, &changeset.rows})
      for (auto& row : *list) {
        if (row.tbl != table_name) continue;
        const auto* table = vorma::sync::find_sync_table(row.tbl);
        if (!table) return std::unexpected(std::string("sync: refused an unknown table"));
        VORMA_ASSIGN_OR_RETURN(const bool waits, apply_row_change(context, *table, row));
        if (waits) VORMA_TRY(park_row(context, row));
      }
  }
  context.fresh_lines.clear();
  return stop_new_row_batches(context);
}

} // namespace

ChangesetOutcome apply_changeset(database::Connection& conn, Hlc& clock, Changeset changeset,
                                 const ChangesetContext& context) {
  if (auto open = require_transaction(conn, "apply"); !open) return failed(open.error());
  if (changeset.schema > kNewestSchema) return ChangesetHeld{NewerSchema{changeset.schema}};
  if (changeset.rows.size() + changeset.refs.size() > kMaxRows)
    return failed("sync: refused too many rows");

  // Judge the whole change set before anything of it is written.
  if (auto refused = check_rows(changeset.rows, changeset)) return failed(*refused);
  if (auto refused = check_rows(changeset.refs, changeset)) return failed(*refused);
  if (auto refused = check_origins(changeset.rows, "meeting", changeset.origins))
    return failed(*refused);
  if (auto refused = check_origins(changeset.rows, "dictation", changeset.dictation_origins))
    return failed(*refused);
  auto fresh = find_fresh_lines(conn, changeset);
  if (!fresh) return failed(fresh.error());
  auto live = find_live_meeting(conn, changeset, *fresh);
  if (!live) return failed(live.error());
  if (*live) return ChangesetHeld{LiveMeeting{std::move(**live)}};

  // The engine's clock moves only when the change set is applied.
  Hlc raised = clock;
  if (auto refused = observe_clocks(raised, changeset, context.now_ms)) return failed(*refused);

  RowApplyContext rows{.gone = {},
                       .conn = conn,
                       .dictation_origins = changeset.dictation_origins,
                       .now_ms = context.now_ms,
                       .sender = context.sender,
                       .fresh_lines = std::move(*fresh)};
  if (auto applied = apply_rows(rows, changeset); !applied) return failed(applied.error());
  if (auto replayed = replay_parked_rows(rows); !replayed) return failed(replayed.error());
  if (auto recorded = record_received_meetings(conn, changeset.origins, context.now_ms); !recorded)
    return failed(recorded.error());
  if (auto written = write_hlc(conn, raised); !written) return failed(written.error());
  clock = raised;
  return ChangesetApplied{std::move(rows.gone)};
}

} // namespace vorma::app::sync
