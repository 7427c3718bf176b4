// A library and an application handle for the learning and received-meeting
// tests: the state holds the library, the settings (suggestion mode chosen
// per test) and the speaker side tables; the shell records every event.
// Rows go in through small helpers; voices are synthetic embeddings along
// axes (`voice(0)` and `voice(1)` are far apart, `near(0, t)` is close to
// `voice(0)` for small t).
//
//   class Received : public speaker::testing::learn::LearnTest {};
//   speaker("ann", "Ann"); voice_ref("ann", 0, voice(0));
//   meeting(kM1); line({.id = "l1", .meeting = kM1, .embedding = near(0, 0.1f)});
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/clock.h"
#include "vorma-core/json.h"
#include "vorma-inference/embedding.h"

namespace vorma::app::speaker::testing::learn {

inline constexpr std::size_t kVoiceDims = 8;

// A unit vector along `axis`.
inline std::vector<float> voice(std::size_t axis) {
  std::vector<float> v(kVoiceDims, 0.0f);
  v[axis] = 1.0f;
  return v;
}

// `voice(axis)` tilted by `t` towards the last axis: cosine distance
// 1 - 1/sqrt(1 + t^2) from it (t = 0.5: about 0.106).
inline std::vector<float> near(std::size_t axis, float t) {
  auto v = voice(axis);
  v[kVoiceDims - 1] = t;
  return v;
}

// The same tilt towards two axes at once: about equally far from both.
inline std::vector<float> between(std::size_t a, std::size_t b) {
  auto v = voice(a);
  v[b] = 1.0f;
  return v;
}

inline std::string blob_literal(const std::vector<float>& v) {
  std::string hex;
  for (auto byte : inference::embedding_to_blob(v))
    hex += fmt::format("{:02X}", byte);
  return "X'" + hex + "'";
}

struct Line {
  std::string id = {};
  std::string meeting = {};
  std::string source = "system";
  std::optional<std::string> speaker = std::nullopt;
  double start = 0;
  double end = 8;
  std::optional<std::vector<float>> embedding = std::nullopt;
  std::string text = "words";
  bool copied = false;
  bool manual = false;
};

class LearnTest : public database::testing::LibraryTest {
protected:
  LearnTest() : runtime_(1, 1), app_(shell_, runtime_) {}

  void SetUp() override {
    LibraryTest::SetUp();
    state_->db = pool_;
    state_->voicerefs_dir = dir_.path() / "voicerefs";
    use_setting(settings::KnownSpeakerSuggestions::SuggestOnly);
    app_.register_state(state_);
    user_id_ = rows("SELECT id FROM speaker WHERE isUser = 1");
  }
  void TearDown() override { runtime_.shutdown(); }

  void use_setting(settings::KnownSpeakerSuggestions value) {
    settings::Settings first;
    first.known_speaker_suggestions = value;
    state_->settings =
        std::make_shared<settings::SettingsStore>(dir_.path() / "settings.json", first);
  }

  // --- rows
  void speaker(std::string_view id, std::optional<std::string_view> label = std::nullopt,
               int color = 5) {
    exec(fmt::format("INSERT INTO speaker (id, label, color) VALUES ('{}', {}, {})", id,
                     label ? fmt::format("'{}'", *label) : "NULL", color));
  }
  // An ended meeting of kind 'meeting', by default started an hour ago;
  // `extra` sets more columns ("recordedOn = 'phone'").
  void meeting(std::string_view id, std::string_view extra = "",
               std::optional<double> started_at = std::nullopt) {
    const double start = started_at.value_or(now_seconds() - 3600);
    exec(fmt::format("INSERT INTO meeting (id, startedAt, endedAt, state) "
                     "VALUES ('{}', {}, {}, 'ended')",
                     id, start, start + 600));
    if (!extra.empty()) exec(fmt::format("UPDATE meeting SET {} WHERE id = '{}'", extra, id));
  }
  void copied(std::string_view meeting_id, int generation = 0) {
    exec(fmt::format("INSERT INTO meeting_copied (meetingId, attributionGen) VALUES ('{}', {})",
                     meeting_id, generation));
  }
  void participant(std::string_view meeting_id, std::string_view speaker_id) {
    exec(fmt::format("INSERT INTO meeting_participant (meetingId, speakerId, addedAt) "
                     "VALUES ('{}', '{}', 1)",
                     meeting_id, speaker_id));
  }
  void removed(std::string_view meeting_id, std::string_view speaker_id) {
    exec(fmt::format("INSERT INTO meeting_removed_speaker (meetingId, speakerId, removedAt) "
                     "VALUES ('{}', '{}', 1)",
                     meeting_id, speaker_id));
  }
  void line(const Line& l) {
    exec(fmt::format("INSERT INTO segment (id, meetingId, speakerId, source, text, startTime, "
                     "endTime, embedding, createdAt, copied, manualAssignment, assignmentKind) "
                     "VALUES ('{}', '{}', {}, '{}', '{}', {}, {}, {}, 1, {}, {}, {})",
                     l.id, l.meeting, l.speaker ? fmt::format("'{}'", *l.speaker) : "NULL",
                     l.source, l.text, l.start, l.end,
                     l.embedding ? blob_literal(*l.embedding) : "NULL", l.copied ? 1 : 0,
                     l.manual ? 1 : 0, l.manual ? "'manual'" : "NULL"));
  }
  void voice_ref(std::string_view speaker_id, int slot, const std::vector<float>& embedding) {
    exec(fmt::format("INSERT INTO voice_reference (speakerId, slot, embedding, duration, "
                     "createdAt) VALUES ('{}', {}, {}, 8, 1)",
                     speaker_id, slot, blob_literal(embedding)));
  }

  // --- what was emitted
  std::vector<OrderedJson> events(std::string_view event) const {
    std::vector<OrderedJson> out;
    for (const auto& e : shell_.emitted())
      if (e.event == event) out.push_back(e.payload);
    return out;
  }
  // The `db:invalidated` domain lists, each as "a,b".
  std::vector<std::string> invalidated() const {
    std::vector<std::string> out;
    for (const auto& payload : events("db:invalidated")) {
      std::string text;
      for (const auto& domain : payload["domains"])
        text += (text.empty() ? "" : ",") + domain.get<std::string>();
      out.push_back(text);
    }
    return out;
  }

  shell::testing::FakeShell shell_;
  Runtime runtime_;
  AppHandle app_;
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
  std::string user_id_;
};

} // namespace vorma::app::speaker::testing::learn
