/*
 * Turns requests about one speaker's voice references into store and matcher changes, and the
 * results into JSON and window events. The commands read their arguments, then take the library
 * and, where needed, the app state, and run the database and audio work through `run_blocking`.
 * Failures return before any event is sent, so windows hear only about work that was done. The two
 * matchers in the app state are handed to the store calls along with the pool, so that memory and
 * database change together. The receipt builders are shared by the drain command and callers
 * outside it.
 */
#include "app/speaker/commands/voice_refs.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/command_context.h"
#include "app/database/invalidation.h"
#include "app/database/pool.h"
#include "app/frame/blocking.h"
#include "app/frame/state.h"
#include "app/speaker/commands/live_audio.h"
#include "app/speaker/commands/reassign.h"
#include "app/speaker/store/speakers.h"
#include "app/speaker/store/voice_refs.h"
#include "app/speaker/voice_ref_audio.h"
#include "app/speaker/voice_refs/from_history.h"
#include "app/speaker/voice_refs/learning_outcome.h"
#include "vorma-core/base64.h"

namespace vorma::app::speaker::commands {
namespace {

// The label is looked up now, so a speaker renamed since the meeting was parked shows the new
// name, and a speaker that no longer exists gives null. The reference's `ambiguous` flag goes out
// under the key `unclear`.
OrderedJson created_receipt(database::DbPool& pool, const std::string& meeting_id,
                            const store::VoiceReferenceInfo& created) {
  OrderedJson json = OrderedJson::object();
  json["kind"] = "created";
  json["speakerId"] = created.speaker_id;
  json["speakerLabel"] = optional_json(store::speaker_label(pool, created.speaker_id));
  json["meetingId"] = meeting_id;
  json["unclear"] = created.ambiguous;
  return json;
}

// Needs no pool: the label is the one stored with the refusal, so a later rename does not show
// here. An absent label becomes null.
OrderedJson declined_receipt(const std::string& meeting_id, const DeclinedChannel& declined) {
  OrderedJson json = OrderedJson::object();
  json["kind"] = "declined";
  json["speakerId"] = declined.speaker_id;
  json["speakerLabel"] = optional_json(declined.speaker_label);
  json["channel"] = declined.channel;
  json["reason"] = std::string(decline_reason_name(declined.reason));
  json["meetingId"] = meeting_id;
  return json;
}

} // namespace

OrderedJson enrol_receipts_json(database::DbPool& pool,
                                std::span<const engine::EnrolReceipt> receipts) {
  OrderedJson list = OrderedJson::array();
  for (const engine::EnrolReceipt& receipt : receipts) {
    // Makes one label read per created reference, so the cost grows with the list; the drain
    // command calls this from inside `run_blocking` for that reason. A meeting that neither
    // created nor declined anything adds no entry.
    for (const store::VoiceReferenceInfo& created : receipt.outcome.created)
      list.push_back(created_receipt(pool, receipt.meeting_id, created));
    for (const DeclinedChannel& declined : receipt.outcome.declined)
      list.push_back(declined_receipt(receipt.meeting_id, declined));
  }
  return list;
}

CommandResult db_add_voice_ref_from_segment_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto segment_id, call.arg<std::string>("segmentId"));
  VORMA_ASSIGN_OR_RETURN(auto speaker_id, call.arg<std::string>("speakerId"));
  VORMA_ASSIGN_OR_RETURN(std::shared_ptr<AppState> state, call.state());
  VORMA_ASSIGN_OR_RETURN(std::shared_ptr<database::DbPool> pool, call.library());
  AppHandle& app = call.app();

  // Offers two places to cut the clip from: the shards on disk, and the live capture for a line of
  // the meeting still being recorded, whose shards are written only at the stop.
  const HistoryClipContext clips{state->voicerefs_dir, live_clip_source(app)};
  // The work borrows this function's locals by reference, which is sound because the result is
  // awaited here. A refusal, such as no free slot or a line of another speaker, returns at this
  // point with nothing announced.
  VORMA_ASSIGN_OR_RETURN(
      store::VoiceReferenceInfo info, run_blocking<store::VoiceReferenceInfo>(app, [&] {
        return mint_voice_ref_from_history(*pool, speaker_id, segment_id, clips,
                                           *state->active_matcher, *state->candidate_matcher);
      }));

  // Sends `voice_reference:created` before the general invalidation below. No label is passed, so
  // the event's `speakerLabel` is null, and `automatic` false marks a reference made by hand.
  record_learning_outcome(app, info, std::nullopt, info.meeting_id, /*automatic=*/false);
  database::emit_db_invalidated(app, {database::DbDomain::Speakers});
  // The new voice may claim lines of the meeting's locked channels.
  if (info.meeting_id) settle_locked_channels(app, *info.meeting_id, /*full_sweep=*/true);
  return store::voice_reference_info_json(info);
}

