// The JSON documents of the mailbox: the requests the desktop writes and the
// answers it reads. Readers skip keys they do not know; a required key that
// is missing or of the wrong type makes the document unreadable, and the
// error is the reason ("invalid hex", "bad magic", the parser's message).
//
//   auto records = read_records(answer.body);
//   if (!records) return unreadable(records.error());
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "app/sync/mailbox/mailbox.h"

namespace vorma::app::sync {

template <class T> using WireResult = std::expected<T, std::string>;

// {"group_id":…,"genesis":…,"first":…}
std::string group_creation_json(const vorma::sync::GroupId& group,
                                const vorma::sync::RosterRecord& genesis, bool first);
// {"record":…}
std::string roster_request_json(const vorma::sync::RosterRecord& record);

// {"records":[Base64 of a record, …]}, each record decoded; none partially.
WireResult<std::vector<vorma::sync::RosterRecord>> read_records(std::string_view text);
// [{"message_id":…,"sender":…,"size":…}, …] in the server's order.
WireResult<std::vector<Listed>> read_listing(std::string_view text);
// {"state":…}
WireResult<std::string> read_state(std::string_view text);
// {"label":…}
WireResult<std::string> read_label(std::string_view text);

} // namespace vorma::app::sync
