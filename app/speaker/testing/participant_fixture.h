// A library for the participant commands' tests: two ended meetings, the
// speakers "ana" and "bo" with voices of their own (see the re-match
// fixture's voice space), a recording session that may be put on one
// meeting, and one-line helpers for participants, removals, references,
// lines and the live roster.
//
//   class AddToMeetings : public speaker::testing::participants::ParticipantLibrary {};
//   voice_ref("ana");  line_near("s1", "ana");  go_live(kMeeting);
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/frame/testing/runtime_drain.h"
#include "app/session/session.h"
#include "app/speaker/live_roster.h"
#include "app/speaker/testing/rematch_fixture.h"
#include "app/speaker/testing/voiceref_audio_fixture.h"
#include "app/speaker/voiceref_shards.h"

namespace vorma::app::speaker::testing::participants {

using rematch::blob;
using rematch::kMeeting;

constexpr std::string_view kOther = "0c9e2b6a-3f1d-4e8b-a7c5-6d2f1e0b9a84";

class ParticipantLibrary : public rematch::RematchLibrary {
protected:
  void SetUp() override {
    rematch::RematchLibrary::SetUp();
    state_->session = std::make_shared<session::SessionRegistry>();
    exec(fmt::format("INSERT INTO meeting (id, startedAt, state) VALUES ('{}', 20, 'ended')",
                     kOther));
    speaker("ana", 4);
    speaker("bo", 6);
  }
  // Background work (proposal withdrawal, enrolment) ends before the app does.
  void TearDown() override { app::testing::drain(runtime_); }

  void participant(std::string_view meeting, std::string_view speaker,
                   std::optional<std::string_view> channel = std::nullopt) {
    exec(fmt::format("INSERT INTO meeting_participant (meetingId, speakerId, addedAt, channel) "
                     "VALUES ('{}', '{}', 1, {})",
                     meeting, speaker, channel ? fmt::format("'{}'", *channel) : "NULL"));
  }
  void removed(std::string_view meeting, std::string_view speaker) {
    exec(fmt::format("INSERT INTO meeting_removed_speaker (meetingId, speakerId, removedAt) "
                     "VALUES ('{}', '{}', 1)",
                     meeting, speaker));
  }
  // A stored voice reference on the speaker's own axis.
  void voice_ref(std::string_view speaker) {
    auto writer = pool().lock_writer();
    ASSERT_TRUE(writer) << writer.error().message;
    auto ran = database::run_statement(
        writer->connection(),
        "INSERT INTO voice_reference (speakerId, slot, embedding, duration, createdAt) "
        "VALUES (?1, 0, ?2, 8, 1)",
        speaker, blob(space_.axis(speaker)));
    ASSERT_TRUE(ran) << ran.error().message;
  }
  // An unassigned system line 2/16 from the speaker's voice.
  void line_near(std::string_view id, std::string_view speaker, double start = 0,
                 std::string source = "system") {
    store_line({.id = std::string(id),
                .voice = space_.voice({{std::string(speaker), 2}}),
                .start = start,
                .source = std::move(source)});
  }
  // The meeting's audio: `seconds` of tone in one shard from its start, so a
  // line inside it can teach a voice and a line after it cannot.
  void tone_audio(double seconds) {
    namespace audio_fx = voiceref_audio;
    state_->voicerefs_dir = dir_.path() / "voicerefs";
    ASSERT_TRUE(ensure_voicerefs_dir(state_->voicerefs_dir));
    audio_fx::write_shard(state_->voicerefs_dir, std::string(kMeeting), 0, 0.0,
                          audio_fx::session_mp3(audio_fx::steady(seconds, true)));
  }
  void go_live(std::string_view meeting) {
    state_->session->lock_session()->meeting_id = std::string(meeting);
    reset_live_roster(*state_->live_roster, std::string(meeting));
  }
  // A "maybe" entry of the fixture's speakers (label "L-" and the id, colour 4).
  static RosterEntry maybe(std::string_view speaker) {
    RosterEntry entry;
    entry.speaker_id = std::string(speaker);
    entry.label = "L-" + std::string(speaker);
    entry.color = 4;
    entry.kind = RosterKind::Maybe;
    return entry;
  }
  void suggest_on_roster(std::string_view speaker, std::string_view heard_on) {
    RosterEntry entry = maybe(speaker);
    entry.evidence.emplace();
    entry.evidence->channel = std::string(heard_on);
    state_->live_roster->lock()->entries.insert_or_assign(std::string(speaker), entry);
  }

  // The event names in emission order.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : shell_.emitted())
      out.push_back(e.event);
    return out;
  }
};

} // namespace vorma::app::speaker::testing::participants
