// A library, settings, credentials and delivery options for tests of the
// post-meeting actions: meetings as rows, actions built in one line, a
// credential store in memory and a sleeper that records instead of sleeping.
//
//   class FolderActions : public testing::ActionsTest {};
//   TEST_F(FolderActions, ...) { add_meeting(kId); use_actions({folder_action("a", dir)}); }
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "app/commands/testing/command_fixture.h"
#include "app/export/actions/action_failure.h"
#include "app/frame/testing/runtime_drain.h"
#include "app/settings/secret_store.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "app/webhook/sender.h"
#include "platform/credentials/testing/memory_store.h"
#include "vorma-core/clock.h"
#include "vorma-core/testing/recording_sleeper.h"

namespace vorma::app::exports {

// Failures read as their sentence in test output.
inline void PrintTo(const ActionFailure& failure, std::ostream* out) {
  *out << '"' << failure.message << "\" (attempts " << failure.attempts << ')';
}

} // namespace vorma::app::exports

namespace vorma::app::exports::testing {

using vorma::testing::RecordingSleeper;

inline settings::PostMeetingAction
folder_action(std::string id, std::optional<std::string> directory, bool enabled = true) {
  settings::PostMeetingAction action;
  action.id = id;
  action.name = "Folder " + id;
  action.enabled = enabled;
  settings::FolderDestination folder;
  folder.directory = std::move(directory);
  action.destination = folder;
  action.payload = settings::DocumentPayload{};
  return action;
}

inline settings::PostMeetingAction webhook_action(std::string id, std::optional<std::string> url,
                                                  bool enabled = true) {
  settings::PostMeetingAction action;
  action.id = id;
  action.name = "Hook " + id;
  action.enabled = enabled;
  settings::WebhookDestination hook;
  hook.url = std::move(url);
  hook.method = settings::WebhookMethod::Post;
  action.destination = hook;
  action.payload = settings::DocumentPayload{};
  return action;
}

class ActionsTest : public commands::testing::LibraryCommandTest {
protected:
  void SetUp() override {
    LibraryCommandTest::SetUp();
    state_->data_dir = dir_.path();
    state_->audio_dir = dir_.path() / "audio";
    state_->media_dir = dir_.path() / "media";
    state_->secrets = std::make_shared<settings::SecretStore>(credentials_);
    use_actions({});
    auto options = std::make_shared<webhook::DeliveryOptions>();
    options->sleeper = &sleeper_;
    app_.manage(std::move(options));
  }
  void TearDown() override { app::testing::drain(runtime_); }

  void use_actions(std::vector<settings::PostMeetingAction> actions) {
    settings::Settings value;
    value.post_meeting_actions = std::move(actions);
    state_->settings =
        std::make_shared<settings::SettingsStore>(dir_.path() / "settings.json", std::move(value));
  }

  void add_meeting(std::string_view id, std::string_view title, double started_at,
                   std::string_view state = "ended", std::string_view kind = "meeting") {
    exec(fmt::format("INSERT INTO meeting (id, title, startedAt, endedAt, state, contentKind) "
                     "VALUES ('{}', '{}', {}, {}, '{}', '{}')",
                     id, title, started_at, started_at + 600, state, kind));
  }

  // A folder below the scratch directory, created.
  std::filesystem::path export_dir(std::string_view name = "exports") {
    const auto path = dir_.path() / name;
    std::filesystem::create_directories(path);
    return path;
  }

  // The payloads (compact JSON) of the emitted events named `event`.
  std::vector<std::string> events(std::string_view event) const {
    std::vector<std::string> out;
    for (const auto& emitted : shell_.emitted())
      if (emitted.event == event) out.push_back(emitted.payload.dump());
    return out;
  }

  std::shared_ptr<credentials::testing::MemoryCredentialStore> credentials_ =
      std::make_shared<credentials::testing::MemoryCredentialStore>();
  RecordingSleeper sleeper_;
};

} // namespace vorma::app::exports::testing
