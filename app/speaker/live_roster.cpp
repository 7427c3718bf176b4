#include "app/speaker/live_roster.h"

#include <cmath>
#include <limits>

#include "app/database/invalidation.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/speaker/live_speaker_services.h"
#include "vorma-core/clock.h"
#include "vorma-core/utf8.h"
#include "vorma-engine/lane/transcript_choice.h"

namespace vorma::app::speaker {
namespace {

constexpr std::size_t kEvidenceTextChars = 160;

std::int64_t now_ms() { return static_cast<std::int64_t>(now_epoch_ms()); }

void count_one(std::uint32_t& count) {
  if (count < std::numeric_limits<std::uint32_t>::max()) ++count;
}

// A float the front end can read: a non-finite value becomes null.
OrderedJson number_or_null(std::optional<float> value) {
  if (!value || !std::isfinite(*value)) return nullptr;
  return *value;
}

} // namespace

std::string_view roster_update_name(RosterUpdate update) {
  switch (update) {
  case RosterUpdate::NotActive: return "not-active";
  case RosterUpdate::AlreadyAsserted: return "already-asserted";
  case RosterUpdate::Fresh: return "fresh";
  case RosterUpdate::ClearedMaybe: return "cleared-maybe";
  }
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
  data->meeting_id = std::move(meeting_id);
  data->entries.clear();
  data->dismissed.clear();
}

RosterUpdate roster_update_maybe(LiveRoster& roster, std::string_view meeting_id,
                                 std::string_view speaker_id, std::optional<std::string> label,
                                 std::int32_t color) {
  auto data = roster.lock();
  if (data->meeting_id != meeting_id) return RosterUpdate::NotActive;
  auto it = data->entries.find(speaker_id);
  if (it != data->entries.end() && it->second.kind != RosterKind::Maybe)
    return RosterUpdate::AlreadyAsserted;
  const bool had_maybe = it != data->entries.end();
  RosterEntry entry;
  entry.speaker_id = std::string(speaker_id);
  entry.label = std::move(label);
  entry.color = color;
  data->entries.insert_or_assign(std::string(speaker_id), std::move(entry));
  return had_maybe ? RosterUpdate::ClearedMaybe : RosterUpdate::Fresh;
}

void dismiss_roster_candidate(AppHandle& app, std::string_view meeting_id,
                              std::string_view speaker_id) {
  const auto state = app.state();
  if (!state || !state->live_roster) return;
  bool had_candidate = false;
  {
    auto data = state->live_roster->lock();
    if (data->meeting_id != meeting_id) return;
    auto it = data->entries.find(speaker_id);
    if (it != data->entries.end()) {
      RosterEntry& entry = it->second;
      if (entry.kind == RosterKind::Maybe) {
        data->entries.erase(it);
        had_candidate = true;
      } else if (entry.kind == RosterKind::Inferred) {
        // Still a participant: only the suggestion goes.
        entry.kind = RosterKind::Asserted;
        entry.evidence.reset();
        had_candidate = true;
      }
    }
  }
  if (!had_candidate) return;
  auto speakers = live_speaker_services_of(app);
  OrderedJson payload = OrderedJson::object();
  payload["meetingId"] = std::string(meeting_id);
  payload["speakerId"] = std::string(speaker_id);
  payload["speakerLabel"] = optional_json(speakers->speaker_label(speaker_id));
  payload["speakerColor"] = speakers->speaker_color(speaker_id);
  (void)database::emit_to_windows(app, "speaker:candidate_dismissed", payload);
}

OrderedJson roster_entry_json(const RosterEntry& entry) {
  OrderedJson j = OrderedJson::object();
  j["speakerId"] = entry.speaker_id;
  j["speakerLabel"] = optional_json(entry.label);
  j["speakerColor"] = entry.color;
  j["kind"] = std::string(roster_kind_name(entry.kind));
  if (entry.kind == RosterKind::Asserted) return j;
  const RosterEvidence evidence = entry.evidence.value_or(RosterEvidence{});
  j["channel"] = evidence.channel;
  j["lastHeardAtMs"] = evidence.last_heard_ms;
  j["sourceSegmentIds"] = evidence.line_ids;
  j["evidenceCount"] = evidence.count;
  j["lastUtteranceText"] = optional_json(evidence.last_text);
  if (entry.kind == RosterKind::Maybe) {
    j["bestDistance"] = number_or_null(entry.best_distance);
    j["margin"] = number_or_null(entry.margin);
  }
  return j;
}

std::optional<std::string> roster_evidence_text(std::string_view text) {
  const std::string_view trimmed = vorma::engine::trimmed(text);
  if (trimmed.empty()) return std::nullopt;
  std::size_t at = 0;
  for (std::size_t chars = 0; at < trimmed.size(); ++chars) {
    if (chars == kEvidenceTextChars) return std::string(trimmed.substr(0, at)) + "\u2026";
    // An invalid byte counts as one character, as everywhere else.
    at += std::max<std::size_t>(1, utf8_sequence_length(trimmed, at));
  }
  return std::string(trimmed);
}

bool roster_allows_suggestion(LiveRosterData& roster, std::string_view meeting_id,
                              std::string_view speaker_id, std::int64_t now_ms) {
  if (roster.meeting_id != meeting_id) return false;
  auto it = roster.dismissed.find(speaker_id);
  if (it == roster.dismissed.end()) return true;
  if (it->second > now_ms) return false;
  roster.dismissed.erase(it);
  return true;
}

std::optional<RosterSuggestion> suggest_known_speaker(LiveRoster& roster, const KnownVoice& voice) {
  const std::int64_t now = now_ms();
  auto text = roster_evidence_text(voice.text);
  auto data = roster.lock();
  if (!roster_allows_suggestion(*data, voice.meeting_id, voice.speaker_id, now))
    return std::nullopt;
  auto it = data->entries.find(voice.speaker_id);
  if (it != data->entries.end()) {
    RosterEntry& entry = it->second;
    if (entry.kind != RosterKind::Maybe) return std::nullopt;
    entry.label = voice.label;
    entry.color = voice.color;
    RosterEvidence& evidence = entry.evidence ? *entry.evidence : entry.evidence.emplace();
    evidence.channel = std::string(voice.channel);
    evidence.last_heard_ms = now;
    evidence.line_ids.emplace_back(voice.line_id);
    if (!entry.best_distance || voice.distance < *entry.best_distance) {
      entry.best_distance = voice.distance;
      entry.has_runner_up = voice.has_runner_up;
      entry.margin = voice.margin;
    }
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
  if (!roster_allows_suggestion(*data, meeting_id, speaker_id, now)) return std::nullopt;
  auto it = data->entries.find(speaker_id);
  if (it == data->entries.end() || it->second.kind == RosterKind::Maybe) return std::nullopt;
  RosterEntry& entry = it->second;
  entry.kind = RosterKind::Inferred;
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
    evidence.line_ids.emplace_back(line_id);
    if (evidence_text) evidence.last_text = std::move(evidence_text);
    count_one(evidence.count);
  }
  return entry;
}

} // namespace vorma::app::speaker
