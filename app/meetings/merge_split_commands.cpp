/*
 * Serves the split and merge commands: runs the database change on the blocking pool, then brings
 * audio files, cached state, channel locks and listeners into line with it. The database step
 * decides whether the command succeeds. What follows runs after the commit, so failures in the
 * audio and sweep steps are logged and do not change the answer. A merge ends there, while a split
 * also starts a background job that does the post-meeting work for each half in turn.
 */
#include "app/meetings/merge_split_commands.h"

#include <exception>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>

#include "app/audio/merge.h"
#include "app/audio/split.h"
#include "app/commands/command_context.h"
#include "app/database/invalidation.h"
#include "app/database/pool.h"
#include "app/engine/persistence/recording_neighbours.h"
#include "app/frame/app_handle.h"
#include "app/frame/blocking.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/meetings/delete_commands.h"
#include "app/meetings/meeting_merge.h"
#include "app/meetings/option_commands.h"
#include "app/meetings/people_titles.h"
#include "app/speaker/store/announcements.h"
#include "vorma-core/json.h"
#include "vorma-core/log.h"

namespace vorma::app::meetings {
namespace {

constexpr std::string_view kTarget = "vorma_app::database::commands::merge_split";

// The post-meeting task's answers told apart here; any other means its
// summary step finished.
constexpr int kNewerRunDelivers = 2;
constexpr int kSummaryQueued = 3;

using database::DbDomain;

std::string_view command_name(MergeCommand command) {
  return command == MergeCommand::WithNext ? "db_merge_with_next" : "db_merge_into_previous";
}

// Runs one post-commit file step on the blocking pool: the outer error is the
// task's own failure, the inner one the step's.
Result<Status> run_file_step(AppHandle& app, std::function<Status()> step) {
  // std::in_place makes the step's Status the held value even when it is a failure. Callers can
  // thus tell a step that ran and failed from a job that gave no answer.
  return run_blocking_job<Result<Status>>(
      app, [step = std::move(step)] { return Result<Status>(std::in_place, step()); });
}

// When the merged meeting has the assistant switched off, both meetings keep
// it off for the assistant that may still hold one of them.
void apply_merged_assistant_choice(AppHandle& app, std::string_view primary_id,
                                   std::string_view secondary_id) {
  // Nothing happens when no assistant hook is registered.
  if (auto assistant = app.managed<MeetingAssistantHook>())
    assistant->merge_keeps_assistant_off(app, app.state(), std::string(primary_id),
                                         std::string(secondary_id));
}

void split_audio_after_commit(AppHandle& app, const SplitMeetings& halves) {
  const auto state = app.state();
  // Without the app state there are no folder paths to work with, so the audio is left alone and
  // the rest of the follow-up goes on.
  if (!state) return;
  const std::string& original = halves.original.id;
  const std::string& created = halves.created.id;
  // The cut is the new half's distance from the original's start: with starts of 1000 and 1600 the
  // audio is cut at 600.
  const double cut = halves.created.started_at - halves.original.started_at;
  auto done = run_file_step(
      app, [audio = state->audio_dir, voicerefs = state->voicerefs_dir, original, created, cut] {
        return audio::split_audio(audio, voicerefs, original, created, cut);
      });
  // The outer result is tested first, since the step's own status exists only when the job
  // answered. Neither failure is passed on, because the rows are already split by now.
  if (!done)
    log::error(kTarget, "db_split_meeting: audio split task panicked (original={}, new={}): {}",
               original, created, done.error().message);
  else if (!*done)
    log::error(kTarget,
               "db_split_meeting: audio split failed post-commit (original={}, new={}): {}",
               original, created, done->error().message);
}

// Takes both ids and start times from the pair, which was read before the absorb, so it needs no
// lookup of the meeting that is gone.
void merge_audio_after_commit(AppHandle& app, MergeCommand command, const MergePair& merged) {
  const auto state = app.state();
  if (!state) return;
  auto done =
      run_file_step(app, [audio = state->audio_dir, voicerefs = state->voicerefs_dir, merged] {
        return audio::merge_audio(audio, voicerefs, merged.primary_id, merged.primary_started_at,
                                  merged.secondary_id, merged.secondary_started_at);
      });
  if (!done)
    log::error(kTarget, "{}: audio merge task panicked (primary={}): {}", command_name(command),
               merged.primary_id, done.error().message);
  else if (!*done)
    log::error(kTarget, "{}: audio merge failed post-commit (primary={}): {}",
               command_name(command), merged.primary_id, done->error().message);
}

// One half's post-meeting work, as after a recording's stop.
void follow_up_half(AppHandle& app, engine::AfterMeetingWork& work, const std::string& meeting_id,
                    std::optional<std::uint64_t> claim) {
  // The answer picks one of three paths. A queued summary means the actions are run first and the
  // summary is enqueued after them; a newer run means nothing is done beyond a log line; other
  // answers start the actions.
  const int outcome = work.post_meeting_task(app, meeting_id, claim);
  if (outcome == kSummaryQueued) {
    work.run_post_meeting_actions(app, meeting_id);
    work.enqueue_summary(app, meeting_id);
  } else if (outcome == kNewerRunDelivers) {
    log::info(kTarget,
              "[split] skipping auto-export for {} \u2014 a newer run for this meeting delivers it",
              meeting_id);
  } else {
    work.start_post_meeting_actions(app, meeting_id);
  }
}

// Both merge commands share this path. A bad argument, an unavailable library or a failed merge
// returns early, so finish_merge sees only merges that went through. Success answers JSON null.
CommandResult merge_command(CommandContext& call, MergeCommand command) {
  VORMA_ASSIGN_OR_RETURN(auto meeting_id, call.arg<std::string>("meetingId"));
  VORMA_ASSIGN_OR_RETURN(auto pool, call.library());
  VORMA_ASSIGN_OR_RETURN(
      auto merged, run_blocking<MergePair>(call.app(), [pool, command, id = std::move(meeting_id)] {
        return command == MergeCommand::WithNext
                   ? run_merge_with_next(*pool, id, absorb_meeting)
                   : run_merge_into_previous(*pool, id, absorb_meeting);
      }));
  finish_merge(call.app(), command, merged);
  return OrderedJson(nullptr);
}

} // namespace

CommandResult db_split_meeting_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto meeting_id, call.arg<std::string>("meetingId"));
  VORMA_ASSIGN_OR_RETURN(auto segment_id, call.arg<std::string>("segmentId"));
  VORMA_ASSIGN_OR_RETURN(auto pool, call.library());
  VORMA_ASSIGN_OR_RETURN(
      auto halves, run_blocking<SplitMeetings>(call.app(), [pool, meeting = std::move(meeting_id),
                                                            segment = std::move(segment_id)] {
        return split_meeting_at_segment(*pool, meeting, segment);
      }));
  // An error from the split itself has already gone back to the caller; from here on the command
  // answers with the two halves whatever the later steps log.
  return finish_split(call.app(), halves);
}

