/*
 * Keeps messages that cannot be opened yet, and tidies up when the wait ends. A roster hold lives
 * in two places: an entry in collector.holds, lost with the process, and a "held_since:" row that
 * keeps the first time across restarts. hold_for_roster measures the wait from that row and either
 * renews the entry or gives the message up. Local records are settled before the server is told,
 * since it may then drop its copy. The collector mutex is taken in short blocks that end before
 * the database or the server is used.
 */
#include "app/sync/engine/collect/holds.h"

#include <charconv>

#include <fmt/core.h>

#include "app/database/pool.h"
#include "app/sync/engine/sync_engine.h"
#include "app/sync/store/sync_db_error.h"
#include "app/sync/store/sync_state.h"
#include "vorma-core/log.h"
#include "vorma-sync-core/hex.h"

namespace vorma::app::sync {
namespace {

constexpr const char* kTarget = "vorma_app::sync";
// 24 hours in milliseconds: 24 × 3,600,000. A wait equal to it is already too long.
constexpr std::uint64_t kHoldLimitMs = 86'400'000;
constexpr std::string_view kUnverifiedText = "Couldn't verify a message";

// An unsigned decimal with an optional leading '+'; none on anything else or overflow.
std::optional<std::uint64_t> parse_first_held(std::string_view text) {
  // std::from_chars takes no leading '+', so one is removed here: "+5" gives 5, while "+", "++5"
  // and "-5" give none.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Stopping before the end of the text is a failure too; otherwise "12ab" would read as 12.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Records the first hold (an existing key keeps its time) and reads it back.
std::expected<std::uint64_t, std::string>
first_held_at(SyncEngine& engine, const MessageId& message_id, std::uint64_t now_ms) {
  auto writer = engine.db->lock_writer();
  if (!writer) return std::unexpected(writer.error().message);
  const std::string key = held_since_key(message_id);
  // DO NOTHING keeps the first time. Overwriting it would start the 24 hours again on each tick,
  // and the message would never be given up.
  auto recorded = database::run_statement(
      writer->connection(),
      "INSERT INTO sync_state (k, v) VALUES (?1, ?2) ON CONFLICT(k) DO NOTHING", key,
      fmt::format("{}", now_ms));
  if (!recorded) return sync_db_failure("record hold", recorded.error());
  auto value = database::query_value<std::string>(writer->connection(),
                                                  "SELECT v FROM sync_state WHERE k = ?1", key);
  if (!value) return sync_db_failure("read hold", value.error());
  if (!*value) return now_ms;
  return parse_first_held(**value).value_or(now_ms);
}

} // namespace

std::string held_since_key(const MessageId& message_id) {
  return "held_since:" + vorma::sync::to_hex(message_id);
}

void acknowledge(SyncEngine& engine, const vorma::sync::GroupId& group, const MessageId& message_id,
                 TickReport& report) {
  // Call it last, once the local work is stored. A failure is only reported, so that work stands.
  auto acked = engine.mailbox->ack_message(group, engine.keys(), message_id);
  if (!acked) report.problems.push_back(sync_error_text(acked.error()));
}

std::expected<bool, std::string> refresh_roster_once(SyncEngine& engine, CollectContext& context,
                                                     std::uint64_t now_ms, TickReport& report) {
  if (context.roster_reconciled) return true;
  // Set before the call, so a try that fails or reports a problem also uses up this tick's only
  // one.
  context.roster_reconciled = true;
  VORMA_ASSIGN_OR_RETURN(auto outcome, reconcile_roster(engine, now_ms));
  if (outcome.kind == RosterReconcile::Kind::Stopped) return false;
  if (outcome.kind == RosterReconcile::Kind::Problem) {
    // Collection goes on with the stored roster, but last_roster_check stays as it was: the roster
    // was not found current.
    report.problems.push_back(std::move(outcome.problem));
    return true;
  }
  std::lock_guard lock(engine.collector.mutex);
  engine.collector.last_roster_check = now_ms;
  return true;
}

std::expected<void, std::string>
hold_for_roster(SyncEngine& engine, const vorma::sync::GroupId& group, const MessageId& message_id,
                const vorma::sync::DeviceId& sender, std::uint64_t epoch, std::uint64_t now_ms,
                TickReport& report) {
  VORMA_ASSIGN_OR_RETURN(auto first, first_held_at(engine, message_id, now_ms));
  // A clock set back would make the unsigned difference wrap to a huge wait: first 1000 and now
  // 900 count as 0.
  const std::uint64_t waited = now_ms > first ? now_ms - first : 0;
  if (waited < kHoldLimitMs) {
    {
      std::lock_guard lock(engine.collector.mutex);
      engine.collector.holds[message_id] = CollectHold{HoldKind::ForRoster, epoch, sender};
    }
    ++report.held;
    return {};
  }

  log::warn(kTarget, "sync: unverified id={}", vorma::sync::to_hex(message_id));
  {
    std::lock_guard lock(engine.collector.mutex);
    engine.collector.holds.erase(message_id);
  }
  {
    auto writer = engine.db->lock_writer();
    if (!writer) return std::unexpected(writer.error().message);
    // The problem is recorded and the key deleted before the acknowledgement. If either fails, the
    // function returns early and the message stays on the server.
    VORMA_TRY(record_problem(writer->connection(), "problem:unverified", kUnverifiedText, now_ms));
    VORMA_TRY(forget_hold(writer->connection(), message_id));
  }
  report.problems.emplace_back(kUnverifiedText);
  acknowledge(engine, group, message_id, report);
  return {};
}

void hold_for_update(SyncEngine& engine, const MessageId& message_id,
                     const vorma::sync::DeviceId& sender, vorma::sync::UnsupportedWhat what,
                     std::uint8_t number, TickReport& report) {
  log::info(kTarget, "sync: held_for_update id={} what={}", vorma::sync::to_hex(message_id),
            vorma::sync::unsupported_form(what, number));
  {
    std::lock_guard lock(engine.collector.mutex);
    // No "held_since:" row is written, so this hold has no time limit.
    engine.collector.holds[message_id] = CollectHold{HoldKind::ForUpdate, 0, sender};
  }
  ++report.held;
}

// Works on the caller's connection, for code such as hold_for_roster that already has the writer.
// A missing key is no error: the DELETE then matches no row.
std::expected<void, std::string> forget_hold(database::Connection& conn,
                                             const MessageId& message_id) {
  auto done = database::run_statement(conn, "DELETE FROM sync_state WHERE k = ?1",
                                      held_since_key(message_id));
  if (!done) return sync_db_failure("forget hold", done.error());
  return {};
}

std::expected<void, std::string> forget_hold(SyncEngine& engine, const MessageId& message_id) {
  auto writer = engine.db->lock_writer();
  if (!writer) return std::unexpected(writer.error().message);
  return forget_hold(writer->connection(), message_id);
}

std::expected<void, std::string>
handle_download_error(SyncEngine& engine, const vorma::sync::GroupId& group,
                      const MessageId& message_id, const MailboxError& error, TickReport& report) {
  // Any other failure leaves the hold, the back-off and the server's copy untouched, so a later
  // tick can try again.
  if (!error.is_server("not_found")) {
    report.problems.push_back(sync_error_text(error));
    return {};
  }
  if (auto forgotten = forget_hold(engine, message_id); !forgotten) return forgotten;
  {
    std::lock_guard lock(engine.collector.mutex);
    engine.collector.holds.erase(message_id);
    engine.collector.recording_failures.erase(message_id);
  }
  acknowledge(engine, group, message_id, report);
  return {};
}

} // namespace vorma::app::sync
