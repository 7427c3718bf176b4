// TEMPORARY: stand-ins for neighbour bodies that are not merged yet, so the
// dispatch tests link. Each follows only the route the tests use. Delete this
// file when the live attribution, suggestions and engine event bodies land.
#include "app/engine/engine_event_json.h"
#include "app/engine/persistence/candidate_suggestions.h"
#include "app/engine/persistence/live_attribution.h"
#include "app/frame/app_handle.h"
#include "app/speaker/live_speaker_services.h"
#include "platform/shell/shell.h"
#include "vorma-core/json.h"

namespace vorma::app::engine {

// True means the channel is locked and its roster holds two or more speakers, so the line still
// has to be matched. A roster of one settles the speaker here, writing it into `line`, and yet
// returns false. An unlocked channel, a failed lookup and an empty roster also return false but
// leave `line` as it came.
bool select_live_speaker(AppHandle& app, vorma::engine::CommittedUtterance& line,
                         std::string_view meeting_id) {
  // Channel keys differ from source names: "microphone" becomes "mic", and any other source, known
  // or not, counts as "system".
  const std::string_view channel = line.source == "microphone" ? "mic" : "system";
  auto speakers = speaker::live_speaker_services_of(app);
  auto locked = speakers->is_channel_locked(meeting_id, channel);
  // The first test catches a lookup that failed, the second a lookup that answered "not locked";
  // both end the same way.
  if (!locked || !*locked) return false;
  auto roster = speakers->load_channel_roster(meeting_id, channel);
  if (!roster) return false;
  if (roster->size() == 1) {
    vorma::engine::SpeakerMatch match;
    match.speaker_id = roster->front();
    match.speaker_label = speakers->speaker_label(match.speaker_id);
    match.speaker_color = speakers->speaker_color(match.speaker_id);
    match.kind = vorma::engine::SpeakerMatchKind::Locked;
    line.speaker = std::move(match);
  }
  // Sizes 0 and 1 give false and 2 gives true; for size 1 the speaker was already set above.
  return roster->size() >= 2;
}

// The result of adding the participant is dropped, so the event goes out even when the speaker was
// not added.
void attribute_stored_segment(AppHandle& app, const StoredAttribution& line) {
  (void)speaker::live_speaker_services_of(app)->auto_add_participant(line.meeting_id,
                                                                     line.speaker_id);
  emit_speaker_assigned(app, line.meeting_id, line.segment_id, line.speaker_id, line.label,
                        line.kind, line.confidence);
}

void emit_speaker_assigned(AppHandle& app, std::string_view meeting_id, std::string_view segment_id,
                           std::string_view speaker_id, const std::optional<std::string>& label,
                           std::string_view kind, std::optional<float> confidence) {
  // Label and confidence pass through optional_json, so their keys are in the payload even when
  // the values are missing.
  app.shell().emit("speaker:assigned", OrderedJson{{"segmentId", segment_id},
                                                   {"meetingId", meeting_id},
                                                   {"speakerId", speaker_id},
                                                   {"speakerLabel", optional_json(label)},
                                                   {"assignmentKind", kind},
                                                   {"confidence", optional_json(confidence)}});
}

void start_disclosure_nudge(AppHandle&, std::uint64_t) {}

// Emits one "engine:event" for every variant and returns a default Status. Tests can tell
// utterances from the rest but not the other kinds from each other.
Status emit_engine_event(AppHandle& app, const vorma::engine::EngineEvent& event) {
  OrderedJson payload = OrderedJson::object();
  if (const auto* line = std::get_if<vorma::engine::CommittedUtterance>(&event)) {
    payload = OrderedJson{{"type", "utterance"},
                          {"id", line->id},
                          {"source", line->source},
                          {"text", line->text},
                          {"startTime", line->start_time}};
    // An utterance without an end time has no endTime key at all.
    if (line->end_time) payload["endTime"] = *line->end_time;
  } else {
    payload = OrderedJson{{"type", "other"}};
  }
  app.shell().emit("engine:event", payload);
  return {};
}

} // namespace vorma::app::engine
