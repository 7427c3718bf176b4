/*
 * Gathers what the meeting page shows around its transcript and writes it as one JSON object.
 * `load_meeting_chrome` reads the meeting first, then the parts that hang on its id; the roster
 * must come before the voice reference reads, which take its speaker ids. After the reads it
 * adjusts the result in memory: the shown state, the device of origin and the screenshot paths.
 * `write_meeting_chrome_json` only converts the finished value and touches no database.
 */
#include "app/transcript/meeting_chrome.h"

#include <limits>
#include <utility>

#include <fmt/core.h>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/meetings/meeting_reads.h"
#include "app/speaker/store/received.h"
#include "app/speaker/store/rosters.h"
#include "app/speaker/store/voice_refs.h"
#include "app/speaker/user_commands.h"
#include "vorma-core/utf8.h"

namespace vorma::app::transcript {
namespace {

// A reference stored without a meeting counts as learned in a meeting from
// its start until this long after its end.
constexpr double kLearnedAfterEndSeconds = 600.0;

std::vector<std::string> ids_of(const std::vector<speaker::store::Speaker>& speakers) {
  std::vector<std::string> ids;
  ids.reserve(speakers.size());
  for (const auto& speaker : speakers)
    ids.push_back(speaker.id);
  return ids;
}

template <class T> OrderedJson json_list(const std::vector<T>& items) {
  // Starting from an explicit array makes an empty list come out as `[]` rather than null.
  OrderedJson list = OrderedJson::array();
  for (const auto& item : items)
    list.push_back(item);
  return list;
}

} // namespace

Result<std::optional<MeetingChrome>> load_meeting_chrome(database::DbPool& pool,
                                                         const ChromeInputs& inputs) {
  const std::string& id = inputs.meeting_id;
  VORMA_ASSIGN_OR_RETURN(auto meeting, meetings::fetch_meeting(pool, id));
  // An unknown id is a success that holds nothing, so callers must check both the result and the
  // optional inside it.
  if (!meeting) return std::optional<MeetingChrome>();

  MeetingChrome chrome;
  chrome.meeting = std::move(*meeting);

  {
    // The enclosing block returns the connection before the next read borrows its own, so the job
    // does not keep this one while asking the pool for another.
    auto reader = pool.checkout_reader();
    if (!reader) return fail("Failed to query meeting roster: {}", reader.error().message);
    VORMA_ASSIGN_OR_RETURN(auto speakers,
                           speaker::store::fetch_meeting_roster(reader->connection(), id));
    chrome.speakers = std::move(speakers);
  }

  VORMA_ASSIGN_OR_RETURN(auto notes, content::list_meeting_notes(pool, id));
  chrome.notes = std::move(notes);

  VORMA_ASSIGN_OR_RETURN(auto screenshots, screenshot::fetch_screenshots(pool, id));
  chrome.screenshots = std::move(screenshots);

  VORMA_ASSIGN_OR_RETURN(auto first,
                         fetch_meeting_segments(pool, id, kSegmentColumnsNoEmbedding, true));
  chrome.first_segments = std::move(first);

  VORMA_ASSIGN_OR_RETURN(auto talk, talk_totals(pool, id));
  chrome.talk = std::move(talk.totals);
  chrome.segment_count = talk.segment_count;

  // Both voice reference lists are asked for these ids only, so speakers outside the meeting's
  // roster are not looked up.
  const auto speaker_ids = ids_of(chrome.speakers);
  VORMA_ASSIGN_OR_RETURN(auto with_refs,
                         speaker::store::speaker_ids_with_voice_refs(pool, speaker_ids));
  chrome.voice_ref_speaker_ids = std::move(with_refs);

  // While the meeting runs, a reference made at any time after its start may
  // have come from it.
  const double until = chrome.meeting.ended_at ? *chrome.meeting.ended_at + kLearnedAfterEndSeconds
                                               : std::numeric_limits<double>::max();
  // The window applies to references stored without a meeting: for a meeting from 1000 to 2000 it
  // runs from 1000 to 2600.
  VORMA_ASSIGN_OR_RETURN(auto learned,
                         speaker::store::speaker_ids_learned_in_meeting(
                             pool, speaker_ids, id, chrome.meeting.started_at, until));
  chrome.learned_voice_ref_speaker_ids = std::move(learned);

  // A named static object lets the choice below bind to a reference in both cases, so a supplied
  // catalogue is not copied.
  static const recording::CallAppCatalogue kNoCustomApps;
  VORMA_ASSIGN_OR_RETURN(
      auto provenance,
      meetings::fetch_meeting_provenance(pool, id, chrome.meeting,
                                         inputs.call_apps ? *inputs.call_apps : kNoCustomApps));
  chrome.provenance = std::move(provenance);

  VORMA_ASSIGN_OR_RETURN(auto hints, speaker::store::hint_locks_for_meeting(pool, id));
  chrome.hint_locked = hints;

  // The armed recording has created no session yet; the page shows its
  // meeting as starting rather than as a plan.
  if (chrome.meeting.state == "scheduled" && inputs.pending_meeting_id == id)
    chrome.meeting.state = "starting";

  if (inputs.sync) chrome.synced_from = inputs.sync->synced_from(id);

  // A POSIX path may hold any bytes, while JSON text must be valid Unicode, so the path is
  // repaired for display. The repaired text may no longer name the file on disk.
  for (auto& shot : chrome.screenshots)
    shot.path = to_valid_utf8(screenshot::screenshot_png_path(inputs.media_dir, shot.id).native());

  return std::optional<MeetingChrome>(std::move(chrome));
}

OrderedJson write_meeting_chrome_json(const MeetingChrome& chrome) {
  // `OrderedJson` keeps insertion order, so the order of the assignments below is the order of the
  // keys in the answer.
  OrderedJson json = OrderedJson::object();
  json["meeting"] = chrome.meeting;
  OrderedJson speakers = OrderedJson::array();
  for (const auto& speaker : chrome.speakers)
    speakers.push_back(speaker::serialize_speaker(speaker));
  json["speakers"] = std::move(speakers);
  json["notes"] = json_list(chrome.notes);
  OrderedJson screenshots = OrderedJson::array();
  for (const auto& shot : chrome.screenshots)
    screenshots.push_back(screenshot::write_screenshot_json(shot));
  json["screenshots"] = std::move(screenshots);
  json["firstSegments"] = write_segment_list_json(chrome.first_segments);
  json["segmentCount"] = chrome.segment_count;
  json["talk"] = json_list(chrome.talk);
  json["voiceRefSpeakerIds"] = chrome.voice_ref_speaker_ids;
  json["learnedVoiceRefSpeakerIds"] = chrome.learned_voice_ref_speaker_ids;
  json["provenance"] = chrome.provenance;
  // A default-constructed value is JSON null, so the key is present even when the meeting has no
  // known origin.
  json["syncedFrom"] = chrome.synced_from ? OrderedJson(*chrome.synced_from) : OrderedJson();
  json["hintLocked"] = chrome.hint_locked;
  return json;
}

} // namespace vorma::app::transcript
