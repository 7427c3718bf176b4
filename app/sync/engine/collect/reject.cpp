/*
 * Tells who sent an envelope and finishes a message that can't be opened. Both questions start
 * from the stored roster, and without one they end in an error. For a rejection, the header is
 * parsed and its signature checked, which decides only whether the problem text may name the
 * sender. The problem is then written and the hold forgotten under the writer. The report and the
 * acknowledgement come after that, so a failed write returns while the message is still
 * unacknowledged.
 */
#include "app/sync/engine/collect/reject.h"

#include <nlohmann/json.hpp>

#include "app/database/pool.h"
#include "app/sync/engine/sync_engine.h"
#include "app/sync/store/stored_roster.h"
#include "app/sync/store/sync_state.h"
#include "vorma-core/log.h"
#include "vorma-sync-core/envelope_header.h"
#include "vorma-sync-core/hex.h"
#include "vorma-sync-core/roster/members.h"

namespace vorma::app::sync {
namespace {

namespace vs = vorma::sync;
constexpr const char* kTarget = "vorma_app::sync";

// The signing key of the sender: a current member's, or a removed device's
// from the record that once named it.
std::optional<vs::Key32> signing_key_of(const vs::Roster& roster, const vs::DeviceId& sender) {
  // A current member's key is taken before the older records are searched.
  if (auto member = vs::find_member(roster.records, sender)) return member->ed25519;
  // The search runs from index 1 towards the newest record, so the earliest of these that names
  // the device supplies the key.
  for (std::size_t i = 1; i < roster.records.size(); ++i)
    if (roster.records[i].subject.id == sender) return roster.records[i].subject.ed25519;
  return std::nullopt;
}

// The key is looked up by the sender id in the header itself, so that id is only a claim until the
// signature holds. An unreadable header, an unknown sender and a bad signature all give none, and
// the body is not looked at.
std::optional<vs::EnvelopeHeader> verified_header(const vs::Roster& roster, vs::ByteView envelope) {
  auto parsed = vs::parse_envelope_header(envelope);
  if (!parsed) return std::nullopt;
  auto key = signing_key_of(roster, parsed->header.sender);
  if (!key || !vs::verify_envelope_signature(parsed->header, *key)) return std::nullopt;
  return std::move(parsed->header);
}

// The name in the sender's stored profile; the fallback when none names it.
std::expected<std::string, std::string>
profile_name(database::Connection& conn, const vs::DeviceId& device, std::string fallback) {
  VORMA_ASSIGN_OR_RETURN(auto stored, read_sync_state(conn, "profile:" + vs::to_string(device)));
  if (!stored) return fallback;
  // With exceptions turned off, broken JSON gives a discarded value, which is not an object and so
  // leads to the fallback. Only a failed database read is an error here.
  const auto profile = nlohmann::json::parse(*stored, nullptr, false);
  if (!profile.is_object()) return fallback;
  const auto name = profile.find("name");
  if (name == profile.end() || !name->is_string() || name->get_ref<const std::string&>().empty())
    return fallback;
  return name->get<std::string>();
}

} // namespace

std::expected<std::optional<vs::DeviceRole>, std::string> sender_role(database::DbPool& db,
                                                                      const vs::DeviceId& sender) {
  const vs::StoredRoster stored = load_roster(db);
  VORMA_ASSIGN_OR_RETURN(auto roster, vs::require_roster(stored));
  auto member = vs::find_member(roster->records, sender);
  // A stranger is a successful answer holding no role, kept apart from the error for a missing
  // roster.
  if (!member) return std::optional<vs::DeviceRole>{};
  return std::optional(member->role);
}

std::expected<bool, std::string> sender_is_phone(database::DbPool& db, vs::ByteView envelope) {
  return sender_is_phone(load_roster(db), envelope);
}

// The sender is taken as the header states it, without a signature check.
std::expected<bool, std::string> sender_is_phone(const vs::StoredRoster& stored,
                                                 vs::ByteView envelope) {
  VORMA_ASSIGN_OR_RETURN(auto roster, vs::require_roster(stored));
  auto parsed = vs::parse_envelope_header(envelope);
  if (!parsed) return false;
  auto member = vs::find_member(roster->records, parsed->header.sender);
  return member && member->role == vs::DeviceRole::Phone;
}

std::expected<void, std::string> reject_message(SyncEngine& engine, const vs::GroupId& group,
                                                const MessageId& message_id, vs::ByteView envelope,
                                                const vs::SyncCoreError& error,
                                                std::uint64_t now_ms, TickReport& report) {
  const vs::StoredRoster stored = load_roster(*engine.db, engine.roster_memo);
  VORMA_ASSIGN_OR_RETURN(auto roster, vs::require_roster(stored));
  const auto verified = verified_header(*roster, envelope);
  // The decryptor's own words say nothing a reader of the log needs.
  const std::string reason =
      error.kind == vs::SyncErrorKind::Decrypt ? "decryption failed" : error.text();
  log::warn(kTarget, "sync: rejected id={} verified={} err={}", vs::to_hex(message_id),
            verified.has_value(), reason);

  std::string text = "Rejected a message";
  {
    // The writer is held for this block only and is gone before the acknowledgement.
    auto writer = engine.db->lock_writer();
    if (!writer) return std::unexpected(writer.error().message);
    if (verified) {
      VORMA_ASSIGN_OR_RETURN(
          auto name, profile_name(writer->connection(), verified->sender, "another computer"));
      text = "Rejected a message from " + name;
    }
    // A failure of either write returns early and so skips the acknowledgement below.
    if (auto recorded = record_problem(writer->connection(), "problem:rejected", text, now_ms);
        !recorded)
      return recorded;
    if (auto forgotten = forget_hold(writer->connection(), message_id); !forgotten)
      return forgotten;
  }
  report.problems.push_back(text);
  acknowledge(engine, group, message_id, report);
  return {};
}

} // namespace vorma::app::sync
