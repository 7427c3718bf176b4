/*
 * Collects what a sweep has to respect and serves the session anchors it asks for. The lock state
 * and the anchor-placed ids are read up front, while anchors are fetched per source on first
 * request and cached in the same struct. Read errors are absorbed here, so the sweep can go on
 * with less information. The struct keeps a plain pointer to the pool, which must outlive it.
 */
#include "app/speaker/voice_refs/rematch_guards.h"

#include <utility>

#include "app/database/pool.h"
#include "app/speaker/store/channels.h"
#include "vorma-core/log.h"

namespace vorma::app::speaker {
namespace {

constexpr std::string_view kTarget = "vorma_app::speaker::voice_refs::rematch_guards";

Result<std::set<std::string, std::less<>>> read_anchored_ids(database::DbPool& pool,
                                                             std::string_view meeting_id) {
  VORMA_ASSIGN_OR_RETURN(auto writer, pool.lock_writer());
  auto stmt = writer->prepare_cached(
      "SELECT id FROM segment WHERE meetingId = ?1 AND matchRule = 'anchor'");
  if (!stmt) return fail("Failed to prepare anchored segments: {}", stmt.error().message);
  auto read_failure = [&](const Error& e) {
    return fail("Failed to read anchored segments for {}: {}", meeting_id, e.message);
  };
  if (auto bound = stmt->bind_all(meeting_id); !bound) return read_failure(bound.error());
  std::set<std::string, std::less<>> ids;
  // A failure part way returns the error, so a partly filled set never reaches the caller.
  for (;;) {
    auto more = stmt->step();
    if (!more) return read_failure(more.error());
    if (!*more) break;
    auto id = stmt->get<std::string>(0);
    if (!id) return read_failure(id.error());
    ids.insert(std::move(*id));
  }
  return ids;
}

} // namespace

RematchGuards anchored_segment_ids(database::DbPool& pool, std::string_view meeting_id) {
  RematchGuards guards;
  guards.pool = &pool;
  guards.meeting_id = std::string(meeting_id);
  // A lock that cannot be read counts as no lock: the sweep then only risks
  // re-scoring lines the user did not pin.
  constexpr std::pair<std::string_view, std::string_view> kChannels[] = {{"mic", "microphone"},
                                                                         {"system", "system"}};
  // The lock is looked up under the channel name but remembered under the source name: a locked
  // "mic" is kept as "microphone".
  for (const auto& [channel, source] : kChannels) {
    auto locked = store::is_channel_locked(pool, meeting_id, channel);
    if (locked && *locked) guards.locked_sources.emplace_back(source);
  }
  if (auto ids = read_anchored_ids(pool, meeting_id))
    guards.anchored_ids = std::move(*ids);
  else
    log::warn(kTarget, "Re-match: anchored segments unreadable for {}: {}", meeting_id,
              ids.error().message);
  return guards;
}

void record_anchor_override(RematchGuards& guards, AnchorOverride override_) {
  guards.overrides.push_back(std::move(override_));
}

const std::vector<store::SessionAnchor>& anchors_for_source(RematchGuards& guards,
                                                            std::string_view source) {
  // A cached list is returned even when it is empty, so a failed read is logged once and not tried
  // again with these guards.
  if (auto it = guards.anchors_by_source.find(source); it != guards.anchors_by_source.end())
    return it->second;
  std::vector<store::SessionAnchor> rows;
  // Without a pool the source simply gets an empty list.
  if (guards.pool) {
    auto read = store::fetch_session_anchors(*guards.pool, guards.meeting_id, source,
                                             store::kNoAnchorBound);
    if (read)
      rows = std::move(*read);
    else
      log::warn(kTarget, "Session anchors unavailable, matching on the bank alone: {}",
                read.error().message);
  }
  // Map nodes do not move on insertion, so a reference handed out earlier stays valid when another
  // source is added.
  return guards.anchors_by_source.emplace(std::string(source), std::move(rows)).first->second;
}

} // namespace vorma::app::speaker
