// Whether a meeting may travel now. A meeting from another device may as
// soon as it has ended; one recorded here waits until it has settled: two
// hours after its end (or after this computer ended a phone recording into
// it), with no post-meeting work queued within a day, unless it was declared
// ready. A phone import still arriving never travels.
//
//   auto ready = meeting_ready_for_snapshot(conn, id, /*own=*/true, now_ms);
//   if (ready && *ready == MeetingReadiness::Ready) ...
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace vorma::app::database {
class Connection;
}

namespace vorma::app::sync {

enum class MeetingReadiness { Gone, NotReady, Ready };

// ("sync: read meeting state failed: …", "sync: queue read readiness failed: …")
std::expected<MeetingReadiness, std::string> meeting_ready_for_snapshot(database::Connection& conn,
                                                                        std::string_view meeting_id,
                                                                        bool own,
                                                                        std::uint64_t now_ms);

// For gathering: a meeting that is gone is ready too, so its mark is cleared.
std::expected<bool, std::string> meeting_ready_to_send(database::Connection& conn,
                                                       std::string_view meeting_id, bool own,
                                                       std::uint64_t now_ms);

} // namespace vorma::app::sync