// A pure read that sends no event. The slot must be a whole number: 1.5 is refused as an invalid
// argument, not rounded.
CommandResult db_get_voice_reference_audio_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto speaker_id, call.arg<std::string>("speakerId"));
  VORMA_ASSIGN_OR_RETURN(auto slot, call.arg<std::int32_t>("slot"));
  VORMA_ASSIGN_OR_RETURN(std::shared_ptr<database::DbPool> pool, call.library());
  using Clip = std::optional<std::vector<std::uint8_t>>;
  VORMA_ASSIGN_OR_RETURN(Clip clip, run_blocking<Clip>(call.app(), [&] {
                           return fetch_voice_reference_audio(*pool, speaker_id, slot);
                         }));
  // A missing reference, one without a clip and an empty clip all end as "", so the caller can't
  // tell them apart.
  return OrderedJson(clip ? base64_encode(*clip) : std::string());
}

CommandResult db_delete_voice_reference_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto speaker_id, call.arg<std::string>("speakerId"));
  VORMA_ASSIGN_OR_RETURN(auto slot, call.arg<std::int32_t>("slot"));
  VORMA_ASSIGN_OR_RETURN(std::shared_ptr<AppState> state, call.state());
  VORMA_ASSIGN_OR_RETURN(std::shared_ptr<database::DbPool> pool, call.library());
  AppHandle& app = call.app();

  // Both matchers go along so that a speaker who loses the last reference also leaves memory and
  // is no longer matched. On failure the macro returns here, before the payload is built.
  VORMA_TRY(run_blocking(app, [&] {
    return store::delete_voice_reference(*pool, *state->active_matcher, *state->candidate_matcher,
                                         speaker_id, slot);
  }));
  // By now the removal is stored. The result of the window send is discarded on purpose, so a
  // failed send can't turn a finished delete into an error.
  OrderedJson payload = OrderedJson::object();
  payload["speakerId"] = speaker_id;
  payload["slot"] = slot;
  (void)database::emit_to_windows(app, "voice_reference:deleted", payload);
  database::emit_db_invalidated(app, {database::DbDomain::Speakers});
  return OrderedJson();
}

CommandResult drain_enrol_receipts_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(std::shared_ptr<AppState> state, call.state());
  // The library first: a receipt taken out of the registry is gone for good.
  VORMA_ASSIGN_OR_RETURN(std::shared_ptr<database::DbPool> pool, call.library());
  AppHandle& app = call.app();

  // From here `parked` holds the only copy: a second drain gets an empty list.
  const std::vector<engine::EnrolReceipt> parked = state->recording->enrol_receipts.drain();
  // The usual case when nothing was parked: no event, and no blocking work started.
  if (parked.empty()) return OrderedJson::array();
  // Refusals leave the speakers' data as it was, so only a created reference makes windows reload,
  // and one event covers any number of them.
  const bool created = std::ranges::any_of(
      parked, [](const engine::EnrolReceipt& r) { return !r.outcome.created.empty(); });
  if (created) database::emit_db_invalidated(app, {database::DbDomain::Speakers});
  // Building the list reads labels from the database, hence the blocking call; `pool` and `parked`
  // are borrowed until it returns.
  return run_blocking<OrderedJson>(
      app, [&]() -> Result<OrderedJson> { return enrol_receipts_json(*pool, parked); });
}

} // namespace vorma::app::speaker::commands
