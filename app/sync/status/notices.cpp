/*
 * Stores, reads, words and clears the notices that one device added another. A notice is a
 * sync_state row whose key is the prefix plus the added device's id and whose value is JSON naming
 * the adder and the time. Recording and reading run on the caller's connection, while clearing
 * takes the writer itself. Database failures come back as error text, but a notice that does not
 * parse is left out of the texts.
 */
#include "app/sync/status/notices.h"

#include <array>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/sync/engine/sync_engine.h"
#include "app/sync/lifecycle/sync_gate.h"
#include "app/sync/real/sync_core.h"
#include "app/sync/store/profiles.h"
#include "app/sync/store/sync_db_error.h"
#include "app/sync/store/sync_state.h"
#include "vorma-sync-core/exchange/tracked_json.h"

namespace vorma::app::sync {

namespace {

namespace vs = vorma::sync;

constexpr std::string_view kSomeComputer = "another computer";
// The order sets the positions read_added_notice uses: "by" is value 0 and "at" is value 1.
constexpr std::array<std::string_view, 2> kAddedKeys = {"by", "at"};

std::expected<void, std::string> delete_notices(SyncEngine& engine) {
  auto writer = engine.db->lock_writer();
  if (!writer) return sync_db_failure("clear notices", writer.error());
  // The 13 must equal the length of kNoticePrefix ("notice:added:"), here and in read_notices.
  // With a prefix of another length the comparison would match no row.
  auto done = database::run_statement(
      writer->connection(), "DELETE FROM sync_state WHERE substr(k, 1, 13) = ?1", kNoticePrefix);
  if (!done) return sync_db_failure("clear notices", done.error());
  return {};
}

} // namespace

std::string write_added_notice(const AddedNotice& notice) {
  std::string out = R"({"by":)";
  vs::append_json_string(out, notice.by);
  out += R"(,"at":)";
  out += std::to_string(notice.at_ms);
  out += '}';
  return out;
}

std::optional<AddedNotice> read_added_notice(std::string_view text) {
  auto doc = vs::read_tracked_json(text);
  if (!doc) return std::nullopt;
  auto values =
      vs::record_values(*doc, doc->value, kAddedKeys, 2, vs::UnknownKeys::Skip, "a notice");
  if (!values) return std::nullopt;
  const auto& by = *(*values)[0];
  const auto& at = *(*values)[1];
  // Checked before the typed reads below. A negative, fractional or quoted "at" makes the notice
  // unreadable.
  if (!by.is_string() || !at.is_number_unsigned()) return std::nullopt;
  return AddedNotice{.by = by.get<std::string>(), .at_ms = at.get<std::uint64_t>()};
}

std::expected<std::vector<StoredNotice>, std::string> read_notices(database::Connection& conn) {
  auto stmt =
      conn.prepare_cached("SELECT k, v FROM sync_state WHERE substr(k, 1, 13) = ?1 ORDER BY k");
  if (!stmt) return sync_db_failure("read notices", stmt.error());
  if (auto bound = stmt->bind_all(kNoticePrefix); !bound)
    return sync_db_failure("read notices", bound.error());
  std::vector<StoredNotice> notices;
  for (;;) {
    auto more = stmt->step();
    if (!more) return sync_db_failure("read notices", more.error());
    // A step without a row ends the list, which is in key order, so by added device and not by
    // time.
    if (!*more) return notices;
    // An unreadable value still gives an entry, with `added` empty, so the caller decides what to
    // do with it.
    notices.push_back({.key = std::string(stmt->column_text(0)),
                       .added = read_added_notice(stmt->column_text(1))});
  }
}

std::expected<void, std::string> record_notice(database::Connection& conn,
                                               const vs::DeviceId& added, const vs::DeviceId& by,
                                               std::uint64_t now_ms) {
  // Adding the same device again replaces the adder and time, so a device has at most one notice.
  auto done = database::run_statement(
      conn,
      "INSERT INTO sync_state (k, v) VALUES (?1, ?2) ON CONFLICT(k) DO UPDATE SET v = excluded.v",
      std::string(kNoticePrefix) + vs::to_string(added),
      write_added_notice({.by = vs::to_string(by), .at_ms = now_ms}));
  if (!done) return sync_db_failure("record notice", done.error());
  return {};
}

std::expected<std::vector<std::string>, std::string> notice_texts(database::Connection& conn) {
  VORMA_ASSIGN_OR_RETURN(auto notices, read_notices(conn));
  std::vector<std::string> texts;
  if (notices.empty()) return texts;
  // One read names every device.
  VORMA_ASSIGN_OR_RETURN(auto profiles, read_profiles(conn));
  for (const StoredNotice& notice : notices) {
    // The query matched the whole prefix, so the key is long enough for this cut.
    auto added = vs::parse_device_id(std::string_view(notice.key).substr(kNoticePrefix.size()));
    if (!added || !notice.added) continue;
    auto by = vs::parse_device_id(notice.added->by);
    if (!by) continue;
    texts.push_back(profile_name(profiles, *by, kSomeComputer) + " added " +
                    profile_name(profiles, *added, kSomeComputer));
  }
  return texts;
}

std::expected<void, std::string> clear_notices(SyncCore& core) {
  std::expected<void, std::string> outcome;
  change_then_refresh(core, [&] {
    // The inner lambda gives the macro's early return an expected to return. If sync is not on,
    // that error becomes the outcome and nothing is deleted.
    outcome = [&]() -> std::expected<void, std::string> {
      VORMA_ASSIGN_OR_RETURN(auto engine, require_sync_on(core));
      return delete_notices(*engine);
    }();
  });
  return outcome;
}

} // namespace vorma::app::sync
