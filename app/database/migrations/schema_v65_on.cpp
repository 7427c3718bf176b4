// Migrations from v65 on: the per-speaker, per-meeting line totals that the
// people list and a speaker's page read instead of every line of the library,
// kept by triggers on `segment`, and the voice-reference index those counts use.
// Released scripts never change: a file written by any version replays the rest.
#include "app/database/migrations/migration_list.h"

namespace vorma::app::database::migration_scripts {
namespace {

// One row per speaker and meeting with at least one line: how many lines and
// their whole milliseconds (each line cut to whole milliseconds before it is
// added, a line without both times adding 0). The triggers take a line's old
// values out and put its new ones in, so every write path, foreign-key
// actions included, keeps the totals exact.
constexpr std::string_view kV65SpeakerMeetingStats = R"sql(
CREATE TABLE speaker_meeting_stat (
  speakerId TEXT NOT NULL,
  meetingId TEXT NOT NULL,
  segmentCount INTEGER NOT NULL,
  speakingDurationMs INTEGER NOT NULL,
  PRIMARY KEY (speakerId, meetingId)
) WITHOUT ROWID;
CREATE INDEX idx_speaker_meeting_stat_meeting ON speaker_meeting_stat(meetingId);
INSERT INTO speaker_meeting_stat (speakerId, meetingId, segmentCount, speakingDurationMs)
  SELECT speakerId, meetingId, COUNT(*),
         COALESCE(SUM(CAST((endTime - startTime) * 1000 AS INTEGER)), 0)
  FROM segment WHERE speakerId IS NOT NULL GROUP BY speakerId, meetingId;
CREATE TRIGGER speaker_meeting_stat_segment_ai AFTER INSERT ON segment
  WHEN NEW.speakerId IS NOT NULL BEGIN
  INSERT INTO speaker_meeting_stat (speakerId, meetingId, segmentCount, speakingDurationMs)
    VALUES (NEW.speakerId, NEW.meetingId, 1,
            COALESCE(CAST((NEW.endTime - NEW.startTime) * 1000 AS INTEGER), 0))
    ON CONFLICT (speakerId, meetingId) DO UPDATE SET
      segmentCount = segmentCount + 1,
      speakingDurationMs = speakingDurationMs + excluded.speakingDurationMs;
END;
CREATE TRIGGER speaker_meeting_stat_segment_ad AFTER DELETE ON segment
  WHEN OLD.speakerId IS NOT NULL BEGIN
  UPDATE speaker_meeting_stat SET
    segmentCount = segmentCount - 1,
    speakingDurationMs = speakingDurationMs
      - COALESCE(CAST((OLD.endTime - OLD.startTime) * 1000 AS INTEGER), 0)
    WHERE speakerId = OLD.speakerId AND meetingId = OLD.meetingId;
  DELETE FROM speaker_meeting_stat
    WHERE speakerId = OLD.speakerId AND meetingId = OLD.meetingId AND segmentCount <= 0;
END;
CREATE TRIGGER speaker_meeting_stat_segment_au
  AFTER UPDATE OF speakerId, meetingId, startTime, endTime ON segment
  WHEN OLD.speakerId IS NOT NEW.speakerId OR OLD.meetingId IS NOT NEW.meetingId
    OR OLD.startTime IS NOT NEW.startTime OR OLD.endTime IS NOT NEW.endTime BEGIN
  UPDATE speaker_meeting_stat SET
    segmentCount = segmentCount - 1,
    speakingDurationMs = speakingDurationMs
      - COALESCE(CAST((OLD.endTime - OLD.startTime) * 1000 AS INTEGER), 0)
    WHERE speakerId = OLD.speakerId AND meetingId = OLD.meetingId;
  DELETE FROM speaker_meeting_stat
    WHERE speakerId = OLD.speakerId AND meetingId = OLD.meetingId AND segmentCount <= 0;
  INSERT INTO speaker_meeting_stat (speakerId, meetingId, segmentCount, speakingDurationMs)
    SELECT NEW.speakerId, NEW.meetingId, 1,
           COALESCE(CAST((NEW.endTime - NEW.startTime) * 1000 AS INTEGER), 0)
    WHERE NEW.speakerId IS NOT NULL
    ON CONFLICT (speakerId, meetingId) DO UPDATE SET
      segmentCount = segmentCount + 1,
      speakingDurationMs = speakingDurationMs + excluded.speakingDurationMs;
END;
CREATE INDEX idx_voice_reference_review ON voice_reference(speakerId, ambiguous, reviewedAt);
)sql";

constexpr Migration kMigrations[] = {
    {"v65-speaker-meeting-stats", kV65SpeakerMeetingStats},
};

} // namespace

std::span<const Migration> v65_on() { return kMigrations; }

} // namespace vorma::app::database::migration_scripts
