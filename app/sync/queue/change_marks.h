// Which finished meetings and dictations are due to travel to this group's
// other devices, and the change marks (`sync_dirty`) that tell gathering to
// send them. A meeting or dictation is offered once: its `sync_sent` or
// `sync_dictation_sent` row, written beside the marks, keeps it from being
// offered again. Every call runs on the writer connection it is lent, inside
// the caller's transaction, so a failure leaves no partial marks.
//
//   auto tx = writer->connection().begin();
//   VORMA_TRY(queue_finished_meetings(tx->connection(), now_ms, device));
//   VORMA_TRY(queue_finished_dictations(tx->connection(), now_ms, device));
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "vorma-sync-core/device_id.h"

namespace vorma::app::database {
class Connection;
}

namespace vorma::app::sync {

// An ended meeting ('m') that has settled here, with the time bound as :now
// in seconds: not a phone recording still being imported, and either two
// hours past the later of its end and its "phone_ended_here:" time with no
// post-meeting work queued within a day, or named by `sync_ready`. Whether
// it was offered already is not part of it (a snapshot asks the same).
inline constexpr std::string_view kMeetingSettledSql = R"sql(m.state = 'ended'
  AND NOT (m.source = 'imported' AND m.contentKind = 'import'
           AND (m.state <> 'ended' OR m.stopCause IS 'recovered')
           AND EXISTS (SELECT 1 FROM sync_state
                       WHERE k = 'phone_meeting:' || m.id AND substr(v, 1, 5) <> 'done:'))
  AND ((MAX(COALESCE(m.endedAt, m.startedAt),
            COALESCE((SELECT CAST(v AS REAL) FROM sync_state
                      WHERE k = 'phone_ended_here:' || m.id), 0)) <= :now - 7200
        AND NOT EXISTS (SELECT 1 FROM meeting_post_waiting
                        WHERE meetingId = m.id AND queuedAt > :now - 86400))
       OR EXISTS (SELECT 1 FROM sync_ready WHERE meetingId = m.id)))sql";

// Marks and records every settled meeting without a `sync_sent` row, in id
// order; how many. Errors: "sync: queueing needs an open transaction",
// "sync: queue read failed: …", "sync: queue record failed: …" and those of
// `mark_meeting`.
std::expected<std::size_t, std::string>
queue_finished_meetings(database::Connection& conn, std::uint64_t now_ms,
                        const vorma::sync::DeviceId& device);

// Marks and records every dictation at least 120 seconds old without a
// `sync_dictation_sent` row; how many ("sync: queue dictations {read, mark,
// record} failed: …").
std::expected<std::size_t, std::string>
queue_finished_dictations(database::Connection& conn, std::uint64_t now_ms,
                          const vorma::sync::DeviceId& device);
// The same operation under its other name.
inline std::expected<std::size_t, std::string>
queue_new_dictations(database::Connection& conn, std::uint64_t now_ms,
                     const vorma::sync::DeviceId& device) {
  return queue_finished_dictations(conn, now_ms, device);
}

// Marks the meeting and every tag it carries (a renewed mark only raises
// `gen`), and, for a meeting recorded here, stamps `sourceLocks` with the
// channel locks that hold exactly one speaker: 1 the microphone locked to
// the user alone, 2 the system channel locked to one speaker; NULL for none.
// Errors: "sync: queue {read copy record, read locks, read user, stamp
// source locks, mark meeting, mark references} failed: …", and the channel
// roster's own error.
std::expected<void, std::string> mark_meeting(database::Connection& conn,
                                              std::string_view meeting_id);

} // namespace vorma::app::sync
