#include "app/recording/startup_probe.h"

#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "app/engine/persistence/recording_control.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/recording/capture_reader.h"
#include "app/recording/known_apps_refresh.h"
#include "app/recording/shared_mic_users.h"
#include "app/recording/signals.h"
#include "app/session/session.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::recording {
namespace {

using namespace std::chrono_literals;
using B = settings::CallAppBehaviour;
using session::app_bit;

// The card service: every call prompt that reaches it, in turn.
class CardRecorder final : public SignalServices {
public:
  bool show_notification(const NotificationCard& card, bool) override {
    std::lock_guard lock(mutex_);
    cards_.push_back(card);
    changed_.notify_all();
    return true;
  }
  CallCandidates call_candidates(AppHandle&, const AppSummary& call,
                                 std::shared_ptr<const settings::Settings>) override {
    std::lock_guard lock(mutex_);
    calls_.push_back(call.text);
    return CandidatesAdHoc{};
  }
  // The first `count` cards (fewer only if they never came).
  std::vector<NotificationCard> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 10s, [&] { return cards_.size() >= count; });
    return cards_;
  }
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<NotificationCard> cards_;
  std::vector<std::string> calls_;
};

CaptureUsers probe_of(std::set<std::string> ids) {
  CaptureUsers users;
  for (const auto& id : ids)
    users.endpoints_of[id] = {"mic"};
  users.ids = std::move(ids);
  return users;
}

class StartupProbe : public ::testing::Test {
protected:
  StartupProbe() {
    auto settings = settings::default_settings();
    settings.call_apps.behaviour["teams"] = B::Off;
    settings.call_apps.behaviour["chrome"] = B::Ask;
    settings.auto_stop_grace_period = 7;
    state_->settings =
        std::make_shared<settings::SettingsStore>(dir_.path() / "settings.json", settings);
    state_->session = std::make_shared<session::SessionRegistry>();
    refresh_known_apps(app_, settings.call_apps);
    app_.manage<SignalServices>(cards_);
    app_.register_state(state_);
  }
  ~StartupProbe() override { runtime_.shutdown(); }

  // The prompts the decision raised, by the label it logged.
  std::vector<std::string> prompted_labels() const {
    std::vector<std::string> out;
    constexpr std::string_view kPrefix = "Startup: call in progress — prompting for ";
    for (const auto& line : logs_.lines())
      if (line.message.starts_with(kPrefix)) {
        EXPECT_EQ(line.level, log::Level::Info);
        out.push_back(line.message.substr(kPrefix.size()));
      }
    return out;
  }

  vorma::testing::LogCapture logs_;
  vorma::testing::TempFolder dir_;
  shell::testing::FakeShell shell_;
  Runtime runtime_{1, 1};
  AppHandle app_{shell_, runtime_};
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
  std::shared_ptr<CardRecorder> cards_ = std::make_shared<CardRecorder>();
};

TEST_F(StartupProbe, PromptsForTheDedicatedCallApp) {
  startup_call_probe(app_, probe_of({"chrome", "zoom", "recorder"}));
  EXPECT_EQ(prompted_labels(), std::vector<std::string>{"Zoom"});
  const auto cards = cards_->wait_for(1);
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0].kind, CardKind::CallInProgress);
  EXPECT_EQ(cards[0].app_name, "Zoom");
  EXPECT_EQ(cards[0].app_short_name, "Zoom");
  EXPECT_EQ(cards_->calls(), std::vector<std::string>{"Google Chrome,Zoom,unknown"});
}

TEST_F(StartupProbe, WhatTheDecisionPromptsFor) {
  struct Case {
    const char* name;
    std::set<std::string> ids;
    std::vector<std::string> labels; // logged prompts
  };
  const Case cases[] = {
      {"nothing but unknown and ignored programs", {"recorder", "pavucontrol"}, {}},
      {"an app whose behaviour is off", {"teams"}, {}},
      {"an off app beside an ask app", {"teams", "chrome"}, {"Google Chrome"}},
      // The smallest label among the chosen app's processes.
      {"two processes of one app", {"chrome", "chromium"}, {"Chromium"}},
  };
  for (const auto& c : cases) {
    logs_.clear();
    shared_mic_users(app_)->store({}); // nobody was prompted for
    startup_call_probe(app_, probe_of(c.ids));
    EXPECT_EQ(prompted_labels(), c.labels) << c.name;
  }
  logs_.clear();
  startup_call_probe(app_, std::nullopt);
  EXPECT_TRUE(prompted_labels().empty()) << "no probe result";
}

TEST_F(StartupProbe, ABusySessionIsNotInterrupted) {
  state_->session->lock_session()->meeting_id = "m-live";
  startup_call_probe(app_, probe_of({"zoom"}));
  state_->session->lock_session()->meeting_id.reset();

  session::PendingRecording parked;
  parked.request.meeting_id = "m-parked";
  ASSERT_TRUE(state_->session->pending().set_pending_start(parked));
  startup_call_probe(app_, probe_of({"zoom"}));
  EXPECT_TRUE(prompted_labels().empty());
}

TEST_F(StartupProbe, WithoutApplicationStateNothingHappens) {
  AppHandle bare(shell_, runtime_);
  startup_call_probe(bare, probe_of({"zoom"}));
  EXPECT_TRUE(prompted_labels().empty());
  EXPECT_EQ(auto_stop_grace_seconds(bare), 1u);
  EXPECT_EQ(auto_stop_grace_seconds(app_), 7u);
}

TEST_F(StartupProbe, PromptsAgainOnlyAfterTheAppLeftTheMicrophone) {
  auto users = shared_mic_users(app_);
  startup_call_probe(app_, probe_of({"zoom", "teams"}));
  ASSERT_EQ(prompted_labels().size(), 1u);
  // The "off" app is claimed with the prompted one.
  EXPECT_EQ(users->prompted(), app_bit(0) | app_bit(1));

  startup_call_probe(app_, probe_of({"zoom", "teams"}));
  EXPECT_EQ(prompted_labels().size(), 1u) << "still on the microphone: no second prompt";

  users->store({}); // the monitor saw both leave
  startup_call_probe(app_, probe_of({"zoom"}));
  EXPECT_EQ(prompted_labels().size(), 2u);
  EXPECT_EQ(cards_->wait_for(2).size(), 2u);
}

// The engine host's start-up task: a call already running gets its prompt.
TEST_F(StartupProbe, TheEngineHostsProbeReadsAndPrompts) {
  class OneReading final : public CaptureEnumerator {
  public:
    Result<CaptureRead> read(std::set<std::string>*) override {
      return CaptureRead{{"mic", std::set<std::string>{"zoom"}, {}}};
    }
  };
  app_.manage(std::make_shared<MicDetection>(MicDetection{
      [] { return Result<std::unique_ptr<CaptureEnumerator>>(std::make_unique<OneReading>()); },
      [](std::chrono::milliseconds) {}}));
  engine::AppRecordingControl control(app_);
  control.start_mic_probe(app_);
  const auto cards = cards_->wait_for(1);
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0].app_name, "Zoom");
}

} // namespace
} // namespace vorma::app::recording