CommandResult db_merge_with_next_command(CommandContext& call) {
  return merge_command(call, MergeCommand::WithNext);
}

CommandResult db_merge_into_previous_command(CommandContext& call) {
  return merge_command(call, MergeCommand::IntoPrevious);
}

// Expects a split that is already committed. It does not wait for the post-meeting work: the
// answer holds both halves as the split produced them, and the slower part is left to
// split_follow_up.
OrderedJson finish_split(AppHandle& app, const SplitMeetings& halves) {
  const std::string& original = halves.original.id;
  const std::string& created = halves.created.id;
  const auto neighbours = engine::recording_neighbours_of(app);

  // The audio job is waited for, so the files have been dealt with, or the failure logged, before
  // listeners are told to reload.
  split_audio_after_commit(app, halves);
  // Only the original can have state left from before the split, as the other id is new.
  neighbours.speakers->forget_meeting_roster(app, original);
  drop_unlink_stash(app, original);
  database::emit_db_invalidated(app,
                                {DbDomain::Meetings, DbDomain::Imports, DbDomain::MeetingChrome,
                                 DbDomain::Speakers, DbDomain::Chapters, DbDomain::Summary});
  // Each half is swept on its own, and a failure for one does not keep the other from being swept.
  for (const std::string& id : {original, created})
    if (auto swept = speaker::store::sweep_channel_locks_and_announce(app, id); !swept)
      log::error(kTarget, "db_split_meeting: locked-channel re-sweep failed (meeting={}): {}", id,
                 swept.error().message);

  // Kind 0: the automatic summary; reason 1: after a recording. The claim
  // drops queued summaries of the original, which the follow-up runs anew.
  const auto claim = neighbours.after_meeting->claim_summarize_slot(original, 0, 1);
  // Having no claim is not an error. The empty value goes along to the follow-up, and the original
  // is then handled without a claim, as the new half is in either case.
  if (!claim)
    log::info(kTarget, "[split] in-flight slot owned by another stream \u2014 auto-summarize for "
                       "both halves will queue");
  // The ids are references here but are copied into the job, because `halves` may be gone by the
  // time it runs. The app is held by reference and has to outlive the job.
  app.runtime().spawn_blocking(
      [&app, original, created, claim] { split_follow_up(app, original, created, claim); });

  OrderedJson answer = OrderedJson::object();
  answer["original"] = halves.original;
  answer["newMeeting"] = halves.created;
  return answer;
}

