/*
 * Turns one inbox message into one of three results: applied, held with a reason, or an error
 * text. `apply_message` reads the payload and picks the handler by kind. A change set must then
 * pass the tests for a known sender, a supported schema and copies of this device's own items
 * before its rows are applied. No transaction is opened or ended here: all writes go through the
 * caller's connection, so the caller has to roll back and restore the clock when an error comes
 * back.
 */
#include "app/sync/engine/applier/apply_message.h"

#include <fmt/core.h>

#include "app/database/connection.h"
#include "app/sync/engine/applier/hold_reasons.h"
#include "app/sync/engine/applier/owed_copies.h"
#include "app/sync/engine/applier/recording_apply.h"
#include "app/sync/engine/applier/roster_profile_apply.h"
#include "app/sync/engine/collect/inbox_store.h"
#include "app/sync/engine/sync_engine.h"
#include "app/sync/store/library_reads.h"
#include "app/sync/store/profiles.h"
#include "app/sync/store/sync_db_error.h"
#include "vorma-core/log.h"
#include "vorma-sync-core/exchange/changeset.h"

namespace vorma::app::sync {

namespace {

constexpr std::string_view kTarget = "vorma_app::sync::applier";
constexpr std::string_view kUnreadableChangeset = "sync: refused an unreadable changeset";
constexpr std::uint32_t kOldestSchema = 2;

// Joins several lambdas into one visitor. A new kind of hold reason without its own lambda then
// fails to compile.
template <class... F> struct Overloaded : F... { using F::operator()...; };

// The ids of the rows of `table` for which the library has no origin yet. The lookup is passed in,
// so meetings and dictations share the code. A failed lookup ends the search with its error.
std::expected<std::vector<std::string>, std::string> without_origin(
    database::Connection& conn, const std::vector<vorma::sync::RowChange>& rows,
    std::string_view table,
    std::expected<std::optional<std::string>, std::string> (*origin_of)(database::Connection&,
                                                                        std::string_view)) {
  std::vector<std::string> ids;
  for (const auto& row : rows) {
    if (row.tbl != table) continue;
    VORMA_ASSIGN_OR_RETURN(auto origin, origin_of(conn, row.pk));
    if (!origin) ids.push_back(row.pk);
  }
  return ids;
}

// A copy that names this device as its origin must be one this device sent.
std::expected<void, std::string> check_own_copies(
    database::Connection& conn, const std::map<std::string, std::string>& origins,
    const std::string& own,
    std::expected<std::optional<std::string>, std::string> (*origin_of)(database::Connection&,
                                                                        std::string_view),
    std::string_view refusal) {
  for (const auto& [id, origin] : origins) {
    if (origin != own) continue;
    VORMA_ASSIGN_OR_RETURN(auto recorded, origin_of(conn, id));
    // A missing record is refused just like a different one. Entries that name another device as
    // origin were skipped above and are not checked here.
    if (!recorded || *recorded != own) return std::unexpected(std::string(refusal));
  }
  return {};
}

// The format version as the probe reads it. A change set read whole in its
// object form gives the probe's answer without a second pass over the text;
// the array form, which the probe reads differently, and a text the full
// reader refused (perhaps a newer format) still go through the probe.
vorma::sync::SyncResult<std::uint32_t>
schema_of_payload(std::string_view payload,
                  const vorma::sync::SyncResult<vorma::sync::Changeset>& changeset) {
  // These four are the blanks JSON allows, so a payload that starts with a line break before `{`
  // still avoids the probe. An empty or blank payload has no first character and goes to the
  // probe.
  const auto first = payload.find_first_not_of(" \t\n\r");
  if (changeset && first != std::string_view::npos && payload[first] == '{')
    return changeset->schema;
  return vorma::sync::read_probe(payload);
}

ApplyResult apply_changeset_message(SyncEngine& engine, database::Connection& conn,
                                    vorma::sync::Hlc& clock, const InboxRow& row,
                                    std::string_view payload, std::uint64_t now_ms,
                                    std::vector<std::string>& gone, const ApplierHooks& hooks,
                                    std::optional<ReadChangeset>* ahead) {
  VORMA_ASSIGN_OR_RETURN(auto profiles, read_profiles(conn));
  // Tested before the payload is parsed, so even an unreadable change set from an unknown sender
  // waits and does not count as a failure.
  if (!profiles.contains(row.sender)) return Hold{std::string(kProfileUnknown)};

  auto changeset = changeset_from(payload, ahead);
  // A failed full read is not an error yet. A newer format may defeat the full reader while the
  // probe still finds its version, and such a message must be held for a later build, not counted
  // towards quarantine.
  auto schema = schema_of_payload(payload, changeset);
  if (!schema) return std::unexpected(std::string(kUnreadableChangeset));
  if (*schema > engine.limits.max_schema)
    return Hold{std::string(kNewerSchemaPrefix) + std::to_string(*schema)};
  if (*schema < kOldestSchema) {
    log::warn(kTarget, "sync: dropped_old_schema id={} schema={}", row.message_id, *schema);
    // Schema 1, for example, is answered as applied without writing any rows, so the message
    // leaves the inbox and is not tried again.
    return Applied{};
  }
  // Reached only with a supported version, so the text itself is at fault and waiting would not
  // help.
  if (!changeset) return std::unexpected(std::string(kUnreadableChangeset));

  const std::string own = vorma::sync::to_string(engine.device_id);
  VORMA_TRY(check_own_copies(conn, changeset->origins, own, meeting_origin,
                             "sync: a copy of a meeting recorded here came back"));
  VORMA_TRY(check_own_copies(conn, changeset->dictation_origins, own, dictation_origin,
                             "sync: a copy of a dictation made here came back"));

  // Taken before applying: afterwards every received item has an origin.
  VORMA_ASSIGN_OR_RETURN(auto new_meetings,
                         without_origin(conn, changeset->rows, "meeting", meeting_origin));
  VORMA_ASSIGN_OR_RETURN(auto new_dictations,
                         without_origin(conn, changeset->rows, "dictation", dictation_origin));

  const ChangesetContext context{.sender = row.sender, .now_ms = now_ms};
  // The real step may move the contents out of `changeset`, so nothing after this call may read
  // it. The hook gets a const reference and leaves it whole.
  ChangesetOutcome applied = hooks.apply_changeset
                                 ? hooks.apply_changeset(conn, clock, *changeset, context)
                                 : apply_changeset(conn, clock, std::move(*changeset), context);
  if (auto* failed = std::get_if<ChangesetFailed>(&applied))
    return std::unexpected(std::move(failed->text));
  if (auto* held = std::get_if<ChangesetHeld>(&applied))
    return Hold{hold_reason_text(held->reason)};

  // Works on the lists taken before the rows went in. An error here fails the whole message,
  // including the rows just applied.
  VORMA_TRY(owe_orphaned_meetings(conn, new_meetings));
  VORMA_TRY(owe_orphaned_dictations(conn, new_dictations));
  // Failed and held have returned above, so this is the one outcome left. The ids are added to
  // `gone` without replacing what the caller already has there, and a held or failed change set
  // adds none.
  auto& removed = std::get<ChangesetApplied>(applied).gone;
  gone.insert(gone.end(), std::make_move_iterator(removed.begin()),
              std::make_move_iterator(removed.end()));
  return Applied{};
}

// The payload's bytes, whether stored as a blob or as text.
std::expected<vorma::sync::Bytes, std::string> read_payload(database::Connection& conn,
                                                            std::string_view message_id) {
  constexpr std::string_view step = "read inbox payload";
  auto payload = read_inbox_payload(conn, message_id);
  if (!payload) return sync_db_failure(step, payload.error());
  // The read can succeed and still find no row. That is reported as a database error of the same
  // step.
  if (!*payload) return std::unexpected(sync_db_error(step, "no such message"));
  return std::move(**payload);
}

} // namespace

// Gives the text that is stored with the message and that the hold tests read back, so the
// prefixes must match theirs: schema 6 gives `newer_schema:6` and meeting m1 gives
// `live_meeting:m1`.
std::string hold_reason_text(const HoldReason& reason) {
  return std::visit(
      Overloaded{
          [](const LiveMeeting& live) { return std::string(kLiveMeetingPrefix) + live.meeting_id; },
          [](const NewerSchema& newer) {
            return std::string(kNewerSchemaPrefix) + std::to_string(newer.schema);
          },
      },
      reason);
}

// `post` is filled only by staged recordings, while `gone` and `ahead` are used only by change
// sets. For the other kinds they stay as the caller passed them.
ApplyResult apply_message(SyncEngine& engine, database::Connection& conn, vorma::sync::Hlc& clock,
                          const InboxRow& row, std::uint64_t now_ms, PostCommit& post,
                          std::vector<std::string>& gone, const ApplierHooks& hooks,
                          std::optional<ReadChangeset>* ahead) {
  VORMA_ASSIGN_OR_RETURN(auto payload, read_payload(conn, row.message_id));
  // A view into `payload`, without a copy. It is valid only until this method returns, so no
  // handler may keep it.
  const std::string_view text(reinterpret_cast<const char*>(payload.data()), payload.size());

  switch (row.kind) {
  case 1:
  case 2:
    return apply_changeset_message(engine, conn, clock, row, text, now_ms, gone, hooks, ahead);
  case 3: return apply_roster_message(engine, conn, row, text, now_ms, hooks.roster_flow);
  case 4: return apply_profile_message(conn, row, text, now_ms);
  case 5: return apply_staged_recording(engine, conn, row, text, now_ms, post);
  // An error and not a hold, so a message of an unknown kind counts its attempts and ends in
  // quarantine.
  default: return std::unexpected(fmt::format("sync: unknown message kind {}", row.kind));
  }
}

} // namespace vorma::app::sync
