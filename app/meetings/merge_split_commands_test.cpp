/*
 * Checks what the split and merge commands do around their transactions, with fakes for the
 * summary, roster and undo hooks writing into one log so that the order across hooks can be
 * compared. Events are read back from the test shell, error lines from a log capture. Tests on the
 * plain fixture hand made-up results to the post-commit steps or run commands that must fail;
 * those on the library fixture run whole commands over two seeded meetings. A split's follow-up
 * still runs after the answer, so a test waits on the log before it compares calls or ends.
 */
#include "app/meetings/merge_split_commands.h"

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "app/audio/codec.h"
#include "app/audio/meeting_folder.h"
#include "app/audio/testing/audio_fixtures.h"
#include "app/commands/command_context.h"
#include "app/commands/testing/command_fixture.h"
#include "app/engine/persistence/recording_neighbours.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/meetings/delete_commands.h"
#include "app/meetings/option_commands.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::meetings {
namespace {

using Calls = std::vector<std::string>;

// Records every call of the hooks the commands reach, in one list.
struct CallLog {
  // Takes the lock because the split's detached follow-up logs while the test thread may be
  // reading or waiting. The notify lets `wait_for` recheck its count after each call.
  void add(std::string call) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(call));
    changed.notify_all();
  }
  Calls snapshot() const {
    std::lock_guard lock(mutex);
    return calls;
  }
  // Waits for the detached follow-up to reach `count` calls; a hung follow-up
  // fails the test instead of hanging it.
  Calls wait_for(std::size_t count) const {
    // `count` is a minimum: further calls already logged come back too, but one that arrives after
    // the return is missed. On a timeout the short list is returned, so the caller's comparison
    // shows how far the follow-up got.
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(60), [&] { return calls.size() >= count; });
    return calls;
  }
  // Mutable so that the const readers `snapshot` and `wait_for` can lock and wait.
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  Calls calls;
};

// Writes a missing claim as "none", which keeps it apart from every claim number, 0 included.
std::string claim_text(std::optional<std::uint64_t> claim) {
  return claim ? std::to_string(*claim) : "none";
}

struct FakeAfterMeetingWork final : engine::AfterMeetingWork {
  explicit FakeAfterMeetingWork(CallLog& log) : log(log) {}
  std::optional<std::uint64_t> claim_summarize_slot(std::string_view id, std::uint8_t kind,
                                                    std::uint8_t reason) override {
    // fmt prints a `std::uint8_t` as a number, not a character, so kind 0 and reason 1 for "orig"
    // read "claim orig 0 1".
    log.add(fmt::format("claim {} {} {}", id, kind, reason));
    return slot;
  }
  int post_meeting_task(AppHandle&, std::string_view id,
                        std::optional<std::uint64_t> claim) override {
    // Logged before the throw, so a half that fails still shows that its task was started.
    log.add(fmt::format("post {} {}", id, claim_text(claim)));
    if (id == throwing) throw std::runtime_error("summary crashed");
    return answer;
  }
  void run_post_meeting_actions(AppHandle&, std::string_view id) override {
    log.add(fmt::format("run actions {}", id));
  }
  void start_post_meeting_actions(AppHandle&, std::string_view id) override {
    log.add(fmt::format("start actions {}", id));
  }
  void enqueue_summary(AppHandle&, std::string_view id) override {
    log.add(fmt::format("enqueue {}", id));
  }
  CallLog& log;
  // The claim handed to the split. With 7 the original's task logs "post orig 7"; `std::nullopt`
  // plays a slot that somebody else holds, and the task then logs "none".
  std::optional<std::uint64_t> slot = 7;
  // What the post-meeting task reports for both halves. The follow-up starts the actions on 0 and
  // 1, does nothing more on 2, and on 3 runs the actions and then enqueues a summary.
  int answer = 0;
  std::string throwing;
};

struct FakeSpeakers final : engine::RecordingSpeakerWork {
  explicit FakeSpeakers(CallLog& log) : log(log) {}
  void forget_meeting_roster(AppHandle&, std::string_view id) override {
    log.add(fmt::format("forget roster {}", id));
  }
  CallLog& log;
};

