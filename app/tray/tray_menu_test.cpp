#include "app/tray/tray_menu.h"

#include <gtest/gtest.h>

#include "app/meetings/meeting.h"
#include "app/tray/testing/menu_text.h"

namespace vorma::app::tray {
namespace {

using testing::Lines;
using testing::menu_text;

// The whole menu around its parts that change.
Lines menu_of(const std::string& status, const Lines& recording, const Lines& assistant = {},
              const std::string& restart = "Restart vorma") {
  Lines out{"status: " + status + " (off)", "---"};
  out.insert(out.end(), recording.begin(), recording.end());
  out.insert(out.end(), {"---", "show-window: Show vorma", "preferences: Settings\u2026",
                         "help: Get help\u2026", "---"});
  out.insert(out.end(), assistant.begin(), assistant.end());
  out.insert(out.end(), {"restart: " + restart, "quit: Quit vorma"});
  return out;
}

struct Extras {
  SpeechModels speech_models = SpeechModels::NothingToTell;
  std::vector<TrayCandidate> candidates{};
  bool live_join_link = false;
  bool update_staged = false;
  TrayAssistantItems assistant{};
};

TrayMenuInputs inputs(EngineStatus status, Extras extras = {}) {
  TrayMenuInputs in;
  in.status = status;
  in.speech_models = extras.speech_models;
  in.candidates = std::move(extras.candidates);
  in.live_join_link = extras.live_join_link;
  in.update_staged = extras.update_staged;
  in.assistant = extras.assistant;
  return in;
}

TEST(TrayMenuComposition, EachStatusAndStateGivesItsItems) {
  const TrayCandidate standup{"m-a", "Standup", true};
  const TrayCandidate review{"m-b", "Review", false};
  struct Case {
    const char* what;
    TrayMenuInputs in;
    Lines expected;
  };
  const Case cases[] = {
      {"starting up", inputs(EngineStatus::StartingUp),
       menu_of("vorma is starting up\u2026", {"start-meeting: Start recording (off)"})},
      {"starting up while the speech models download",
       inputs(EngineStatus::StartingUp, {.speech_models = SpeechModels::Downloading}),
       menu_of("Transcription models are downloading\u2026",
               {"start-meeting: Start recording (off)"})},
      {"starting up with a speech model left failed",
       inputs(EngineStatus::StartingUp, {.speech_models = SpeechModels::Missing}),
       menu_of("Transcription models are missing \u2014 open vorma to retry",
               {"start-meeting: Start recording (off)"})},
      {"loading models: the download has nothing more to tell",
       inputs(EngineStatus::LoadingModels, {.speech_models = SpeechModels::Downloading}),
       menu_of("vorma is loading models\u2026", {"start-meeting: Start recording (off)"})},
      {"ready while another tier's models download",
       inputs(EngineStatus::Ready, {.speech_models = SpeechModels::Missing}),
       menu_of("vorma is ready", {"start-meeting: Start recording"})},
      {"loading models, candidates are not offered yet",
       inputs(EngineStatus::LoadingModels, {.candidates = {standup}}),
       menu_of("vorma is loading models\u2026", {"start-meeting: Start recording (off)"})},
      {"ready without candidates", inputs(EngineStatus::Ready),
       menu_of("vorma is ready", {"start-meeting: Start recording"})},
      {"ready with a joinable and a plain candidate, in their order",
       inputs(EngineStatus::Ready, {.candidates = {standup, review}}),
       menu_of("vorma is ready",
               {"join-event:m-a: Join and record Standup", "record-event:m-a: Record Standup",
                "record-event:m-b: Record Review", "start-fresh: Start new recording"})},
      {"recording a meeting with a link", inputs(EngineStatus::Recording, {.live_join_link = true}),
       menu_of("vorma is recording",
               {"stop-meeting: Stop recording", "copy-call-link: Copy call link"})},
      {"recording a meeting without a link",
       inputs(EngineStatus::Recording, {.candidates = {standup}}),
       menu_of("vorma is recording", {"stop-meeting: Stop recording"})},
      {"an update is staged", inputs(EngineStatus::Ready, {.update_staged = true}),
       menu_of("vorma is ready", {"start-meeting: Start recording"}, {}, "Update and restart")},
      {"assistant available but off: only its switch",
       inputs(EngineStatus::Ready, {.assistant = {.available = true, .keep_on_screen = true}}),
       menu_of("vorma is ready", {"start-meeting: Start recording"},
               {"agent-window: Assistant [ ]"})},
      {"assistant on, ear hidden",
       inputs(EngineStatus::Ready,
              {.assistant = {.available = true, .enabled = true, .keep_on_screen = true}}),
       menu_of("vorma is ready", {"start-meeting: Start recording"},
               {"agent-window: Assistant [x]", "agent-keep: Keep assistant on screen [x]",
                "agent-show: Show assistant"})},
      {"assistant on, ear shown, the live meeting has none of its own",
       inputs(EngineStatus::Recording,
              {.assistant = {.available = true, .enabled = true, .ear_shown = true}}),
       menu_of("vorma is recording", {"stop-meeting: Stop recording"},
               {"agent-window: Assistant [x]", "agent-keep: Keep assistant on screen [ ]",
                "agent-hide: Hide until the next meeting"})},
      {"assistant on, ear shown for the live meeting's own assistant",
       inputs(EngineStatus::Recording, {.assistant = {.available = true,
                                                      .enabled = true,
                                                      .ear_shown = true,
                                                      .live_meeting_has_assistant = true}}),
       menu_of("vorma is recording", {"stop-meeting: Stop recording"},
               {"agent-window: Assistant [x]", "agent-keep: Keep assistant on screen [ ]"})},
      {"assistant unavailable: no items whatever the settings",
       inputs(EngineStatus::Ready,
              {.assistant = {.available = false, .enabled = true, .ear_shown = true}}),
       menu_of("vorma is ready", {"start-meeting: Start recording"})},
  };
  for (const Case& c : cases)
    EXPECT_EQ(menu_text(compose_tray_menu(c.in)), c.expected) << c.what;
}

// The menu speaks of this program on this system only: no other system's
// names, keys or places, and "Settings" where the window says so.
TEST(TrayMenuComposition, NoTextOfAnotherOperatingSystemAppears) {
  const char* foreign[] = {
      "Windows", "BlackHole", "Krisp",  "keychain",        "FaceTime",           "Safari",
      "Finder",  "\u2318",    "\u2325", "System Settings", "System Preferences", "Preferences"};
  const TrayCandidate joinable{"m-a", "Standup", true};
  const TrayAssistantItems shown{.available = true, .enabled = true, .ear_shown = true};
  const TrayAssistantItems hidden{.available = true, .enabled = true, .keep_on_screen = true};
  std::vector<TrayMenuInputs> all;
  for (const EngineStatus status : {EngineStatus::StartingUp, EngineStatus::LoadingModels,
                                    EngineStatus::Ready, EngineStatus::Recording})
    for (const SpeechModels models :
         {SpeechModels::NothingToTell, SpeechModels::Downloading, SpeechModels::Missing})
      for (const bool update : {false, true}) {
        all.push_back(inputs(status, {.speech_models = models,
                                      .candidates = {joinable},
                                      .live_join_link = true,
                                      .update_staged = update,
                                      .assistant = shown}));
        all.push_back(inputs(status, {.speech_models = models, .assistant = hidden}));
      }
  bool settings_offered = false;
  for (const TrayMenuInputs& in : all)
    for (const shell::TrayMenuItem& item : compose_tray_menu(in)) {
      for (const char* word : foreign)
        EXPECT_EQ(item.label.find(word), std::string::npos) << item.id << ": " << item.label;
      settings_offered |= item.id == kItemPreferences && item.label == "Settings\u2026";
    }
  EXPECT_TRUE(settings_offered);
}

meetings::Meeting scheduled(std::optional<std::string> url, double start,
                            std::optional<double> end) {
  meetings::Meeting m;
  m.id = "m";
  m.state = "scheduled";
  m.meeting_url = std::move(url);
  m.started_at = start;
  m.ended_at = end;
  return m;
}

TEST(TrayCandidates, JoinableNeedsALinkAScheduledRowAndAnEndStillAhead) {
  const double now = 10'000;
  const std::string link = "https://meet.example/abc";
  struct Case {
    const char* what;
    meetings::Meeting meeting;
    bool joinable;
  };
  auto recording = scheduled(link, now - 60, now + 600);
  recording.state = "recording";
  const Case cases[] = {
      {"running with a link", scheduled(link, now - 60, now + 600), true},
      {"no link", scheduled(std::nullopt, now - 60, now + 600), false},
      {"an empty link", scheduled("", now - 60, now + 600), false},
      {"not scheduled any more", recording, false},
      {"ended", scheduled(link, now - 3600, now - 1), false},
      {"ends right now", scheduled(link, now - 3600, now), false},
      {"no end, within the hour", scheduled(link, now - 3599, std::nullopt), true},
      {"no end, the hour is over", scheduled(link, now - 3600, std::nullopt), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(joinable_now(c.meeting, now), c.joinable) << c.what;
}

TEST(TrayCandidates, AMeetingWithoutATitleIsAScheduledMeeting) {
  meetings::Meeting m;
  EXPECT_EQ(candidate_title(m), "Scheduled meeting");
  m.title = "Planning";
  EXPECT_EQ(candidate_title(m), "Planning");
}

} // namespace
} // namespace vorma::app::tray
