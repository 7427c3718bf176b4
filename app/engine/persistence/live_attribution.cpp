/*
 * Works out who spoke a committed line, then feeds the stored answer back into the meeting. Before
 * the store, a locked channel is settled from its roster alone; an unlocked one tries the matcher,
 * then the cold start, then automatic addition, and stops at the first speaker found. After the
 * store, the line may add a participant, pin the speaker to a channel, teach a voice reference and
 * count toward a lock proposal, before the assignment event goes out. The proposal counters live
 * in the session and the proposal slot in the live roster, each read and changed under its own
 * lock.
 */
#include "app/engine/persistence/live_attribution.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "app/database/invalidation.h"
#include "app/engine/in_process/tentative_speaker.h"
#include "app/engine/persistence/auto_add.h"
#include "app/engine/persistence/candidate_suggestions.h"
#include "app/engine/persistence/lock_proposal.h"
#include "app/engine/speech_engine.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/meetings/meeting_reads.h"
#include "app/session/session.h"
#include "app/speaker/batch_announcement.h"
#include "app/speaker/effective_vocabulary.h"
#include "app/speaker/live_roster.h"
#include "vorma-core/log.h"

namespace vorma::app::engine {
namespace {

constexpr std::string_view kTarget = "vorma_app::engine::persistence::live_attribution";

// Lines shorter than this go through the matcher's short-segment rule.
constexpr double kShortLineSeconds = 7.0;
// A line counts toward a lock proposal from this length on...
constexpr double kQualifyingLineSeconds = 3.0;
// ...and a proposal is looked for from this many lines...
constexpr std::uint32_t kProposalLines = 5;
// ...spread over at least this long.
constexpr std::uint64_t kProposalSpanMs = 180'000;

using database::DbDomain;
using vorma::engine::CommittedUtterance;
using vorma::engine::RunnerUp;
using vorma::engine::SpeakerMatch;
using vorma::engine::SpeakerMatchKind;

// Used for log text only; a match keeps its label optional, so the "?" never reaches a line or an
// event.
std::string label_or_unknown(const std::optional<std::string>& label) {
  return label ? *label : std::string("?");
}

// Four decimals, so 0.32 is logged as 0.3200. A missing distance prints as nan instead of a number
// that could be taken for a real one.
std::string distance_text(std::optional<float> distance) {
  return fmt::format("{:.4f}", distance ? *distance : std::numeric_limits<float>::quiet_NaN());
}

// Wall-clock milliseconds since the Unix epoch, the same scale as the session's
// lock_first_qualifying_ms, so the two can be compared directly.
std::uint64_t now_unix_ms() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(
      duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

// Fills what the locked, matched and cold-start answers have in common, looking the colour up from
// the id. Runner-up and match rule stay empty here; decision_match adds them when the matcher
// supplied them.
SpeakerMatch match_for(speaker::LiveSpeakerServices& speakers, std::string_view speaker_id,
                       std::optional<std::string> label, SpeakerMatchKind kind,
                       std::optional<float> confidence) {
  SpeakerMatch match;
  match.speaker_id = std::string(speaker_id);
  match.speaker_label = std::move(label);
  match.speaker_color = speakers.speaker_color(speaker_id);
  match.kind = kind;
  match.confidence = confidence;
  return match;
}

// A roster of one answers without looking at the voice, so it works without an embedding and
// carries no confidence. An empty roster, or a larger one with no embedding to compare, gives no
// speaker.
std::optional<SpeakerMatch> locked_channel_speaker(speaker::LiveSpeakerServices& speakers,
                                                   const CommittedUtterance& line,
                                                   const std::vector<std::string>& roster) {
  if (roster.size() == 1) {
    const auto& id = roster.front();
    return match_for(speakers, id, speakers.speaker_label(id), SpeakerMatchKind::Locked,
                     std::nullopt);
  }
  if (roster.size() < 2 || !line.embedding) return std::nullopt;
  // The search is confined to the roster, so a locked channel cannot be given to somebody outside
  // it, however close their voice is.
  auto nearest = speakers.nearest_in_list(speaker::MatcherKind::Active, *line.embedding, roster);
  if (!nearest.speaker_id) return std::nullopt;
  return match_for(speakers, *nearest.speaker_id, nearest.label, SpeakerMatchKind::Locked,
                   distance_confidence(nearest.distance));
}

// The decision must hold a speaker id, which is dereferenced unchecked; matcher_speaker tests for
// it first.
SpeakerMatch decision_match(speaker::LiveSpeakerServices& speakers,
                            const speaker::MatchDecision& decision) {
  auto match = match_for(speakers, *decision.speaker_id, decision.label, SpeakerMatchKind::Matched,
                         decision_confidence(decision));
  // The margin is how much farther away the runner-up was: distances of 0.2 and 0.35 give 0.15.
  // With either distance missing there is no margin to compute, so no runner-up is reported.
  if (decision.runner_up_speaker_id && decision.distance && decision.runner_up_distance)
    match.runner_up = RunnerUp{*decision.runner_up_speaker_id, decision.runner_up_label,
                               *decision.runner_up_distance - *decision.distance};
  if (decision.match_rule) match.match_rule = std::string(speaker::match_rule_name(*decision.match_rule));
  return match;
}

// The matcher's decision, unless a stronger voice-bank candidate refuses it.
std::optional<SpeakerMatch> matcher_speaker(speaker::LiveSpeakerServices& speakers,
                                            const CommittedUtterance& line,
                                            std::string_view meeting_id,
                                            settings::KnownSpeakerSuggestions setting) {
  // The caller must have checked that the line has an embedding; select_live_speaker does so
  // before calling.
  const auto& embedding = *line.embedding;
  // A line without an end time counts as normal length. The limit is exclusive: 6.9 seconds is
  // short, 7.0 is not.
  const bool short_line = line.end_time && (*line.end_time - line.start_time) < kShortLineSeconds;
  auto decision = speakers.match_segment(speaker::MatcherKind::Active, embedding, short_line);
  // The anchors receive the plain decision and hand back the one to use, so this must follow
  // match_segment. What is logged, weighed against the candidate and returned below is the result
  // of this second step.
  decision = speakers.match_with_anchors(meeting_id, line.source, line.start_time,
                                         std::move(decision), embedding, short_line);
  if (decision.match_rule == speaker::MatchRule::Anchor)
    log::info(kTarget, "Matched speaker by in-meeting anchor: {} (id={}) distance={:.4f}",
              label_or_unknown(decision.label), speaker::short_id(decision.speaker_id.value_or("")),
              decision.distance.value_or(std::numeric_limits<float>::quiet_NaN()));

  std::optional<speaker::NearestSpeaker> candidate;
  // With the candidate pool switched off, candidate stays empty and there is nothing to refuse the
  // active decision with.
  if (candidate_pool_enabled(setting))
    candidate = speakers.nearest_speaker(speaker::MatcherKind::Candidate, embedding);

  if (!decision.speaker_id) return std::nullopt;
  if (active_pick_stands(*decision.speaker_id, decision.distance, candidate))
    return decision_match(speakers, decision);
  // A refusal needs a candidate; the line lands unassigned unless a later step claims it.
  log::info(kTarget,
            "Candidate override (refused): active {} (id={})@{} rejected — candidate {} "
            "(id={})@{} is stronger; segment lands unassigned",
            label_or_unknown(decision.label), speaker::short_id(*decision.speaker_id),
            distance_text(decision.distance), label_or_unknown(candidate->label),
            speaker::short_id(candidate->speaker_id), distance_text(candidate->distance));
  return std::nullopt;
}

// Gives microphone lines to the user while no speaker has a voice reference to match against. A
// failed count is treated like a non-zero one, so a read error does not assign lines to the user.
// No voice was compared, hence no confidence.
std::optional<SpeakerMatch> cold_start_speaker(speaker::LiveSpeakerServices& speakers) {
  auto with_refs = speakers.count_speakers_with_voice_refs();
  if (!with_refs || *with_refs != 0) return std::nullopt;
  auto user = speakers.fetch_user_speaker();
  // Two separate cases: the read failed, or it succeeded and there is no user speaker.
  if (!user || !*user) return std::nullopt;
  log::info(kTarget,
            "Cold-start: routing mic segment to user speaker (id={}) — no voice refs in DB yet",
            speaker::short_id((*user)->id));
  return match_for(speakers, (*user)->id, (*user)->label, SpeakerMatchKind::Matched, std::nullopt);
}

// A proposal is made only from an open slot of the meeting's own roster.
bool proposal_slot_open(speaker::LiveRoster& roster, std::string_view meeting_id) {
  // The lock is released on return, so the answer may be out of date by the time it is used.
  // consider_lock_proposal therefore checks the meeting again when it stores the proposal.
  auto data = roster.lock();
  return data->meeting_id == meeting_id &&
         data->proposal.state == speaker::ProposalSlot::State::Open;
}

// Records which channel a speaker belongs to. An unpinned speaker is pinned here, one already
// pinned here is left alone, and one pinned to the other channel is moved only if no segment of
// theirs was heard there. A failed read ends the attempt without changing the pin.
void pin_channel(AppHandle& app, speaker::LiveSpeakerServices& speakers,
                 const StoredAttribution& line, std::string_view channel) {
  auto participants = speakers.list_meeting_participant_channels(line.meeting_id);
  if (!participants) {
    log::warn(kTarget, "Rule1: read pins failed: {}", participants.error().message);
    return;
  }
  // A speaker missing from the list and one listed without a channel both come out as unpinned,
  // and both go on to be pinned.
  auto entry = take_participant_entry(*participants, line.speaker_id);
  std::optional<std::string> pinned = entry ? entry->channel : std::nullopt;
  if (pinned == channel) return;
  if (pinned) {
    // Pins use the channel names "mic" and "system", but segments are counted by source name,
    // where the microphone is "microphone". A line on "system" therefore asks about "microphone",
    // not "mic".
    const std::string_view other = channel == "mic" ? "system" : "microphone";
    auto heard = speakers.count_speaker_channel_segments(line.meeting_id, line.speaker_id, other);
    if (!heard) {
      log::warn(kTarget, "Rule1: count segments failed: {}", heard.error().message);
      return;
    }
    // Pinned elsewhere and heard there too: the speaker uses both channels.
    if (*heard > 0) return;
  }

  const speaker::ChannelPin pins[] = {{line.speaker_id, std::string(channel)}};
  // Pin and sweep go through one call, because a new pin can change who fits on the locked
  // channels. On failure the function leaves before any window is told of a change.
  auto swept = pin_and_sweep_locked_channels(speakers, line.meeting_id, pins);
  if (!swept) {
    log::warn(kTarget, "Rule1: atomic pin + locked-channel re-sweep failed: {}",
              swept.error().message);
    return;
  }
  if (swept->refresh_meeting_chrome)
    database::emit_db_invalidated(app, {DbDomain::Meetings, DbDomain::Upcoming,
                                        DbDomain::Participants, DbDomain::MeetingChrome});
  else
    database::emit_db_invalidated(app,
                                  {DbDomain::Meetings, DbDomain::Upcoming, DbDomain::Participants});
  for (const auto& batch : swept->batches) {
    // An empty batch changed no segment, so it causes neither an announcement nor a transcript
    // refresh.
    if (batch.empty()) continue;
    speaker::announce_batch(app, batch,
                            [&](std::string_view id) { return speakers.speaker_color(id); });
    database::emit_db_invalidated(app,
                                  {DbDomain::Meetings, DbDomain::Speakers, DbDomain::Transcript});
  }
}

// Passes the line's voice on for learning; the caller must have checked that it has an embedding.
// The audio clip is optional: without a speech engine, or without usable audio, the embedding is
// still handed over.
void learn_voice_reference(AppHandle& app, speaker::LiveSpeakerServices& speakers,
                           const StoredAttribution& line) {
  if (line.ambiguous) {
    log::info(kTarget, "opportunistic-fill: segment {} flagged ambiguous — skipping",
              line.segment_id);
    return;
  }
  std::optional<std::vector<float>> audio;
  if (auto engine = app.managed<SpeechEngine>()) {
    // The clip is the audio the embedding heard, and never runs past the line.
    const double from = line.start_time + line.window_start;
    // For a line at 10 s lasting 2.5 s, with a window of 3 s that starts 1 s in, the clip runs
    // from 11 to min(14, 12.5), that is 12.5 s.
    const double to = std::min(from + line.window_len, line.start_time + line.duration);
    // A window that begins at or after the end of the line leaves nothing to read.
    if (to > from) audio = engine->read_session_audio(from, to);
  }
  speakers.learn_from_line(app, speaker::LearningRequest{.meeting_id = line.meeting_id,
                                                         .segment_id = line.segment_id,
                                                         .source = line.source,
                                                         .speaker_id = line.speaker_id,
                                                         .embedding = *line.embedding,
                                                         .duration = line.duration,
                                                         .audio = std::move(audio)});
}

// Counts the line toward a lock proposal and, once enough lines over long
// enough have been heard, proposes locking the channels that carry one voice.
void consider_lock_proposal(AppHandle& app, AppState& state, speaker::LiveSpeakerServices& speakers,
                            const StoredAttribution& line) {
  // The counters are kept in the session, so without one there is nothing to count in.
  if (!state.session) return;
  // Pending or closed: the counters stand still and nothing more is proposed.
  if (!proposal_slot_open(*state.live_roster, line.meeting_id)) return;
  std::uint32_t count = 0;
  bool young = false;
  {
    // Both results are copied out inside this block so that the session lock is not held during
    // the database reads further down.
    auto session = state.session->lock_session();
    const std::uint64_t now = now_unix_ms();
    // The first qualifying line only starts the clock, and is itself always too young to propose.
    if (!session->lock_first_qualifying_ms) {
      session->lock_first_qualifying_ms = now;
      young = true;
    } else {
      // With the first line at time T, one at T + 179,999 ms is still young and one at T + 180,000
      // ms is not.
      young = now < *session->lock_first_qualifying_ms + kProposalSpanMs;
    }
    // The count stops at its maximum; wrapping round to zero would bring the five-line wait back.
    if (session->lock_qualifying_lines < std::numeric_limits<std::uint32_t>::max())
      ++session->lock_qualifying_lines;
    count = session->lock_qualifying_lines;
  }
  // Both conditions must hold, and neither counter is reset on failure. Six quick lines propose
  // nothing, but the first line after the span has passed can.
  if (count < kProposalLines || young) return;
  // Another suggestion still open for this meeting holds the lock proposal back. The line has been
  // counted already, so a later one can try again.
  if (!speaker::collect_meeting_proposals(*state.live_roster, line.meeting_id).empty()) return;

  auto rows = speakers.matched_speakers_per_channel(line.meeting_id);
  if (!rows) {
    log::warn(kTarget, "lock_proposal: matched_speakers_per_channel failed: {}",
              rows.error().message);
    return;
  }
  if (!state.db) return;
  auto meeting = meetings::fetch_meeting(*state.db, line.meeting_id);
  if (!meeting) {
    log::warn(kTarget, "lock_proposal: fetch_meeting failed: {}", meeting.error().message);
    return;
  }
  // The read succeeded but there is no such meeting, which is not logged as an error.
  if (!*meeting) return;
  // The current locks are passed along so that a channel already locked is left out of the
  // proposal.
  auto proposal = build_lock_proposal(line.meeting_id, *rows, (*meeting)->mic_locked,
                                      (*meeting)->system_locked);
  if (!proposal) return;
  auto holds = lock_proposal_holds(speakers, *proposal);
  if (!holds) {
    log::warn(kTarget, "lock_proposal: channel_roster failed: {}", holds.error().message);
    return;
  }
  if (!*holds) return;
  {
    // The other source may have stored one, or the user closed the slot,
    // since the first look.
    auto roster = state.live_roster->lock();
    // The meeting check and the store share one hold of the roster lock, so the slot cannot change
    // between them. A refused offer also skips the event below.
    if (roster->meeting_id != line.meeting_id ||
        !speaker::offer_lock_proposal(roster->proposal, *proposal))
      return;
  }
  log::info(kTarget, "lock_proposal: emitted {} for meeting {} ({} channel(s))", proposal->kind,
            speaker::short_id(line.meeting_id), proposal->locks.size());
  (void)emit_lock_proposal_suggested(app, *proposal);
}

} // namespace

bool select_live_speaker(AppHandle& app, CommittedUtterance& line, std::string_view meeting_id) {
  auto state = app.state();
  // Without app state the line stays as it came and is reported as not shared.
  if (!state) return false;
  auto speakers = speaker::live_speaker_services_of(app);

  const auto channel = channel_of_source(line.source);
  bool locked = false;
  std::vector<std::string> roster;
  if (channel) {
    auto read = speakers->is_channel_locked(meeting_id, *channel);
    // A failed read counts as unlocked, which sends the line down the ordinary matching path.
    locked = read && *read;
    if (locked) {
      auto members = speakers->load_channel_roster(meeting_id, *channel);
      // If the roster cannot be read it stays empty: the channel is still treated as locked, and
      // the line gets no speaker.
      if (members) roster = std::move(*members);
    }
  }
  const auto setting = known_speaker_suggestions(*state);

  // A locked channel ends here whether or not a speaker was found, so the matcher, the cold start
  // and the addition cannot bring in somebody from outside the roster.
  if (locked) {
    if (auto chosen = locked_channel_speaker(*speakers, line, roster)) line.speaker = chosen;
    // This depends on the size of the roster alone; a line whose voice fits none of three members
    // still answers true.
    return roster.size() >= 2;
  }

  std::optional<SpeakerMatch> chosen;
  if (line.embedding) chosen = matcher_speaker(*speakers, line, meeting_id, setting);
  // Needs no embedding, so a microphone line without one can still get a speaker. It also runs
  // when a candidate refused the matcher's decision.
  if (!chosen && line.source == "microphone") chosen = cold_start_speaker(*speakers);
  if (!chosen && line.embedding) {
    auto added = auto_add_speaker(app,
                                  AutoAddLine{.source = line.source,
                                              .embedding = *line.embedding,
                                              .meeting_id = meeting_id,
                                              .utterance_id = line.id,
                                              .text = line.text},
                                  settings::to_string(setting));
    // Kinds other than Added and Nothing fall through both branches, so a voice that has just been
    // suggested does not raise an inferred suggestion as well.
    if (added.kind == AutoAddAnswer::Kind::Added) {
      chosen = std::move(added.speaker);
    } else if (added.kind == AutoAddAnswer::Kind::Nothing) {
      // This does not name a speaker for the line. The separate has_end_time flag tells a line
      // with no end from one whose duration really is 0.
      infer_unaccounted_speaker(
          app, UnaccountedLine{.source = line.source,
                               .meeting_id = meeting_id,
                               .utterance_id = line.id,
                               .text = line.text,
                               .has_end_time = line.end_time.has_value(),
                               .duration = line.end_time ? *line.end_time - line.start_time : 0});
    }
  }
  if (chosen && !line.speaker) line.speaker = std::move(chosen);
  return false;
}

void attribute_stored_segment(AppHandle& app, const StoredAttribution& line) {
  if (auto state = app.state()) {
    auto speakers = speaker::live_speaker_services_of(app);

    // Three outcomes: an error, newly added, or nothing added. An error is logged and the
    // remaining steps still run.
    auto added = speakers->auto_add_participant(line.meeting_id, line.speaker_id);
    if (!added) {
      log::warn(kTarget, "Failed to auto-add meeting participant: {}", added.error().message);
    } else if (*added) {
      // A new participant needs no suggestion any more, and may change the vocabulary the meeting
      // should use.
      speaker::dismiss_roster_candidate(app, line.meeting_id, line.speaker_id);
      speaker::schedule_vocabulary_refresh_for_meeting(app, line.meeting_id);
    }

    const auto channel = channel_of_source(line.source);
    bool locked = false;
    if (channel) {
      auto read = speakers->is_channel_locked(line.meeting_id, *channel);
      locked = read && *read;
    }
    // Holds for a flat match, or one with no rule such as a cold start, on an unlocked channel.
    // Pinning, learning and lock proposals all hang on it; a line matched by "margin" or "anchor"
    // feeds none of them.
    const bool rule1 = (!line.match_rule || *line.match_rule == "flat") && !locked;
    if (rule1 && channel) pin_channel(app, *speakers, line, *channel);

    if (line.embedding) {
      if (rule1)
        learn_voice_reference(app, *speakers, line);
      else if (locked)
        log::debug(kTarget,
                   "opportunistic-fill: segment {} on a locked channel — deferring voice-ref "
                   "learning to post-stop auto-enrol",
                   line.segment_id);
      else
        log::debug(kTarget, "opportunistic-fill: segment {} matched by {}; not minting a voice ref",
                   line.segment_id, line.match_rule.value_or(""));
    }

    // Must come before the proposal step: withdrawing a proposal opens the slot again, and an open
    // slot is what lets the same line be counted.
    withdraw_contradicted_lock_proposal(app, line.meeting_id);
    if (rule1 && line.duration >= kQualifyingLineSeconds)
      consider_lock_proposal(app, *state, *speakers, line);
  }
  // Outside the state check, so the event is sent even when the feedback steps were skipped.
  emit_speaker_assigned(app, line.meeting_id, line.segment_id, line.speaker_id, line.label,
                        line.kind, line.confidence);
}

void emit_speaker_assigned(AppHandle& app, std::string_view meeting_id, std::string_view segment_id,
                           std::string_view speaker_id, const std::optional<std::string>& label,
                           std::string_view kind, std::optional<float> confidence) {
  OrderedJson payload = OrderedJson::object();
  payload["segmentId"] = std::string(segment_id);
  payload["meetingId"] = std::string(meeting_id);
  payload["speakerId"] = std::string(speaker_id);
  payload["speakerLabel"] = optional_json(label);
  // Looked up afresh from the speaker id; the colour carried in StoredAttribution is not used
  // here.
  payload["speakerColor"] = speaker::live_speaker_services_of(app)->speaker_color(speaker_id);
  payload["assignmentKind"] = std::string(kind);
  // JSON has no form for NaN or infinity, so these are sent as null, just like a missing
  // confidence.
  payload["confidence"] =
      confidence && std::isfinite(*confidence) ? OrderedJson(*confidence) : OrderedJson(nullptr);
  payload["manualAssignment"] = false;
  (void)database::emit_to_windows(app, "speaker:assigned", payload);
}

} // namespace vorma::app::engine
