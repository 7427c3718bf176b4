/*
 * Tracks the speakers of one meeting as voices are recognised, speakers confirmed and suggestions
 * dismissed. An entry starts as "maybe" in suggest_known_speaker or as "asserted" in
 * roster_assert; infer_roster_speaker marks a participant as "inferred", and roster_dismiss undoes
 * either suggestion and starts a period in which roster_may_suggest refuses new ones. Calls that
 * name a meeting change nothing unless the roster belongs to it, so reset_live_roster has to run
 * with that id first. Functions taking a LiveRoster lock its non-recursive mutex themselves and
 * must not be called with a Guard held; those taking LiveRosterData, a slot or the entry map leave
 * locking to the caller.
 */
#include "app/speaker/live_roster.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/database/invalidation.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/speaker/store/speakers.h"
#include "app/transcript/segments.h"
#include "vorma-core/clock.h"
#include "vorma-core/utf8.h"
#include "vorma-engine/lane/transcript_choice.h"

namespace vorma::app::speaker {
namespace {

// Counted in UTF-8 characters, not bytes, so the stored text can be longer than 160 bytes.
constexpr std::size_t kEvidenceTextChars = 160;

// Wall-clock time for the evidence sent to the front end. Dismissals use the steady RosterClock
// instead, so the two kinds of time must not be compared.
std::int64_t now_ms() { return static_cast<std::int64_t>(now_epoch_ms()); }

void count_one(std::uint32_t& count) {
  // Stops at the maximum instead of wrapping to 0, which would make a much-heard speaker look
  // unheard.
  if (count < std::numeric_limits<std::uint32_t>::max()) ++count;
}

// A float the front end can read, in its own shortest form (0.3, not the
// widened 0.30000001192092896); a non-finite value becomes null.
OrderedJson number_or_null(std::optional<float> value) {
  if (!value) return nullptr;
  return transcript::single_precision_json(*value);
}

} // namespace

std::string_view roster_assert_outcome_name(const RosterAssertOutcome& outcome) {
  switch (outcome.kind) {
  case RosterAssertOutcome::Kind::NotActive: return "not-active";
  case RosterAssertOutcome::Kind::AlreadyAsserted: return "already-asserted";
  case RosterAssertOutcome::Kind::Fresh: return "fresh";
  case RosterAssertOutcome::Kind::ClearedMaybe: return "cleared-maybe";
  }
  // Each enumerator returns inside the switch, so this is reached only by a value outside the
  // enum.
  return "not-active";
}

std::string_view roster_kind_name(RosterKind kind) {
  switch (kind) {
  case RosterKind::Asserted: return "asserted";
  case RosterKind::Maybe: return "maybe";
  case RosterKind::Inferred: return "inferred";
  }
  return "asserted";
}

void reset_live_roster(LiveRoster& roster, std::optional<std::string> meeting_id) {
  auto data = roster.lock();
  // All four fields change under one lock, so no reader can see the new meeting's id beside the
  // old meeting's entries, dismissals or proposal.
  data->meeting_id = std::move(meeting_id);
  data->entries.clear();
  data->dismissed.clear();
  data->proposal = ProposalSlot{};
}

void forget_meeting_roster(LiveRoster& roster, std::string_view meeting_id) {
  auto data = roster.lock();
  // An empty optional differs from every string view, so a roster without a meeting also stops
  // here, even for an empty id.
  if (data->meeting_id != meeting_id) return;
  data->meeting_id.reset();
  data->entries.clear();
  data->dismissed.clear();
  data->proposal = ProposalSlot{};
}

RosterAssertOutcome roster_assert(LiveRoster& roster, std::string_view meeting_id,
                                  std::string_view speaker_id, std::optional<std::string> label,
                                  std::int32_t color) {
  using Kind = RosterAssertOutcome::Kind;
  auto data = roster.lock();
  if (data->meeting_id != meeting_id) return {Kind::NotActive, std::nullopt};
  auto it = data->entries.find(speaker_id);
  // Covers "asserted" and "inferred" alike: confirming a speaker who is inferred to be speaking
  // does not end that suggestion.
  if (it != data->entries.end() && it->second.kind != RosterKind::Maybe) {
    // A participant keeps its kind and evidence; only the name and colour follow.
    it->second.label = std::move(label);
    it->second.color = color;
    return {Kind::AlreadyAsserted, std::nullopt};
  }
  std::optional<RosterEntry> cleared;
  if (it != data->entries.end()) {
    // Moved out before the erase, which destroys the node; the caller needs the old entry to know
    // which suggestion has gone.
    cleared = std::move(it->second);
    data->entries.erase(it);
  }
  // The new entry starts without evidence, distance or margin, since those belonged to the
  // suggestion. A dismissal of the speaker stays in force, so infer_roster_speaker still refuses
  // this participant until it runs out.
  RosterEntry entry;
  entry.speaker_id = std::string(speaker_id);
  entry.label = std::move(label);
  entry.color = color;
  data->entries.emplace(entry.speaker_id, std::move(entry));
  if (cleared) return {Kind::ClearedMaybe, std::move(cleared)};
  return {Kind::Fresh, std::nullopt};
}

RosterAssertOutcome dismiss_roster_candidate(AppHandle& app, std::string_view meeting_id,
                                             std::string_view speaker_id) {
  const auto state = app.state();
  // The default outcome is NotActive, so a missing state or roster reads like a roster of another
  // meeting.
  if (!state || !state->live_roster) return {};
  // Read before the roster lock: no database work under it.
  std::optional<std::string> label;
  // Stands in when there is no database; the label then stays empty.
  std::int32_t color = store::default_speaker_color(speaker_id);
  if (state->db) {
    label = store::speaker_label(*state->db, speaker_id);
    color = store::speaker_color(*state->db, speaker_id);
  }
  // roster_assert takes and releases the lock inside the call, so the event below is emitted
  // without it.
  auto outcome =
      roster_assert(*state->live_roster, meeting_id, speaker_id, std::move(label), color);
  if (outcome.kind == RosterAssertOutcome::Kind::ClearedMaybe) {
    OrderedJson payload = OrderedJson::object();
    payload["meetingId"] = std::string(meeting_id);
    payload["speakerId"] = std::string(speaker_id);
    (void)database::emit_to_windows(app, "speaker:candidate_dismissed", payload);
  }
  return outcome;
}

bool roster_dismiss(LiveRoster& roster, std::string_view meeting_id, std::string_view speaker_id,
                    RosterClock::time_point now) {
  auto data = roster.lock();
  if (data->meeting_id != meeting_id) return false;
  auto it = data->entries.find(speaker_id);
  // An "asserted" speaker carries no suggestion, so this returns before a dismissal is recorded
  // and later inferences stay allowed.
  if (it == data->entries.end() || it->second.kind == RosterKind::Asserted) return false;
  // Dismissing again replaces the old end time: one at 0 s and another at 700 s block suggestions
  // until 1300 s.
  data->dismissed.insert_or_assign(std::string(speaker_id), now + kRosterDismissal);
  if (it->second.kind == RosterKind::Maybe) {
    data->entries.erase(it);
  } else {
    // Still a participant: only the suggestion goes.
    it->second.kind = RosterKind::Asserted;
    // With the evidence gone, the next inference after the dismissal starts again with one line
    // and a count of 1.
    it->second.evidence.reset();
  }
  return true;
}

void push_source_segment_id(std::vector<std::string>& line_ids, std::string_view segment_id) {
  // A repeated line keeps its old place and does not become the newest.
  if (std::find(line_ids.begin(), line_ids.end(), segment_id) != line_ids.end()) return;
  line_ids.emplace_back(segment_id);
  // One line is added per call, so removing one is enough: with a to h stored, adding i makes nine
  // and drops a.
  if (line_ids.size() > kRosterEvidenceLines) line_ids.erase(line_ids.begin());
}

std::optional<RosterEntry>
roster_take_entry(std::map<std::string, RosterEntry, std::less<>>& entries,
                  std::string_view speaker_id) {
  auto it = entries.find(speaker_id);
  if (it == entries.end()) return std::nullopt;
  RosterEntry entry = std::move(it->second);
  entries.erase(it);
  return entry;
}

std::vector<RosterEntry> collect_meeting_proposals(LiveRoster& roster,
                                                   std::string_view meeting_id) {
  std::vector<RosterEntry> out;
  auto data = roster.lock();
  if (data->meeting_id != meeting_id) return out;
  // The map is ordered by speaker id, and so is the result.
  for (const auto& [id, entry] : data->entries)
    if (entry.kind != RosterKind::Asserted) out.push_back(clone_roster_entry(entry));
  return out;
}

std::optional<session::LockProposal> clone_lock_proposal(const ProposalSlot& slot) {
  if (slot.state != ProposalSlot::State::Pending) return std::nullopt;
  return slot.pending;
}

bool take_lock_proposal_if_matches(ProposalSlot& slot, const session::LockProposal& proposal) {
  // Comparing the whole proposal keeps a late withdrawal of an older proposal from removing a
  // different one that is now pending.
  if (slot.state != ProposalSlot::State::Pending || slot.pending != proposal) return false;
  slot = ProposalSlot{};
  return true;
}

bool offer_lock_proposal(ProposalSlot& slot, session::LockProposal proposal) {
  if (slot.state != ProposalSlot::State::Open) return false;
  slot = ProposalSlot{ProposalSlot::State::Pending, std::move(proposal)};
  return true;
}

bool close_lock_proposal(ProposalSlot& slot) {
  // Read before the slot is overwritten. An Open slot is closed too, which makes
  // offer_lock_proposal refuse until the roster is reset or forgotten.
  const bool was_pending = slot.state == ProposalSlot::State::Pending;
  slot = ProposalSlot{ProposalSlot::State::Closed, std::nullopt};
  return was_pending;
}

OrderedJson roster_entry_json(const RosterEntry& entry) {
  OrderedJson j = OrderedJson::object();
  j["speakerId"] = entry.speaker_id;
  j["speakerLabel"] = optional_json(entry.label);
  j["speakerColor"] = entry.color;
  j["kind"] = std::string(roster_kind_name(entry.kind));
  // A plain participant has just the four keys above; the front end gets the evidence keys for
  // suggestions alone.
  if (entry.kind == RosterKind::Asserted) return j;
  // An entry without evidence still gets every key, with an empty channel and list, zeros and a
  // null text.
  const RosterEvidence evidence = entry.evidence.value_or(RosterEvidence{});
  j["channel"] = evidence.channel;
  j["lastHeardAtMs"] = evidence.last_heard_ms;
  j["sourceSegmentIds"] = evidence.line_ids;
  j["evidenceCount"] = evidence.count;
  if (entry.kind == RosterKind::Maybe) {
    j["bestDistance"] = number_or_null(entry.best_distance);
    j["margin"] = number_or_null(entry.margin);
  }
  j["lastUtteranceText"] = optional_json(evidence.last_text);
  return j;
}

std::optional<std::string> roster_evidence_text(std::string_view text) {
  const std::string_view trimmed = vorma::engine::trimmed(text);
  if (trimmed.empty()) return std::nullopt;
  std::size_t at = 0;
  for (std::size_t chars = 0; at < trimmed.size(); ++chars) {
    // Tested while text remains, so exactly 160 characters come back whole, while 161 are cut
    // after the 160th and gain the ellipsis. The cut falls between characters, never inside a
    // multi-byte one.
    if (chars == kEvidenceTextChars) return std::string(trimmed.substr(0, at)) + "\u2026";
    // An invalid byte counts as one character, as everywhere else.
    at += std::max<std::size_t>(1, utf8_sequence_length(trimmed, at));
  }
  return std::string(trimmed);
}

bool roster_may_suggest(LiveRosterData& roster, std::string_view meeting_id,
                        std::string_view speaker_id, RosterClock::time_point now) {
  if (roster.meeting_id != meeting_id) return false;
  auto it = roster.dismissed.find(speaker_id);
  if (it == roster.dismissed.end()) return true;
  // A dismissal that ends exactly at `now` has expired and is erased below.
  if (it->second > now) return false;
  roster.dismissed.erase(it);
  return true;
}

std::optional<RosterSuggestion> suggest_known_speaker(LiveRoster& roster, const KnownVoice& voice) {
  const std::int64_t now = now_ms();
  // Trimmed and cut before the lock is taken, which keeps the hold short.
  auto text = roster_evidence_text(voice.text);
  auto data = roster.lock();
  if (!roster_may_suggest(*data, voice.meeting_id, voice.speaker_id)) return std::nullopt;
  auto it = data->entries.find(voice.speaker_id);
  if (it != data->entries.end()) {
    RosterEntry& entry = it->second;
    // A participant is not turned back into a candidate by a voice match; infer_roster_speaker
    // handles those.
    if (entry.kind != RosterKind::Maybe) return std::nullopt;
    entry.label = voice.label;
    entry.color = voice.color;
    RosterEvidence& evidence = entry.evidence ? *entry.evidence : entry.evidence.emplace();
    evidence.channel = std::string(voice.channel);
    evidence.last_heard_ms = now;
    push_source_segment_id(evidence.line_ids, voice.line_id);
    // Distance, runner-up flag and margin change together so that they describe the same line.
    // After a best of 0.30, a line at 0.35 leaves all three alone and one at 0.25 replaces them;
    // an equal distance keeps the earlier values.
    if (!entry.best_distance || voice.distance < *entry.best_distance) {
      entry.best_distance = voice.distance;
      entry.has_runner_up = voice.has_runner_up;
      entry.margin = voice.margin;
    }
    // A blank line still counts as evidence but keeps the last readable text.
    if (text) evidence.last_text = std::move(text);
    count_one(evidence.count);
    return RosterSuggestion{RosterSuggestion::Kind::Refreshed, entry};
  }
  RosterEntry entry{
      .speaker_id = std::string(voice.speaker_id),
      .label = voice.label,
      .color = voice.color,
      .kind = RosterKind::Maybe,
      .evidence = RosterEvidence{.channel = std::string(voice.channel),
                                 .last_heard_ms = now,
                                 .line_ids = {std::string(voice.line_id)},
                                 .count = 1,
                                 .last_text = std::move(text)},
      .best_distance = voice.distance,
      .has_runner_up = voice.has_runner_up,
      .margin = voice.margin,
  };
  // Stored as a copy, because the local entry is then moved into the answer.
  data->entries.emplace(entry.speaker_id, entry);
  return RosterSuggestion{RosterSuggestion::Kind::New, std::move(entry)};
}

std::optional<RosterEntry> infer_roster_speaker(LiveRoster& roster, std::string_view meeting_id,
                                                std::string_view speaker_id,
                                                std::string_view channel, std::string_view line_id,
                                                std::string_view text) {
  const std::int64_t now = now_ms();
  auto evidence_text = roster_evidence_text(text);
  auto data = roster.lock();
  if (!roster_may_suggest(*data, meeting_id, speaker_id)) return std::nullopt;
  auto it = data->entries.find(speaker_id);
  // Inference does not add speakers: someone unknown or still "maybe" has to be asserted first.
  if (it == data->entries.end() || it->second.kind == RosterKind::Maybe) return std::nullopt;
  RosterEntry& entry = it->second;
  entry.kind = RosterKind::Inferred;
  // True for a participant's first inference and for the first one after a dismissal; later lines
  // add to the same evidence.
  if (!entry.evidence) {
    entry.evidence = RosterEvidence{.channel = std::string(channel),
                                    .last_heard_ms = now,
                                    .line_ids = {std::string(line_id)},
                                    .count = 1,
                                    .last_text = std::move(evidence_text)};
  } else {
    RosterEvidence& evidence = *entry.evidence;
    evidence.channel = std::string(channel);
    evidence.last_heard_ms = now;
    push_source_segment_id(evidence.line_ids, line_id);
    if (evidence_text) evidence.last_text = std::move(evidence_text);
    count_one(evidence.count);
  }
  // `entry` refers into the map, and the returned copy is made before the guard is destroyed, so
  // it is taken under the lock.
  return entry;
}

} // namespace vorma::app::speaker