// Works on a finished merge, where the secondary meeting is gone. State kept under that id is
// dropped and its removal announced, while the lock sweep and the title refresh act on the
// primary. The broad invalidation comes last, after those calls.
void finish_merge(AppHandle& app, MergeCommand command, const MergePair& merged) {
  const auto neighbours = engine::recording_neighbours_of(app);
  apply_merged_assistant_choice(app, merged.primary_id, merged.secondary_id);
  merge_audio_after_commit(app, command, merged);

  neighbours.speakers->forget_meeting_roster(app, merged.secondary_id);
  drop_unlink_stash(app, merged.secondary_id);
  database::emit_meeting_gone(app, merged.secondary_id);

  if (auto swept = speaker::store::sweep_channel_locks_and_announce(app, merged.primary_id); !swept)
    log::error(kTarget, "{}: locked-channel re-sweep failed (primary={}): {}",
               command_name(command), merged.primary_id, swept.error().message);
  refresh_people_title(app, {merged.primary_id});
  database::emit_db_invalidated(app, {DbDomain::Meetings, DbDomain::MeetingChrome, DbDomain::Tags,
                                      DbDomain::Speakers, DbDomain::Chapters, DbDomain::Summary});
}

// Works through the halves one after the other, the original first, so the claim taken for it is
// handed over before the new half tries for the slot. The array below refers to the id parameters
// instead of copying them, so it must not leave this call.
void split_follow_up(AppHandle& app, const std::string& original_id, const std::string& new_id,
                     std::optional<std::uint64_t> original_claim) {
  const auto work = engine::recording_neighbours_of(app).after_meeting;
  // The claim is the original's: the new half claims the slot for itself.
  const std::pair<const std::string&, std::optional<std::uint64_t>> halves[] = {
      {original_id, original_claim}, {new_id, std::nullopt}};
  for (const auto& [meeting_id, claim] : halves) {
    // A half that fails must not cost the other its work, nor end the task.
    try {
      follow_up_half(app, *work, meeting_id, claim);
    } catch (const std::exception& e) {
      // The command does not wait for this job, so the log is where such a failure shows.
      log::error(kTarget, "db_split_meeting: post-meeting work failed (meeting={}): {}", meeting_id,
                 e.what());
    }
  }
}

} // namespace vorma::app::meetings
