#include "app/agent_window/host/admission.h"

#include "app/agent_window/host/drive.h"
#include "app/agent_window/host/turn_core.h"
#include "app/agent_window/host/turn_host.h"
#include "vorma-inference/vocab/unicode_text.h"

namespace vorma::app::agent_window {

Result<TurnState> admit_question(AppHandle& app, const std::shared_ptr<TurnCore>& core,
                                 std::shared_ptr<TurnHost> host, std::string_view question,
                                 AdmitOptions options) {
  std::string trimmed = inference::vocab::unicode::trim_white_space(question);
  if (trimmed.empty()) return fail(std::string(kTypeAQuestion));

  TurnRequest request;
  request.id = core->next_turn_id();
  request.question = std::move(trimmed);
  request.asker = std::move(options.asker);
  request.kind = options.kind;
  request.cued = options.cued;
  request.after_meeting = options.after_meeting;
  request.key_down = options.key_down;
  request.key_up = options.key_up;
  request.heard = options.heard;
  WaitingEntry entry{request, host};
  const TurnSlot::Admitted admitted = core->slot.admit(entry, !options.no_queue);
  switch (admitted.decision) {
  case TurnSlot::Decision::Started:
    core->start_task(app, [&app, core, entry = std::move(entry), admitted]() mutable {
      drive_turn(app, core, std::move(entry), admitted.generation, admitted.stamp);
    });
    return admitted.stamp.state;
  case TurnSlot::Decision::Queued:
    host->turn_changed(new_turn(admission_of(request), TurnStatus::Queued, "", host->backend()));
    host->state_changed(admitted.stamp.state, admitted.stamp.changes);
    return admitted.stamp.state;
  case TurnSlot::Decision::Busy: return fail(std::string(kBusy));
  case TurnSlot::Decision::TooMany: break;
  }
  return fail(std::string(kTooManyWaiting));
}

} // namespace vorma::app::agent_window
