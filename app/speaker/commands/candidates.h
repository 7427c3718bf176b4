// The meeting view's speaker suggestions: listing them (the live roster's
// candidates of the meeting being recorded, else a received meeting's
// candidates, computed on the spot), the user's no (a dismissal) and yes (the
// speaker joins the meeting, a voice reference is learned from the longest
// suggested line and the other suggested lines are claimed).
//
//   {"db_accept_candidate", 15, Async, &commands::db_accept_candidate_command},
//   VORMA_ASSIGN_OR_RETURN(auto claim, claim_candidate_segments(state, live, m, s, ids, true));
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands/command_result.h"
#include "app/speaker/live_roster.h"
#include "app/speaker/voice_refs/from_history.h"
#include "app/speaker/voice_refs/plan.h"
#include "vorma-core/error.h"

namespace vorma::app {
class CommandContext;
struct AppState;
} // namespace vorma::app

namespace vorma::app::speaker::commands {

struct CandidateList {
  std::vector<RosterEntry> entries;
  bool row_maybes_changed = false; // the received candidates behind the row maybes
};

// Blocking. The live roster's "maybe" and "inferred" entries when it belongs
// to the meeting; otherwise, for a meeting from another device in the mode
// "suggestOnly", its candidates computed and stored now (any other meeting or
// mode stores none, clearing old ones). Failure: the received reads' texts.
Result<CandidateList> list_candidate_suggestions(AppState& state, std::string_view meeting_id);

// What accepting wrote beyond the participant: the capture move (a manual
// move that may learn a reference) and the lines claimed for the speaker.
struct ClaimOutcome {
  std::vector<std::string> claimed_segment_ids; // in write order
  std::optional<std::string> capture_segment_id;
  std::optional<ReassignOutcome> capture; // present exactly with the capture id
};

// Blocking. Of `segment_ids`, the longest line of the meeting of at least 7 s
// that is not manual, not copied and has an embedding (the first of equals) is moved to
// the speaker through `reassign_commit` with its clip window cut from the
// meeting's audio (`live_audio` first when `live`); the lines that move did
// not write are then claimed in one transaction, each only within
// `meeting_id` and only when no person assigned it. Failures: the commit's
// text (nothing claimed), "Failed to begin claim-segments transaction: {}",
// "Failed to claim segment {} for {}: {}", "Failed to commit claim-segments
// transaction: {}".
Result<ClaimOutcome> claim_candidate_segments(AppState& state,
                                              std::optional<LiveClipSource> live_audio,
                                              std::string_view meeting_id,
                                              std::string_view speaker_id,
                                              std::vector<std::string> segment_ids, bool live);

// `meetingId`: the suggestions, each `RosterEntry` object with `meetingId`.
CommandResult db_list_candidate_suggestions_command(CommandContext& call);
// `meetingId`, `speakerId`: null; an existing suggestion is announced gone.
CommandResult db_dismiss_candidate_command(CommandContext& call);
// `meetingId`, `speakerId`: null. A suggestion no longer listed does nothing;
// one without a usable line is announced dismissed.
CommandResult db_accept_candidate_command(CommandContext& call);

} // namespace vorma::app::speaker::commands
