// The meeting page's frame around the transcript, gathered in one blocking
// job: the meeting row, its speakers, notes and screenshots, the first page of
// lines, the talk per speaker and source, which speakers have voice references
// (and which learned their first one here), how the recording started and
// stopped, the device it came from and a received meeting's lock hints.
//
//   ChromeInputs inputs{.meeting_id = id, .media_dir = state->media_dir, ...};
//   auto chrome = load_meeting_chrome(pool, inputs);   // blocking
//   if (chrome && *chrome) answer = write_meeting_chrome_json(**chrome);
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/content/notes.h"
#include "app/meetings/meeting.h"
#include "app/meetings/meeting_provenance.h"
#include "app/screenshot/screenshots.h"
#include "app/speaker/store/speakers.h"
#include "app/transcript/segment_stats.h"
#include "app/transcript/segments.h"
#include "app/transcript/transcript_commands.h"
#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::transcript {

// Where a meeting came from, as the sync service knows it. Registered on the
// application handle by the sync service; without one every answer is
// nothing.
class SyncOrigins {
public:
  virtual ~SyncOrigins() = default;
  // The display name of the device the meeting came from; nothing when the
  // meeting is local or unknown. Never fails: the service logs its own errors.
  virtual std::optional<std::string> synced_from(std::string_view meeting_id) = 0;
};

// The answer while sync is not set up: nothing for every meeting.
class NoSyncOrigins final : public SyncOrigins {
public:
  std::optional<std::string> synced_from(std::string_view) override { return std::nullopt; }
};

// What the command captures before the job starts.
struct ChromeInputs {
  std::string meeting_id;
  std::filesystem::path media_dir; // the screenshots' image folder
  // The meeting of the armed, not yet started recording, as read at the start.
  std::optional<std::string> pending_meeting_id;
  std::shared_ptr<const recording::CallAppCatalogue> call_apps; // null: built-in apps only
  std::shared_ptr<SyncOrigins> sync;                            // null: sync not set up
};

struct MeetingChrome {
  meetings::Meeting meeting; // `state` "starting" for the pending recording's scheduled meeting
  std::vector<speaker::store::Speaker> speakers;
  std::vector<content::NoteRecord> notes;
  std::vector<screenshot::Screenshot> screenshots; // each with `path`
  std::vector<Segment> first_segments;             // the first page, without embeddings
  std::int64_t segment_count = 0;
  std::vector<TalkTotal> talk;
  std::vector<std::string> voice_ref_speaker_ids;
  std::vector<std::string> learned_voice_ref_speaker_ids;
  meetings::MeetingProvenance provenance;
  std::optional<std::string> synced_from;
  std::int64_t hint_locked = 0; // 1: microphone, 2: system
};

// Every read borrows its own connection; the first failing read ends the job
// with its own text and nothing is returned in part. Nothing when no meeting
// has the id. Blocking.
Result<std::optional<MeetingChrome>> load_meeting_chrome(database::DbPool& pool,
                                                         const ChromeInputs& inputs);

// The twelve keys in order: meeting, speakers, notes, screenshots,
// firstSegments, segmentCount, talk, voiceRefSpeakerIds,
// learnedVoiceRefSpeakerIds, provenance, syncedFrom, hintLocked.
OrderedJson write_meeting_chrome_json(const MeetingChrome& chrome);

} // namespace vorma::app::transcript
