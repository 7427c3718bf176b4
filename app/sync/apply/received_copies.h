// A meeting or dictation another device recorded, once its row is here:
// recorded as a copy with the device it came from, and fitted into this
// device's own data (the scheduled calendar row of the same event, the device
// owner as microphone participant, local speaker attribution, the dictation
// statistics). Every call joins the caller's transaction.
//
//   auto adopted = record_copied_meeting(conn, meeting_id);   // a scheduled id it replaced
//   VORMA_TRY(record_received_meetings(conn, changeset.origins, now_ms));
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/sync/apply/row_apply_context.h"

namespace vorma::app::sync {

// A scheduled row this far from the received meeting's start is the same event.
inline constexpr double kAdoptWindowSeconds = 43200;

// Adopts the nearest scheduled row of the same calendar event (deleted here,
// its id returned), tags the device owner unless the meeting was imported, and
// marks the copy's speaker attribution due. Texts: "sync: calendar adopt
// failed: …", "sync: read meeting source failed: …", "Failed to record copied
// meeting {id}: …", and those of the adoption and the participant tagging.
ApplyStep<std::optional<std::string>> record_copied_meeting(database::Connection& conn,
                                                            std::string_view meeting_id);
// Marks a line of a copied meeting as copied and its attribution due again
// ("Failed to record copied line {id}: …").
ApplyStep<void> record_copied_segment(database::Connection& conn, std::string_view segment_id);
// For lines inserted with their copied mark already set: marks the
// attribution of each copied meeting they belong to due again, once per
// meeting ("Failed to record copied lines: …").
ApplyStep<void> owe_attribution_for_lines(database::Connection& conn,
                                          std::span<const std::string> segment_ids);
// The same for lines known to be stored under these meetings, each named
// once: the lines are not looked up.
ApplyStep<void> owe_attribution_for_meetings(database::Connection& conn,
                                             std::span<const std::string> meeting_ids);
// The SQL value that sets a new line's copied mark as record_copied_segment
// would, for the meeting id bound to its one anonymous parameter.
std::string_view copied_mark_sql();
// The copy's attribution is redone with a new lock hint ("sync: owe a copy its
// lock hint failed: …").
ApplyStep<void> owe_lock_hint(database::Connection& conn, std::string_view meeting_id);
// Counts the dictation in the statistics and records its origin ("sync: read
// copied dictation failed: …", "sync: record copied dictation failed: …").
ApplyStep<void> record_copied_dictation(database::Connection& conn, std::string_view dictation_id,
                                        std::string_view origin, std::uint64_t now_ms);
// Records each received meeting that is here with its origin, so it is never
// queued as this device's own; an existing record stays ("sync: record
// received meetings failed: …", "sync: record received meeting failed: …").
ApplyStep<void> record_received_meetings(database::Connection& conn,
                                         const std::map<std::string, std::string>& origins,
                                         std::uint64_t now_ms);

} // namespace vorma::app::sync