struct FakeStash final : UnlinkStashHook {
  explicit FakeStash(CallLog& log) : log(log) {}
  void drop_unlink_stash(std::string_view id) override { log.add(fmt::format("drop undo {}", id)); }
  CallLog& log;
};

// Ids in a form the audio step accepts as folder names; it refuses short ones such as "orig" or
// "first", which some tests use to make that step fail. No test inserts `kThird`, so it serves as
// the unknown meeting.
constexpr const char* kFirst = "11111111-1111-4111-8111-111111111111";
constexpr const char* kSecond = "22222222-2222-4222-8222-222222222222";
constexpr const char* kThird = "33333333-3333-4333-8333-333333333333";

// `domains` comes in already quoted and comma-separated. The doubled braces are fmt's escape for
// single ones, so `"tags"` gives `db:invalidated {"domains":["tags"]}`.
std::string invalidated(const char* domains) {
  return fmt::format(R"(db:invalidated {{"domains":[{}]}})", domains);
}
// Compared as text, so the order of the domains counts as well as their names. A split invalidates
// "imports" but not "tags"; a merge does the reverse.
constexpr const char* kSplitDomains =
    R"("meetings","imports","meetingChrome","speakers","chapters","summary")";
constexpr const char* kMergeDomains =
    R"("meetings","meetingChrome","tags","speakers","chapters","summary")";

// Builds the record in memory only. Whether the library also has a row for it is up to the test,
// and the re-sweep test relies on there being none.
Meeting meeting_record(std::string id, double started_at) {
  Meeting meeting;
  meeting.id = std::move(id);
  meeting.started_at = started_at;
  meeting.state = "ended";
  meeting.source = "local";
  meeting.content_kind = "meeting";
  return meeting;
}

class MergeSplitCommands : public commands::testing::LibraryCommandTest {
protected:
  void SetUp() override {
    // Must come first: the lines below use the directory, state and app that the base fixture
    // provides.
    commands::testing::LibraryCommandTest::SetUp();
    state_->audio_dir = dir_.path() / "audio";
    state_->voicerefs_dir = dir_.path() / "voicerefs";
    settings::Settings settings = settings::default_settings();
    // Lets a merge retitle the surviving meeting after its speakers, which the test with the
    // speaker Ana depends on.
    settings.name_meetings_after_people = true;
    state_->settings =
        std::make_shared<settings::SettingsStore>(dir_.path() / "settings.json", settings);
    // The hooks are registered under their interface types, the types the commands ask for. No
    // assistant hook is registered here, so these tests also cover a merge without one.
    app_.manage<engine::AfterMeetingWork>(after_);
    app_.manage<engine::RecordingSpeakerWork>(std::make_shared<FakeSpeakers>(log_));
    app_.manage<UnlinkStashHook>(std::make_shared<FakeStash>(log_));
  }

  std::vector<std::string> events() const { return shell_.emitted_text(); }
  // Counts matching lines instead of looking for one, so that a failure logged twice is caught.
  // The level is checked too: the same text logged as a warning does not count.
  std::size_t error_lines(const vorma::testing::LogCapture& logs, std::string_view text) const {
    std::size_t count = 0;
    for (const auto& line : logs.lines())
      count += line.level == log::Level::Error && line.message.find(text) != std::string::npos;
    return count;
  }

  // Declared before `after_`, whose initializer takes a reference to it, since members are built
  // in declaration order. The fakes keep that reference, so a detached follow-up must have made
  // its last call before the fixture goes away.
  CallLog log_;
  std::shared_ptr<FakeAfterMeetingWork> after_ = std::make_shared<FakeAfterMeetingWork>(log_);
};

// The split's follow-up runs detached: every test that starts one waits for it.
constexpr std::size_t kSplitCalls =
    7; // forget, drop undo, claim, then post and actions for each half

