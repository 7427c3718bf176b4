// What the recording side asks of the assistant: telling the bubble which
// assistant answers once a meeting went live, the stop hotkey, and what
// follows a recording's end: the write-up turn and the post-meeting latch
// after a stop, the release of the meeting's pin after a stop or a discard.
//
//   register_assistant_recording_hooks(app);   // at start-up
#pragma once

#include <functional>
#include <utility>

#include "app/agent_window/after_meeting.h"
#include "app/engine/persistence/recording_neighbours.h"

namespace vorma::app::agent_window {

class AssistantRecordingHooks final : public engine::RecordingAssistantHooks {
public:
  // `wait`: how the after-meeting tasks wait for the microphone;
  // `listening`: whether the assistant's question microphone listens now.
  explicit AssistantRecordingHooks(MicrophoneWait wait = {}, std::function<bool()> listening = {})
      : wait_(std::move(wait)), listening_(std::move(listening)) {}

  void resolve_agent_profile(AppHandle& app) override;
  void stop_assistant(AppHandle& app) override;
  // The post-stop work decided that the assistant is set up for this meeting.
  void end_of_meeting(AppHandle& app, std::string_view meeting_id,
                      std::uint64_t generation) override;
  void on_meeting_ended(AppHandle& app, std::string_view meeting_id) override;
  void release_discarded_assistant(AppHandle& app) override;
  // The recording hotkey and the dictation toggle leave a question being heard alone.
  bool is_listening() override { return listening_ && listening_(); }

private:
  MicrophoneWait wait_;
  std::function<bool()> listening_;
};

void register_assistant_recording_hooks(AppHandle& app);

} // namespace vorma::app::agent_window
