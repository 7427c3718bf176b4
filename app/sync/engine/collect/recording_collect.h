// Collecting a phone's recording: streamed from the server (or read from an
// envelope already downloaded) into the incoming folder, given its final
// name once the whole body verified, and stored as a staged recording for
// the applier. Transfer and disk faults back off; other faults reject.
//
//   auto more = collect_recordings(engine, context, id, sender, std::nullopt, now_ms, report);
//   if (!more) return more.error();   // database failure, no roster, store failure
//   if (!*more) return stop();         // the roster flow stopped sync
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/sync/engine/collect/holds.h"

namespace vorma::app::sync {

// True to go on with the next message, false to end the tick's collection.
std::expected<bool, std::string> collect_recordings(SyncEngine& engine, CollectContext& context,
                                                    const MessageId& message_id,
                                                    const vorma::sync::DeviceId& sender,
                                                    std::optional<vorma::sync::ByteView> downloaded,
                                                    std::uint64_t now_ms, TickReport& report);

// Counts a transfer or disk failure of a recording: the first may be tried
// again at once, later ones wait 60 s doubling up to 30 minutes. Reports
// "sync: recording download failed: {err}".
void note_recording_failure(SyncEngine& engine, const MessageId& message_id, std::string_view error,
                            std::uint64_t now_ms, TickReport& report);

// The wait after the given number of failures so far: 0, then 60,000 ms
// doubling, at most 1,800,000 ms.
std::uint64_t recording_retry_wait_ms(std::uint32_t failures_before);

} // namespace vorma::app::sync