TEST_F(MergeSplitCommands, AFailedAudioSplitStillAnswersBothHalvesAndIsLoggedOnce) {
  exec("INSERT INTO meeting (id, startedAt, state) VALUES ('orig', 100, 'ended'), "
       "('made', 160, 'ended')");
  vorma::testing::LogCapture logs;
  // Ids that are not meeting ids never name an audio folder: the audio step fails.
  const OrderedJson answer =
      finish_split(app_, SplitMeetings{meeting_record("orig", 100), meeting_record("made", 160)});

  EXPECT_EQ(answer["original"]["id"], "orig");
  EXPECT_EQ(answer["newMeeting"]["id"], "made");
  EXPECT_EQ(answer["newMeeting"]["startedAt"], 160.0);
  // The short prefix catches a second audio error with a different wording; the full text below
  // then pins the ids and the cause.
  EXPECT_EQ(error_lines(logs, "db_split_meeting: audio split"), 1u);
  EXPECT_EQ(error_lines(logs, "db_split_meeting: audio split failed post-commit (original=orig, "
                              "new=made): split_audio: unsafe meeting id orig"),
            1u);
  // The failed audio step must not swallow the invalidation, nor cause a second one.
  EXPECT_EQ(events(), std::vector<std::string>{invalidated(kSplitDomains)});
  // Only the original carries the claim 7; the new meeting's task runs without one. The claim is
  // also taken before either task starts, so the order of the list matters.
  EXPECT_EQ(log_.wait_for(kSplitCalls),
            (Calls{"forget roster orig", "drop undo orig", "claim orig 0 1", "post orig 7",
                   "start actions orig", "post made none", "start actions made"}));
}

TEST_F(MergeSplitCommands, AFailedReSweepOfTheOriginalStillReSweepsTheNewMeeting) {
  // Neither meeting is in the library, so each sweep fails on its own.
  vorma::testing::LogCapture logs;
  finish_split(app_, SplitMeetings{meeting_record(kFirst, 100), meeting_record(kSecond, 160)});
  log_.wait_for(kSplitCalls);
  // One error line for each id proves that the first failure did not end the sweeping, and that
  // neither half was swept twice.
  for (const char* id : {kFirst, kSecond})
    EXPECT_EQ(error_lines(logs, fmt::format("db_split_meeting: locked-channel re-sweep failed "
                                            "(meeting={}): ",
                                            id)),
              1u)
        << id;
}

TEST_F(MergeSplitCommands, AHeldSummarySlotIsLoggedOnceAndBothQueuedHalvesExportFirst) {
  // No slot for the original, and 3 as the outcome of both tasks: the case in which both summaries
  // have to queue.
  after_->slot = std::nullopt;
  after_->answer = 3;
  vorma::testing::LogCapture logs;
  finish_split(app_, SplitMeetings{meeting_record(kFirst, 100), meeting_record(kSecond, 160)});
  // Nine calls instead of seven: forget, drop undo and claim, then post, run actions and enqueue
  // for each half. The actions stand before the enqueue because a queued summary must not hold up
  // the export.
  EXPECT_EQ(log_.wait_for(9),
            (Calls{fmt::format("forget roster {}", kFirst), fmt::format("drop undo {}", kFirst),
                   fmt::format("claim {} 0 1", kFirst), fmt::format("post {} none", kFirst),
                   fmt::format("run actions {}", kFirst), fmt::format("enqueue {}", kFirst),
                   fmt::format("post {} none", kSecond), fmt::format("run actions {}", kSecond),
                   fmt::format("enqueue {}", kSecond)}));
  // The held slot concerns both halves but is reported once, at info level, since it is an
  // expected state and not a failure.
  std::size_t held = 0;
  for (const auto& line : logs.lines())
    held += line.level == log::Level::Info &&
            line.message == "[split] in-flight slot owned by another stream \u2014 "
                            "auto-summarize for both halves will queue";
  EXPECT_EQ(held, 1u);
}

