// An assistant service that records which meetings it was asked about, as
// "{meeting id} {workspace id or -}".
//
//   auto assistant = std::make_shared<testing::AssistantRecorder>();
//   app.manage<meetings::MeetingAssistantHook>(assistant);
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/meetings/option_commands.h"

namespace vorma::app::testing {

class AssistantRecorder final : public meetings::MeetingAssistantHook {
public:
  void assistant_for_meeting(AppHandle&, std::shared_ptr<AppState>, std::string id,
                             std::optional<std::string> workspace) override {
    std::lock_guard lock(mutex);
    calls.push_back(id + " " + workspace.value_or("-"));
  }
  Status reselect_assistant(AppHandle&, std::shared_ptr<AppState>, std::string,
                            std::optional<std::string>) override {
    return {};
  }
  void merge_keeps_assistant_off(AppHandle&, std::shared_ptr<AppState>, std::string,
                                 std::string) override {}
  std::mutex mutex;
  std::vector<std::string> calls;
};

} // namespace vorma::app::testing
