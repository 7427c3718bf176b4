/*
 * Turns a device that is being added to the group into a JSON row of sync_state and back again. On
 * the way in, make_join_task builds the text fields, write_join_task serialises them and
 * store_join_task upserts the row. On the way out, read_join_tasks parses the rows through
 * read_join_task, and the caller passes a task to decode_join_task to get the typed device entry
 * and signature. Parsing checks the JSON shape but not the Base64, so a task that was read can
 * still fail to decode.
 */
#include "app/sync/group/join_task.h"

#include <array>

#include "app/database/connection.h"
#include "app/sync/store/sync_db_error.h"
#include "vorma-core/base64.h"
#include "vorma-core/json.h"
#include "vorma-sync-core/device_id.h"
#include "vorma-sync-core/exchange/hlc.h"
#include "vorma-sync-core/exchange/tracked_json.h"

namespace vorma::app::sync {

namespace {

namespace vs = vorma::sync;

constexpr std::string_view kUnreadable = "sync: stored join task unreadable: ";
// The positions matter: read_join_task takes index 0 as the device, 1 as the signature and 2 as
// the profile, so a reordering here must be made there too.
constexpr std::array<std::string_view, 3> kTaskKeys{"device", "join_sig", "profile"};

std::unexpected<std::string> unreadable_task(std::string_view reason) {
  return std::unexpected(std::string(kUnreadable) + std::string(reason));
}

} // namespace

std::string join_key(const vs::DeviceId& device) {
  return std::string(kJoinPrefix) + vs::to_string(device);
}

std::string companion_key(const vs::DeviceId& device) {
  return std::string(kCompanionPrefix) + vs::to_string(device);
}

JoinTask make_join_task(const vs::DeviceRecord& device, const vs::Signature64& join_sig,
                        const ProfileInput& profile) {
  // Formats as 0000000000000-000000- followed by the device's id.
  const vs::Hlc oldest{.node = device.id, .wall_ms = 0, .counter = 0};
  return JoinTask{
      .device = base64_encode(vs::device_key_bytes(device)),
      .join_sig = base64_encode(join_sig),
      .profile = make_profile(profile, vs::format_hlc(oldest)),
  };
}

std::string write_join_task(const JoinTask& task) {
  std::string out = R"({"device":)";
  vs::append_json_string(out, task.device);
  out += R"(,"join_sig":)";
  vs::append_json_string(out, task.join_sig);
  out += R"(,"profile":)";
  // The profile is already JSON text, so it goes in unquoted; as an escaped string it would be
  // refused by read_join_task's object check.
  out += vs::write_profile(task.profile);
  out += '}';
  return out;
}

std::expected<JoinTask, std::string> read_join_task(std::string_view text) {
  auto doc = vs::read_tracked_json(text);
  if (!doc) return std::unexpected(doc.error().cause);
  if (!doc->value.is_object()) return std::unexpected(std::string("not an object"));
  // Passing the full key count makes all three keys required, which the unchecked dereferences of
  // the three value pointers below depend on.
  auto values = vs::record_values(*doc, doc->value, kTaskKeys, kTaskKeys.size(),
                                  vs::UnknownKeys::Skip, "join task");
  if (!values) return std::unexpected(values.error().cause);
  auto device = vs::take_string(*(*values)[0], "device");
  if (!device) return std::unexpected(device.error().cause);
  auto join_sig = vs::take_string(*(*values)[1], "join_sig");
  if (!join_sig) return std::unexpected(join_sig.error().cause);
  const Json& profile_json = *(*values)[2];
  if (!profile_json.is_object()) return std::unexpected(std::string("profile is not an object"));
  // read_profile takes text, so the parsed sub-object is written out compactly and parsed a second
  // time.
  auto profile = vs::read_profile(vs::compact_json(profile_json));
  if (!profile) return std::unexpected("profile: " + profile.error().text());
  return JoinTask{std::move(*device), std::move(*join_sig), std::move(*profile)};
}

std::expected<DecodedJoinTask, std::string> decode_join_task(const JoinTask& task) {
  auto entry = base64_decode(task.device);
  if (!entry) return unreadable_task("device is not base64");
  auto device = vs::decode_device(*entry);
  if (!device) return unreadable_task(device.error().text());
  // The entry must fill the decoded bytes exactly: a good entry with one extra zero byte decodes,
  // but consumed is then one less than the size and the task is refused.
  if (device->consumed != entry->size())
    return unreadable_task(vs::SyncCoreError{vs::SyncErrorKind::BadLength}.text());
  auto sig = base64_decode(task.join_sig);
  if (!sig) return unreadable_task("join_sig is not base64");
  // Must come before the copy below, which writes as many bytes as it is given into a fixed array
  // of 64.
  if (sig->size() != vs::Signature64{}.size()) return unreadable_task("join signature length");
  DecodedJoinTask decoded{.device = std::move(device->device)};
  std::copy(sig->begin(), sig->end(), decoded.join_sig.begin());
  return decoded;
}

std::expected<void, std::string> store_join_task(database::Connection& conn, std::string_view key,
                                                 const JoinTask& task) {
  auto done = database::run_statement(conn,
                                      "INSERT INTO sync_state (k, v) VALUES (?1, ?2) "
                                      "ON CONFLICT(k) DO UPDATE SET v = excluded.v",
                                      key, write_join_task(task));
  if (!done) return sync_db_failure("store join task", done.error());
  return {};
}

std::expected<std::vector<JoinTask>, std::string> read_join_tasks(database::Connection& conn,
                                                                  std::string_view prefix) {
  constexpr std::string_view kStep = "read join tasks";
  // The prefix is compared literally, so % and _ are no wildcards as they would be with LIKE. The
  // colon counts: for "join:" the row 'joining' gives "joini" and stays out.
  auto stmt = conn.prepare_cached(
      "SELECT k, v FROM sync_state WHERE substr(k, 1, length(?1)) = ?1 ORDER BY k");
  if (!stmt) return sync_db_failure(kStep, stmt.error());
  if (auto bound = stmt->bind_all(prefix); !bound) return sync_db_failure(kStep, bound.error());
  std::vector<JoinTask> tasks;
  for (;;) {
    auto more = stmt->step();
    if (!more) return sync_db_failure(kStep, more.error());
    if (!*more) return tasks;
    auto value = stmt->get<std::string>(1);
    if (!value) return sync_db_failure(kStep, value.error());
    auto task = read_join_task(*value);
    // Returning here drops the tasks already collected; the key in the text tells which row to
    // look at.
    if (!task)
      return std::unexpected(sync_db_error(
          kStep, "unreadable task " + std::string(stmt->column_text(0)) + ": " + task.error()));
    tasks.push_back(std::move(*task));
  }
}

} // namespace vorma::app::sync