TEST_F(MergeSplitCommands, FollowUpActsOnEachPostMeetingOutcome) {
  struct Case {
    const char* name;
    int answer;
    Calls calls;
    bool skipped_line;
  };
  // The claim 4 must reach "a" and not "b" whatever the outcome. Outcomes 0 and 1 lead to the same
  // calls; outcome 2 leaves the actions out and is the one case that logs the skipped line.
  const Case cases[] = {
      {"summary finished",
       0,
       {"post a 4", "start actions a", "post b none", "start actions b"},
       false},
      {"nothing to add",
       1,
       {"post a 4", "start actions a", "post b none", "start actions b"},
       false},
      {"newer run delivers", 2, {"post a 4", "post b none"}, true},
      {"queued",
       3,
       {"post a 4", "run actions a", "enqueue a", "post b none", "run actions b", "enqueue b"},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // `split_follow_up` blocks until both halves are done, so no call from the previous round can
    // still arrive after this.
    log_.calls.clear();
    after_->answer = c.answer;
    // A fresh capture for each case, or the skipped line of one case would be found again in the
    // next.
    vorma::testing::LogCapture logs;
    split_follow_up(app_, "a", "b", 4);
    EXPECT_EQ(log_.snapshot(), c.calls);
    EXPECT_EQ(logs.contains("[split] skipping auto-export for a \u2014 a newer run for this "
                            "meeting delivers it"),
              c.skipped_line);
  }
}

TEST_F(MergeSplitCommands, AFailingHalfDoesNotCostTheOtherItsWork) {
  after_->throwing = "a";
  vorma::testing::LogCapture logs;
  split_follow_up(app_, "a", "b", std::nullopt);
  // The throw ends the work of "a" right after its post, so no actions follow for it, while "b"
  // goes through its whole sequence.
  EXPECT_EQ(log_.snapshot(), (Calls{"post a none", "post b none", "start actions b"}));
  EXPECT_EQ(error_lines(logs, "db_split_meeting: post-meeting work failed (meeting=a): summary "
                              "crashed"),
            1u);
}

TEST_F(MergeSplitCommands, AMergeWithoutANeighbourFailsAndEmitsNothing) {
  // Two ended meetings, at 100 and 200: the second has nothing later to merge with and the first
  // nothing earlier, so each is refused in one direction.
  exec(fmt::format("INSERT INTO meeting (id, startedAt, state) VALUES ('{}', 100, 'ended'), "
                   "('{}', 200, 'ended')",
                   kFirst, kSecond));
  struct Case {
    const char* name;
    CommandResult (*body)(CommandContext&);
    const char* id;
    std::string error;
  };
  const Case cases[] = {
      {"last with next", &db_merge_with_next_command, kSecond,
       "No later ended meeting to merge with"},
      {"first into previous", &db_merge_into_previous_command, kFirst,
       "No earlier ended meeting to merge with"},
      {"unknown", &db_merge_with_next_command, kThird, fmt::format("Meeting {} not found", kThird)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The name is only a label here; `c.body` decides which command runs.
    auto answer = call("db_merge", Json{{"meetingId", c.id}}, c.body);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message, c.error);
  }
  // A call without `meetingId` must fail as well, before anything is merged or sent.
  auto missing = call("db_merge_with_next", Json::object(), &db_merge_with_next_command);
  EXPECT_FALSE(missing);
  EXPECT_TRUE(events().empty());
  EXPECT_TRUE(log_.snapshot().empty());
  EXPECT_EQ(rows("SELECT COUNT(*) FROM meeting"), "2");
}

TEST_F(MergeSplitCommands, AfterAMergeTheSecondaryIsGoneBeforeTheDomainsAreInvalidated) {
  // Only the primary is inserted, as after a committed merge, when the secondary's row is already
  // gone. Its one segment is spoken by Ana, so the retitling turns "New recording" into "Ana".
  exec("INSERT INTO meeting (id, startedAt, state, title) VALUES "
       "('first', 100, 'ended', 'New recording');"
       "INSERT INTO speaker (id, label, color) VALUES ('ana', 'Ana', 4);"
       "INSERT INTO segment (id, meetingId, speakerId, source, text, startTime, endTime, "
       "createdAt) VALUES ('s1', 'first', 'ana', 'microphone', 'hello', 1, 2, 1)");
  vorma::testing::LogCapture logs;
  finish_merge(app_, MergeCommand::IntoPrevious, MergePair{"first", "second", 100, 200});

  // The front end must drop the secondary before it is told to refetch, or it could ask for a
  // meeting that no longer exists. The new title also precedes the invalidation.
  EXPECT_EQ(events(),
            (std::vector<std::string>{R"(meeting:gone "second")",
                                      R"(meeting:title_updated {"meetingId":"first","title":"Ana",)"
                                      R"("previousTitle":"New recording"})",
                                      invalidated(kMergeDomains)}));
  // Only the secondary's roster and undo data are dropped; the primary lives on.
  EXPECT_EQ(log_.snapshot(), (Calls{"forget roster second", "drop undo second"}));
  // "first" is no valid folder name, so the audio merge fails, yet all the steps checked above
  // were carried out. The line starts with the command's name, chosen by
  // `MergeCommand::IntoPrevious`.
  EXPECT_EQ(error_lines(logs, "db_merge_into_previous: audio merge failed post-commit "
                              "(primary=first): merge_audio: unsafe meeting id"),
            1u);
}

// Hears which meetings a merge joined.
class MergeWatcher final : public MeetingAssistantHook {
public:
  void assistant_for_meeting(AppHandle&, std::shared_ptr<AppState>, std::string,
                             std::optional<std::string>) override {}
  Status reselect_assistant(AppHandle&, std::shared_ptr<AppState>, std::string,
                            std::optional<std::string>) override {
    return {};
  }
  // Keeps the ids in the order given, so a swapped primary and secondary would show as "second
  // first".
  void merge_keeps_assistant_off(AppHandle&, std::shared_ptr<AppState>, std::string first,
                                 std::string second) override {
    merged.push_back(first + " " + second);
  }
  std::vector<std::string> merged;
};

TEST_F(MergeSplitCommands, TheAssistantHearsWhichMeetingAMergeKept) {
  auto assistant = std::make_shared<MergeWatcher>();
  app_.manage<MeetingAssistantHook>(assistant);
  exec("INSERT INTO meeting (id, startedAt, state) VALUES ('first', 100, 'ended')");
  finish_merge(app_, MergeCommand::IntoPrevious, MergePair{"first", "second", 100, 200});
  EXPECT_EQ(assistant->merged, std::vector<std::string>{"first second"});
}

// These need the real split and absorb transactions of the library.
class MergeSplitCommandsOnLibrary : public MergeSplitCommands {
protected:
  void SetUp() override {
    MergeSplitCommands::SetUp();
    // The line a2 starts at 4 while a1 runs on to 20. Cutting at a2 thus gives a new meeting at
    // 1000 + 4 = 1004, which a cut at the end of a1 would not.
    exec(fmt::format(
        "INSERT INTO meeting (id, startedAt, endedAt, state, title) VALUES "
        "('{0}', 1000, 1300, 'ended', 'Standup'), ('{1}', 2000, 2100, 'ended', 'Review');"
        "INSERT INTO segment (id, meetingId, source, text, startTime, endTime, createdAt) VALUES "
        "('a1', '{0}', 'microphone', 'one', 0, 20, 1), "
        "('a2', '{0}', 'microphone', 'two', 4, 6, 1), "
        "('b1', '{1}', 'microphone', 'three', 5, 9, 1)",
        kFirst, kSecond));
  }

  std::filesystem::path folder(const std::string& id) const { return state_->audio_dir / id; }
  void tone(const std::string& id, double seconds) {
    std::filesystem::create_directories(folder(id));
    // A failed assertion here only leaves this helper, not the calling test, which then fails on
    // the missing audio.
    ASSERT_TRUE(
        audio::write_mp3_file(folder(id) / "audio.mp3", audio::testing::tone_samples(seconds)));
  }
  // Length in seconds, taken from the decoded samples. A file that cannot be decoded fails the
  // test and counts as 0.0, so the caller can go on comparing.
  static double seconds_of(const std::filesystem::path& file) {
    auto samples = audio::decode_audio_path(file);
    EXPECT_TRUE(samples) << file << ": " << samples.error().message;
    return samples ? static_cast<double>(samples->size()) / audio::kSampleRate : 0.0;
  }
};

TEST_F(MergeSplitCommandsOnLibrary, SplitAnswersBothHalvesAndStartsTheirWork) {
  auto answer = call("db_split_meeting", Json{{"meetingId", kFirst}, {"segmentId", "a2"}},
                     &db_split_meeting_command);
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ((*answer)["original"]["id"], kFirst);
  const std::string created = (*answer)["newMeeting"]["id"].get<std::string>();
  EXPECT_NE(created, kFirst);
  EXPECT_EQ((*answer)["newMeeting"]["startedAt"], 1004.0);
  // The chosen line itself moves to the new meeting; it does not stay behind as the original's
  // last line.
  EXPECT_EQ(rows(fmt::format("SELECT meetingId FROM segment WHERE id = 'a2'")), created);
  EXPECT_EQ(events(), std::vector<std::string>{invalidated(kSplitDomains)});
  EXPECT_EQ(log_.wait_for(kSplitCalls),
            (Calls{fmt::format("forget roster {}", kFirst), fmt::format("drop undo {}", kFirst),
                   fmt::format("claim {} 0 1", kFirst), fmt::format("post {} 7", kFirst),
                   fmt::format("start actions {}", kFirst), fmt::format("post {} none", created),
                   fmt::format("start actions {}", created)}));
}

TEST_F(MergeSplitCommandsOnLibrary, SplitCutsTheAudioWhereTheNewMeetingStarts) {
  tone(kFirst, 10.0);
  auto answer = call("db_split_meeting", Json{{"meetingId", kFirst}, {"segmentId", "a2"}},
                     &db_split_meeting_command);
  ASSERT_TRUE(answer) << answer.error().message;
  const std::string created = (*answer)["newMeeting"]["id"].get<std::string>();
  // The audio is already cut when the command answers; the wait is for the detached follow-up,
  // which still writes to this fixture's log.
  log_.wait_for(kSplitCalls);
  // MP3 encoding does not keep the exact sample count, so lengths are compared with a tolerance,
  // converted here from samples to seconds. The 10-second tone should fall into 4 and 6 seconds.
  const double slack = static_cast<double>(audio::testing::kMp3LengthSlack) / audio::kSampleRate;
  EXPECT_NEAR(seconds_of(folder(kFirst) / "audio.mp3"), 4.0, slack);
  EXPECT_NEAR(seconds_of(folder(created) / "audio.mp3"), 6.0, slack);
}

TEST_F(MergeSplitCommandsOnLibrary, ARefusedSplitAnswersItsTextAndDoesNothingElse) {
  // a1 is the meeting's first line, so a split there would leave the original empty.
  auto answer = call("db_split_meeting", Json{{"meetingId", kFirst}, {"segmentId", "a1"}},
                     &db_split_meeting_command);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message,
            "Cannot split at the very first segment \u2014 there would be nothing before it");
  EXPECT_TRUE(events().empty());
  EXPECT_TRUE(log_.snapshot().empty());
}

