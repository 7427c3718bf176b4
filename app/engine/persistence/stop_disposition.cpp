#include "app/engine/persistence/stop_disposition.h"

#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/meetings/meeting_reads.h"
#include "app/meetings/meeting_titles.h"
#include "app/meetings/meetings_lifecycle.h"
#include "app/screenshot/screenshots.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "app/transcript/segment_stats.h"
#include "app/transcript/segments.h"
#include "vorma-core/log.h"

namespace vorma::app::engine {
namespace {

constexpr std::string_view kTarget = "vorma_app::engine::persistence::disposition";

// Whether the setting asks for the rule; without a readable setting the checks run.
bool rule_enabled(AppHandle& app) {
  const auto state = app.state();
  if (!state || !state->settings) return true;
  return state->settings->snapshot()->delete_unjoined_calls;
}

} // namespace

std::string_view stop_disposition_name(StopDisposition disposition) {
  switch (disposition) {
  case StopDisposition::MicOnly: return "MicOnly";
  case StopDisposition::NothingCaptured: return "NothingCaptured";
  case StopDisposition::Keep: return "Keep";
  case StopDisposition::Delete: return "Delete";
  case StopDisposition::ClaimedDiscard: return "ClaimedDiscard";
  }
  return "Keep";
}

bool is_discard(StopDisposition disposition) {
  return disposition == StopDisposition::Delete || disposition == StopDisposition::ClaimedDiscard;
}

bool asks_user(StopDisposition disposition) {
  return disposition == StopDisposition::MicOnly || disposition == StopDisposition::NothingCaptured;
}

StopDisposition decide_stop_disposition(AppHandle& app, database::DbPool& db,
                                        std::string_view meeting_id, bool discard_claimed,
                                        bool text_transcribed) {
  if (discard_claimed) {
    log::info(kTarget, "Stop disposition: discard claimed from the recording-started card");
    return StopDisposition::ClaimedDiscard;
  }
  if (!rule_enabled(app)) return StopDisposition::Keep;

  const auto meeting = meetings::fetch_meeting(db, meeting_id);
  if (!meeting || !*meeting) {
    log::warn(kTarget, "Stop disposition: meeting {} not found or unreadable — keeping",
              meeting_id);
    return StopDisposition::Keep;
  }
  const auto content_failed = [&](const Error& error) {
    log::error(kTarget, "Stop disposition: user-content check failed for {}: {}", meeting_id,
               error.message);
    return StopDisposition::Keep;
  };
  const auto content = meetings::has_user_content(db, meeting_id);
  if (!content) return content_failed(content.error());
  if (*content) return StopDisposition::Keep;
  const auto screenshots = screenshot::meeting_has_screenshots(db, meeting_id);
  if (!screenshots) return content_failed(screenshots.error());
  if (*screenshots) return StopDisposition::Keep;

  const auto segments = transcript::count_meeting_segments(db, meeting_id);
  if (!segments) {
    log::error(kTarget, "Stop disposition: segment count failed for {}: {}", meeting_id,
               segments.error().message);
    return StopDisposition::Keep;
  }
  if (*segments == 0 && text_transcribed) {
    log::info(kTarget, "Stop disposition: {} transcribed text but persisted none — keeping",
              meeting_id);
    return StopDisposition::Keep;
  }
  const auto title = meetings::read_human_title(db, meeting_id);
  if (!title) {
    log::error(kTarget, "Stop disposition: human title read failed for {}: {}", meeting_id,
               title.error().message);
    return StopDisposition::Keep;
  }
  if (*title) return StopDisposition::Keep;

  const bool call = (*meeting)->meeting_url.has_value() || (*meeting)->detected_app.has_value();
  if (!call) return *segments == 0 ? StopDisposition::NothingCaptured : StopDisposition::Keep;

  const auto system = transcript::count_channel_segments(db, meeting_id, "system");
  if (!system) {
    log::error(kTarget, "Stop disposition: system segment count failed for {}: {}", meeting_id,
               system.error().message);
    return StopDisposition::Keep;
  }
  if (*system > 0) return StopDisposition::Keep;
  const auto speech = transcript::merged_speech_seconds(db, meeting_id, "microphone");
  if (!speech) {
    log::error(kTarget, "Stop disposition: mic speech total failed for {}: {}", meeting_id,
               speech.error().message);
    return StopDisposition::Keep;
  }
  if (*speech < kJoinedCallMicSeconds) {
    log::info(kTarget,
              "Stop disposition: {} is a call nobody joined ({:.1f}s of mic speech) — deleting",
              meeting_id, *speech);
    return StopDisposition::Delete;
  }
  log::info(kTarget, "Stop disposition: {} is a call with only your voice on it ({:.1f}s) — asking",
            meeting_id, *speech);
  return StopDisposition::MicOnly;
}

} // namespace vorma::app::engine
