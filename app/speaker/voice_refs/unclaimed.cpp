/*
 * Finds lines that probably belong to the one roster member whose voice is unknown. For each
 * locked channel, the roster is split into members with and without voice references, and the
 * channel counts only if exactly one is without. A matcher holding just the known voices then
 * tests the channel's lines, and those it reports as unclaimed are grouped under the remaining
 * member. Groups the user has dismissed are filtered out after the computation, and a dismissal
 * tells the windows to load again.
 */
#include "app/speaker/voice_refs/unclaimed.h"

#include <algorithm>
#include <array>
#include <utility>

#include "app/commands/command_context.h"
#include "app/database/invalidation.h"
#include "app/frame/state.h"
#include "app/speaker/matcher.h"
#include "app/speaker/matcher_scoring.h"
#include "app/speaker/store/channels.h"
#include "app/speaker/store/voice_refs.h"
#include "app/transcript/segments.h"

namespace vorma::app::speaker {
namespace {

// A channel goes by two names: locks, rosters and the resulting groups use name, while transcript
// lines carry source. For the microphone they differ, so mixing them up would match no lines.
struct Channel {
  std::string_view name;
  std::string_view source;
};
constexpr std::array<Channel, 2> kChannels{{{"mic", "microphone"}, {"system", "system"}}};

// A locked channel whose roster has exactly one member without voice
// references: the others' voices decide which lines are that member's.
struct Candidate {
  // Points into kChannels, which lives as long as the program. A channel passed to candidate_of
  // must outlive the candidate.
  const Channel* channel;
  std::string member;
  std::vector<std::string> voiced;
};

// An empty result means the channel does not qualify, which is no error; only a failed read is.
Result<std::optional<Candidate>> candidate_of(database::DbPool& pool, std::string_view meeting_id,
                                              const Channel& channel) {
  VORMA_ASSIGN_OR_RETURN(bool locked, store::is_channel_locked(pool, meeting_id, channel.name));
  if (!locked) return std::nullopt;
  VORMA_ASSIGN_OR_RETURN(auto roster, store::load_channel_roster(pool, meeting_id, channel.name));
  // With a single member there is no other voice to rule lines out by.
  if (roster.size() < 2) return std::nullopt;
  VORMA_ASSIGN_OR_RETURN(auto with_refs, store::speaker_ids_with_voice_refs(pool, roster));
  Candidate candidate{&channel, {}, {}};
  std::size_t without = 0;
  // Moves each name out of the roster. For ann, bob and cid with references for ann and bob,
  // voiced gets the first two and member becomes cid. A second member without references is only
  // counted.
  for (std::string& member : roster) {
    if (std::ranges::find(with_refs, member) != with_refs.end()) {
      candidate.voiced.push_back(std::move(member));
    } else if (++without == 1) {
      candidate.member = std::move(member);
    }
  }
  // With none missing there is nobody to suggest, and with two or more the lines could belong to
  // any of them. Passing this check also means voiced has at least one entry.
  if (without != 1) return std::nullopt;
  return candidate;
}

// A line without a speaker is tested as well, since an empty value differs from the member. Lines
// the member already has are left out.
bool tested(const transcript::Segment& segment, const Candidate& candidate) {
  return segment.source == candidate.channel->source && !segment.manual_assignment &&
         !segment.redacted && segment.speaker_id != candidate.member;
}

} // namespace

OrderedJson unclaimed_line_group_json(const UnclaimedLineGroup& group) {
  OrderedJson json = OrderedJson::object();
  json["channel"] = group.channel;
  json["speakerId"] = group.speaker_id;
  json["segmentIds"] = group.segment_ids;
  return json;
}

// The keys form a set, so dismissing the same group twice changes nothing.
void DismissedUnclaimed::add(std::string meeting_id, std::string channel, std::string speaker_id) {
  std::lock_guard lock(mutex_);
  keys_.emplace(std::move(meeting_id), std::move(channel), std::move(speaker_id));
}

bool DismissedUnclaimed::contains(std::string_view meeting_id, std::string_view channel,
                                  std::string_view speaker_id) const {
  std::lock_guard lock(mutex_);
  // Looks the key up by views, without building strings, which needs a set comparator that accepts
  // them.
  return keys_.contains(std::make_tuple(meeting_id, channel, speaker_id));
}

Result<std::vector<UnclaimedLineGroup>> compute_unclaimed_lines(database::DbPool& pool,
                                                                std::string_view meeting_id) {
  std::vector<Candidate> candidates;
  for (const Channel& channel : kChannels) {
    VORMA_ASSIGN_OR_RETURN(auto candidate, candidate_of(pool, meeting_id, channel));
    if (candidate) candidates.push_back(std::move(*candidate));
  }
  // Returns before the transcript is read, so meetings without a qualifying channel stay cheap.
  if (candidates.empty()) return std::vector<UnclaimedLineGroup>{};

  VORMA_ASSIGN_OR_RETURN(auto segments, transcript::fetch_meeting_segments(
                                            pool, meeting_id, transcript::kSegmentColumns, false));
  std::vector<UnclaimedLineGroup> groups;
  for (const Candidate& candidate : candidates) {
    // Each candidate gets a fresh matcher, so the voices of one channel's roster cannot claim
    // lines of the other.
    SpeakerMatcher working;
    VORMA_TRY(store::load_matcher_for_speakers(working, pool, candidate.voiced));
    UnclaimedLineGroup group{std::string(candidate.channel->name), candidate.member, {}};
    for (const transcript::Segment& segment : segments) {
      if (!tested(segment, candidate)) continue;
      if (auto id = is_unclaimed_segment(working, segment)) group.segment_ids.push_back(*id);
    }
    // A group without lines is dropped, so callers never receive an empty one.
    if (!group.segment_ids.empty()) groups.push_back(std::move(group));
  }
  return groups;
}

Result<std::vector<UnclaimedLineGroup>> load_unclaimed_lines(database::DbPool& pool,
                                                             const DismissedUnclaimed& dismissed,
                                                             std::string_view meeting_id) {
  VORMA_ASSIGN_OR_RETURN(auto groups, compute_unclaimed_lines(pool, meeting_id));
  // A dismissal holds for the whole group, so lines that join it later stay hidden too.
  std::erase_if(groups, [&](const UnclaimedLineGroup& group) {
    return dismissed.contains(meeting_id, group.channel, group.speaker_id);
  });
  return groups;
}

void dismiss_unclaimed_lines(DismissedUnclaimed& dismissed, AppHandle& app,
                             std::string_view meeting_id, std::string_view channel,
                             std::string_view speaker_id) {
  // The key is added before the event goes out, so a reload the event sets off already finds the
  // group dismissed.
  dismissed.add(std::string(meeting_id), std::string(channel), std::string(speaker_id));
  database::emit_db_invalidated(app, {database::DbDomain::UnclaimedLines});
}

CommandResult dismiss_unclaimed_lines_command(CommandContext& call) {
  // All arguments and the state are fetched before anything changes, so a call that fails here
  // dismisses nothing.
  VORMA_ASSIGN_OR_RETURN(auto meeting_id, call.arg<std::string>("meetingId"));
  VORMA_ASSIGN_OR_RETURN(auto channel, call.arg<std::string>("channel"));
  VORMA_ASSIGN_OR_RETURN(auto speaker_id, call.arg<std::string>("speakerId"));
  VORMA_ASSIGN_OR_RETURN(auto state, call.state());
  dismiss_unclaimed_lines(*state->dismissed_unclaimed, call.app(), meeting_id, channel, speaker_id);
  return OrderedJson(nullptr);
}

} // namespace vorma::app::speaker