TEST_F(MergeSplitCommandsOnLibrary, MergeSendsMeetingGoneBeforeInvalidating) {
  auto answer =
      call("db_merge_with_next", Json{{"meetingId", kFirst}}, &db_merge_with_next_command);
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_TRUE(answer->is_null());
  EXPECT_EQ(rows("SELECT id FROM meeting"), kFirst);
  const auto sent = events();
  ASSERT_FALSE(sent.empty());
  // Only the first and last events are pinned, which leaves room for others in between, such as a
  // new title.
  EXPECT_EQ(sent.front(), fmt::format(R"(meeting:gone "{}")", kSecond));
  EXPECT_EQ(sent.back(), invalidated(kMergeDomains));
  EXPECT_EQ(log_.snapshot(), (Calls{fmt::format("forget roster {}", kSecond),
                                    fmt::format("drop undo {}", kSecond)}));
}

TEST_F(MergeSplitCommandsOnLibrary, MergeMovesTheSecondarysAudioIntoThePrimary) {
  tone(kFirst, 3.0);
  tone(kSecond, 2.0);
  auto answer =
      call("db_merge_into_previous", Json{{"meetingId", kSecond}}, &db_merge_into_previous_command);
  ASSERT_TRUE(answer) << answer.error().message;
  // The secondary's folder has to be gone, not just copied, and the primary's folder must hold a
  // manifest afterwards.
  EXPECT_FALSE(std::filesystem::exists(folder(kSecond)));
  EXPECT_TRUE(std::filesystem::exists(folder(kFirst) / audio::kManifestFile));
}

} // namespace
} // namespace vorma::app::meetings
