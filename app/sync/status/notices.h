// Notices: "Ana's laptop added Ana's phone" lines for the status, one per
// device that another device added to the group, kept in `sync_state` under
// 'notice:added:' + the added device's id as {"by": signer id, "at": Unix ms}.
// Recording the same device again replaces its notice; marking notices seen
// clears them all.
//
//   VORMA_TRY(record_notice(conn, added, signer, now_ms));
//   auto lines = notice_texts(conn);      // in the order of the added ids
//   auto cleared = clear_notices(core);   // the `notices_seen` operation
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorma-sync-core/device_id.h"

namespace vorma::app::database {
class Connection;
}

namespace vorma::app::sync {

class SyncCore;

inline constexpr std::string_view kNoticePrefix = "notice:added:";

struct AddedNotice {
  std::string by;          // the signer's id, 32 lowercase hex digits
  std::uint64_t at_ms = 0; // when this computer recorded it
  friend bool operator==(const AddedNotice&, const AddedNotice&) = default;
};

// {"by":…,"at":…}, `by` first.
std::string write_added_notice(const AddedNotice& notice);
// The object form (keys in any order, other keys skipped) or [by, at];
// none for a missing, repeated or mistyped key or text that is not JSON.
std::optional<AddedNotice> read_added_notice(std::string_view text);

struct StoredNotice {
  std::string key;
  std::optional<AddedNotice> added; // none: the value did not read
};

// Every 'notice:added:' row in key order ("sync: read notices failed: …").
std::expected<std::vector<StoredNotice>, std::string> read_notices(database::Connection& conn);

// Upserts the notice that `by` added `added`, at `now_ms` ("sync: record notice failed: …").
std::expected<void, std::string> record_notice(database::Connection& conn,
                                               const vorma::sync::DeviceId& added,
                                               const vorma::sync::DeviceId& by,
                                               std::uint64_t now_ms);

// The status's notice lines: the adder's name, " added ", the added device's
// name ("another computer" for either without a name), by added id. Rows
// whose key or value does not read are left out.
std::expected<std::vector<std::string>, std::string> notice_texts(database::Connection& conn);

// The `notices_seen` operation: deletes every notice ("sync: not on" when
// sync is off; "sync: clear notices failed: …"), then refreshes the status
// with force whatever happened.
std::expected<void, std::string> clear_notices(SyncCore& core);

} // namespace vorma::app::sync
