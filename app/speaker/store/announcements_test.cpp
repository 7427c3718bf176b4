/*
 * Checks which events reach the shell, and in what order, when speaker assignments are announced,
 * either from a ready batch or from a channel sweep. The tests fill a library through the fixture,
 * make one announcing call, and then read back the recorded events and the database. A batch that
 * holds something gives speaker:batch_assigned first and the line-change invalidation after it,
 * and the meeting title follows when titles are named after people. Two tests end the runtime
 * before or during the work, and the announcements must still arrive.
 */
#include "app/speaker/store/announcements.h"

#include <atomic>
#include <memory>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "app/speaker/store/speakers.h"
#include "app/speaker/testing/rematch_fixture.h"
#include "vorma-core/log.h"

namespace vorma::app::speaker::store {
namespace {

using testing::rematch::kMeeting;

constexpr const char* kLineChange = R"({"domains":["meetings","speakers","transcript"]})";
// Both sweep event tests expect this once per sweep: after any channel batches and before the
// batches that come from lock hints.
constexpr const char* kChrome = R"({"domains":["meetingChrome"]})";

class Announcements : public testing::rematch::RematchLibrary {
protected:
  void SetUp() override {
    RematchLibrary::SetUp();
    speaker("ann", 5);
    speaker("bob", 7);
  }
  // Replaces the settings store held by the state, so it must run before the announcing call. The
  // tests that check a title all start with it.
  void people_titles_on() {
    settings::Settings settings = settings::default_settings();
    settings.name_meetings_after_people = true;
    state_->settings =
        std::make_shared<settings::SettingsStore>(dir_.path() / "settings.json", settings);
  }
  // A NULL column comes back as the text "NULL", which is how a test sees that no title was
  // written.
  std::string title() {
    return rows(fmt::format("SELECT title FROM meeting WHERE id = '{}'", kMeeting));
  }
  void participant(std::string_view speaker, std::string_view channel) {
    exec(fmt::format("INSERT INTO meeting_participant (meetingId, speakerId, addedAt, channel) "
                     "VALUES ('{}', '{}', 1, '{}')",
                     kMeeting, speaker, channel));
  }
  // Each event as "name payload", in order.
  std::vector<std::string> emitted() const { return shell_.emitted_text(); }
  static std::string event(std::string_view name, std::string_view payload) {
    return fmt::format("{} {}", name, payload);
  }
};

TEST_F(Announcements, AnEmptyBatchEmitsNothing) {
  people_titles_on();
  ASSERT_TRUE(announce_batch_assigned(app_, AssignmentBatch{}));
  EXPECT_TRUE(emitted().empty());
  EXPECT_EQ(title(), "NULL");
}

TEST_F(Announcements, EachLineCarriesItsSpeakersColourThenTheTitleFollows) {
  people_titles_on();
  store_line({.id = "s1", .speaker = "ann", .start = 0});
  store_line({.id = "s2", .speaker = "ann", .start = 10});
  // Covers three kinds of assignment and one unassignment. Neither s3 nor s4 is stored by this
  // test, and "nobody" has no speaker row, so the announcement must not depend on finding them.
  const AssignmentBatch batch{
      {{"s1", "ann", "L-ann", AssignmentKind::Manual, 0.9f, std::nullopt},
       {"s2", "ann", std::nullopt, AssignmentKind::Matched, std::nullopt, MatchRule::Flat},
       {"s3", "nobody", std::nullopt, AssignmentKind::Locked, 0.5f, std::nullopt}},
      {"s4"}};

  ASSERT_TRUE(announce_batch_assigned(app_, batch));

  const auto announced = events("speaker:batch_assigned");
  ASSERT_EQ(announced.size(), 1u);
  const auto payload = Json::parse(announced[0]);
  ASSERT_EQ(payload["assignments"].size(), 3u);
  EXPECT_EQ(payload["assignments"][0]["speakerColor"], 5);
  // The flag follows the assignment kind: true for the Manual line, false for the Matched one
  // below.
  EXPECT_EQ(payload["assignments"][0]["manualAssignment"], true);
  EXPECT_EQ(payload["assignments"][1]["speakerColor"], 5);
  EXPECT_EQ(payload["assignments"][1]["confidence"], nullptr);
  EXPECT_EQ(payload["assignments"][1]["manualAssignment"], false);
  // A speaker without a row takes the colour derived from its id.
  EXPECT_EQ(payload["assignments"][2]["speakerColor"], default_speaker_color("nobody"));
  EXPECT_EQ(payload["assignments"][2]["assignmentKind"], "locked");
  EXPECT_EQ(payload["unassignments"], Json::array({"s4"}));
  // One invalidation covers the whole batch, not one per line.
  EXPECT_EQ(events("db:invalidated"), std::vector<std::string>{kLineChange});
  EXPECT_EQ(emitted().front().rfind("speaker:batch_assigned", 0), 0u); // announced first
  EXPECT_EQ(title(), "L-ann");
}

TEST_F(Announcements, OnlyUnassignmentsStillAnnounceAndRetitleTheirMeeting) {
  people_titles_on();
  participant("bob", "system");
  store_line({.id = "s1", .start = 0});

  // The batch holds only the line id s1 and no meeting id, and no line names a speaker. The title
  // L-bob therefore comes from the participant row.
  ASSERT_TRUE(announce_batch_assigned(app_, AssignmentBatch{{}, {"s1"}}));

  EXPECT_EQ(events("speaker:batch_assigned"),
            std::vector<std::string>{R"({"assignments":[],"unassignments":["s1"]})"});
  EXPECT_EQ(events("db:invalidated"), std::vector<std::string>{kLineChange});
  EXPECT_EQ(title(), "L-bob");
}

TEST_F(Announcements, AColourReadAfterTheRuntimeEndedStillAnnounces) {
  runtime_.shutdown(); // the read runs on the caller: a waiter always gets its answer
  auto announced = announce_batch_assigned(
      app_, AssignmentBatch{{{"s1", "ann", "L-ann", AssignmentKind::Matched, {}, {}}}, {}});
  ASSERT_TRUE(announced) << announced.error().message;
  EXPECT_EQ(events("speaker:batch_assigned").size(), 1u);
}

TEST_F(Announcements, ASweepThatOnlyLostItsRosterInvalidatesOnlyTheChrome) {
  lock_channel("systemLocked");
  // The system channel is locked but has no participants and no lines. The sweep unlocks it with
  // an empty batch, which is not announced, so just the chrome event remains.
  ASSERT_TRUE(sweep_channel_locks_and_announce(app_, kMeeting));
  EXPECT_EQ(emitted(), std::vector<std::string>{event("db:invalidated", kChrome)});
  EXPECT_EQ(rows("SELECT systemLocked FROM meeting"), "0");
}

TEST_F(Announcements, ASweepAnnouncesItsChannelsThenTheLockHintsItApplied) {
  lock_channel("micLocked");
  participant("ann", "mic");
  participant("bob", "system");
  store_line({.id = "m1", .start = 0, .source = "microphone"});
  store_line({.id = "s1", .speaker = "bob", .start = 10});
  exec(fmt::format("UPDATE meeting SET sourceLocks = 2 WHERE id = '{}'; "
                   "INSERT INTO meeting_copied (meetingId) VALUES ('{}')",
                   kMeeting, kMeeting));

  ASSERT_TRUE(sweep_channel_locks_and_announce(app_, kMeeting));

  // Builds the expected text with assignment_payload, so key order is not spelled out here. The
  // doubled braces are fmt's escape for a single brace.
  const auto locked_to = [](const char* line, const char* speaker, int color) {
    return event(
        "speaker:batch_assigned",
        fmt::format(R"({{"assignments":[{}],"unassignments":[]}})",
                    assignment_payload({line, speaker, fmt::format("L-{}", speaker),
                                        AssignmentKind::Locked, std::nullopt, std::nullopt},
                                       color)
                        .dump()));
  };
  // m1 changes because the microphone channel was locked before the sweep. The system channel was
  // not, so s1 changes through the lock hint and its batch comes after the chrome event. The
  // colours 5 and 7 are the ones stored in SetUp.
  EXPECT_EQ(emitted(), (std::vector<std::string>{
                           locked_to("m1", "ann", 5), event("db:invalidated", kLineChange),
                           event("db:invalidated", kChrome), locked_to("s1", "bob", 7),
                           event("db:invalidated", kLineChange)}));
  EXPECT_EQ(rows("SELECT locksApplied, hintLocked FROM meeting_copied"), "2|2");
}

// Shuts the runtime down once the first batch is out, as an exit would.
class ShutdownAfterFirstBatch final : public log::Sink {
public:
  // Keeps a plain reference, so the sink must be uninstalled before the runtime is destroyed.
  explicit ShutdownAfterFirstBatch(Runtime& runtime) : runtime_(runtime) {}
  bool enabled(log::Level, std::string_view) const override { return true; }
  void write(const log::Record& record) override {
    // The text is tested first, so other messages do not use up the flag. The exchange hands the
    // old false to a single caller, which keeps a second batch message, or one logged during the
    // shutdown, from shutting down again.
    if (record.message.starts_with("batch_assigned:") && !fired_.exchange(true))
      runtime_.shutdown();
  }

private:
  Runtime& runtime_;
  std::atomic<bool> fired_{false};
};

TEST_F(Announcements, ARuntimeEndingMidSweepStillAnnouncesEveryBatch) {
  lock_channel("micLocked");
  lock_channel("systemLocked");
  participant("ann", "mic");
  participant("bob", "system");
  store_line({.id = "m1", .start = 0, .source = "microphone"});
  store_line({.id = "s1", .start = 10});
  const auto previous = log::current_sink();
  const auto previous_level = log::internal::g_max_level.load();
  log::install_sink(std::make_shared<ShutdownAfterFirstBatch>(runtime_), log::Level::Debug);

  auto swept = sweep_channel_locks_and_announce(app_, kMeeting);

  // The sink and level are global. They are put back before the assertions, because a failing
  // ASSERT returns from the test and would leave the sink installed with its reference to this
  // test's runtime.
  log::install_sink(previous, previous_level);
  ASSERT_TRUE(swept) << swept.error().message;
  const auto announced = events("speaker:batch_assigned");
  ASSERT_EQ(announced.size(), 2u);
  // The microphone batch comes before the system one, and the shutdown falls between them.
  EXPECT_EQ(Json::parse(announced[0])["assignments"][0]["segmentId"], "m1");
  EXPECT_EQ(Json::parse(announced[1])["assignments"][0]["segmentId"], "s1");
  EXPECT_EQ(rows("SELECT id, speakerId FROM segment ORDER BY startTime"), "m1|ann;s1|bob");
}

} // namespace
} // namespace vorma::app::speaker::store
