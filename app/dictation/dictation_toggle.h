// The dictation toggle (the `dictation_toggle` command and the dictation
// hotkey): stops a running dictation, or starts one unless something blocks
// it, in which case the refusal is shown (or, when one is shown already,
// put away). Also what the recording side asks of dictation.
//
//   if (dictation_toggle(app)) feedback();
#pragma once

#include <optional>

#include "app/dictation/dictation_manager.h"
#include "app/engine/persistence/recording_neighbours.h"

namespace vorma::app::dictation {

// Whether it sent a Start or a Stop.
bool dictation_toggle(AppHandle& app);

// Why a dictation may not start now, or none; the meeting microphone is
// held into `meeting_mic` when a recording lends it.
std::optional<DictationBlockedReason>
dictation_start_block(AppHandle& app, DictationManager& manager,
                      std::optional<engine::DictationHold>& meeting_mic);

// The reason a Start that could not be queued gives.
DictationBlockedReason dictation_not_queued_reason(AppHandle& app);

class AppRecordingDictationHooks final : public engine::RecordingDictationHooks {
public:
  explicit AppRecordingDictationHooks(std::shared_ptr<DictationManager> manager)
      : manager_(std::move(manager)) {}
  bool stop_dictation_if_listening(AppHandle& app) override;
  bool end_dictation_hold(AppHandle& app) override;
  bool dictation_active() override;
  bool dictation_toggle(AppHandle& app) override;

private:
  std::shared_ptr<DictationManager> manager_;
};

} // namespace vorma::app::dictation
