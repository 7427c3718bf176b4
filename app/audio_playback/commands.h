// The playback commands of the front end: the token floor, loading a meeting,
// play, pause, seek (in playback or meeting time), stop and cancel, and the
// two clips that play at once. Each hands one operation to the playback
// executor and answers its `PlaybackState`, also sent as "playback:state".
//
//   {"audio_playback_play", 16, Async, audio_playback::audio_playback_play_command},
#pragma once

#include "app/commands/command_result.h"

namespace vorma::app {
class CommandContext;
}

namespace vorma::app::audio_playback {

// No arguments: the higher of the last accepted token and the cancel floor.
CommandResult audio_playback_token_floor_command(CommandContext& call);
// `token`, `meetingId`: the meeting paused at its start, or "superseded",
// "missing", "processing" and the other texts of the source and the output.
CommandResult audio_playback_load_meeting_command(CommandContext& call);
// `token`.
CommandResult audio_playback_play_command(CommandContext& call);
CommandResult audio_playback_pause_command(CommandContext& call);
// `token`, `playbackSeconds`.
CommandResult audio_playback_seek_command(CommandContext& call);
// `token`, `meetingSeconds`.
CommandResult audio_playback_seek_meeting_time_command(CommandContext& call);
// `token`: the session of that token ends.
CommandResult audio_playback_stop_command(CommandContext& call);
// `token`: no start with this token or a lower one is accepted afterwards.
CommandResult audio_playback_cancel_command(CommandContext& call);
// `token`, `segmentId`, `startFraction`: the line's audio plays at once.
CommandResult audio_playback_play_candidate_command(CommandContext& call);
// `token`, `speakerId`, `slot`, `startFraction`: the reference's clip plays at once.
CommandResult audio_playback_play_voice_reference_command(CommandContext& call);

} // namespace vorma::app::audio_playback
