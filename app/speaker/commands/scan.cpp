/*
 * Works in two blocking steps: a check that the speaker has any voice reference, then the scan
 * itself, whose callback sends progress while it runs. A bad argument, an unavailable library or a
 * failed step ends the command with that error. Both successful endings use one JSON builder, so
 * the answer has the same shape with or without a voice.
 */
#include "app/speaker/commands/scan.h"

#include <memory>
#include <string>
#include <vector>

#include "app/commands/command_context.h"
#include "app/frame/blocking.h"
#include "app/speaker/store/voice_refs.h"
#include "app/speaker/voice_refs/scan.h"

namespace vorma::app::speaker::commands {
namespace {

OrderedJson scan_result_json(bool has_voice_refs, const std::vector<ScanCandidate>& candidates) {
  // Made an array up front so that no candidates come out as [] and not as null.
  OrderedJson list = OrderedJson::array();
  for (const ScanCandidate& candidate : candidates)
    list.push_back(scan_candidate_json(candidate));
  OrderedJson json = OrderedJson::object();
  json["hasVoiceRefs"] = has_voice_refs;
  json["candidates"] = std::move(list);
  return json;
}

} // namespace

CommandResult db_scan_speaker_meetings_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto speaker_id, call.arg<std::string>("speakerId"));
  VORMA_ASSIGN_OR_RETURN(std::shared_ptr<database::DbPool> pool, call.library());
  AppHandle& app = call.app();

  // A speaker without a voice has nothing to look for: no progress either.
  VORMA_ASSIGN_OR_RETURN(bool has_voice_refs, run_blocking<bool>(app, [&]() -> Result<bool> {
                           auto refs = store::fetch_speaker_voice_references(*pool, speaker_id);
                           if (!refs)
                             return fail("failed to fetch voice references: {}",
                                         refs.error().message);
                           return !refs->empty();
                         }));
  if (!has_voice_refs) return scan_result_json(false, {});

  // The lambdas borrow `pool`, `speaker_id` and `app` by reference, so these locals must outlive
  // the blocking call.
  VORMA_ASSIGN_OR_RETURN(auto candidates, run_blocking<std::vector<ScanCandidate>>(app, [&] {
                           return scan_speaker_meetings(
                               *pool, speaker_id, [&](std::size_t done, std::size_t total) {
                                 emit_scan_progress(app, speaker_id, done, total);
                               });
                         }));
  return scan_result_json(true, candidates);
}

} // namespace vorma::app::speaker::commands
