/*
 * Runs the metadata call and the chapter regeneration against a scripted chat server on the
 * loopback and a test database, then checks stored rows, window events, log lines and the requests
 * sent. The fixture claims the summary slot and keeps its token; replacing the slot's record makes
 * that token stale, which is how displacement is played. Tests that act during a call hold the
 * server, start the run on another thread, wait for the request, and only then displace or cancel.
 * The chapter clean-up is also tested by itself, without server or database.
 */
#include "app/llm/summarization_metadata.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <limits>
#include <mutex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/commands/testing/command_fixture.h"
#include "app/content/summaries.h"
#include "app/export/title_rename.h"
#include "app/http/testing/loopback_listener.h"
#include "app/llm/summarization_queue.h"
#include "app/meetings/meeting_titles.h"
#include "app/settings/secret_store.h"
#include "app/settings/store.h"
#include "platform/credentials/testing/memory_store.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::llm {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// A chat model on 127.0.0.1 that streams one scripted reply per request (or
// fails with a status). Held, it answers only once the test releases it, so
// the test knows that the run is inside its call.
class ReplyServer {
public:
  // The destructor's body runs before any member goes away, so a handler still parked on held_ can
  // wake while the mutex and the condition variable exist.
  ~ReplyServer() { release(); }

  std::string base_url() const { return listener_.base() + "/v1"; }
  // Also undoes an earlier fail_with, but leaves held_ and cut_short_ as they are, so a test may
  // script the reply before or after hold().
  void reply(std::string text) {
    std::lock_guard lock(mutex_);
    text_ = std::move(text);
    status_ = 200;
  }
  void fail_with(int status) {
    std::lock_guard lock(mutex_);
    status_ = status;
  }
  // The reply's text, then the connection closes before any end mark.
  void cut_short(std::string text) {
    // reply() takes the same non-recursive mutex, so it has to finish before the lock below is
    // taken; the other way round would deadlock.
    reply(std::move(text));
    std::lock_guard lock(mutex_);
    cut_short_ = true;
  }
  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void release() {
    std::lock_guard lock(mutex_);
    held_ = false;
    changed_.notify_all();
  }
  // Whether a request arrived (a guard against a hung test, not a timing check).
  bool wait_for_request() {
    std::unique_lock lock(mutex_);
    // requests_ keeps growing and is not cleared, so this waits only for the server's first
    // request; after that it returns true at once. False means ten seconds passed without one.
    return changed_.wait_for(lock, 10s, [&] { return !requests_.empty(); });
  }
  std::vector<http::testing::ReceivedRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

private:
  // Server-sent event framing: the blank line after the data is what ends one event.
  static std::string event(const Json& chunk) { return "data: " + chunk.dump() + "\n\n"; }

  void handle(int connection) {
    auto request = http::testing::read_request(connection);
    // An unreadable request is dropped without being recorded, so request counts in the tests
    // cover only those that were read whole.
    if (!request) return;
    std::unique_lock lock(mutex_);
    // Recorded and announced before the wait below, so a test can learn that the call is under way
    // while its answer is still held back.
    requests_.push_back(std::move(*request));
    changed_.notify_all();
    // The same condition variable also wakes wait_for_request, hence the predicate here and
    // notify_all at both senders. Status and text are read after this wait, so a script changed
    // while the server is held still takes effect.
    changed_.wait(lock, [&] { return !held_; });
    std::string answer;
    if (status_ != 200) {
      answer = fmt::format("HTTP/1.1 {} Failed\r\nConnection: close\r\nContent-Type: "
                           "application/json\r\n\r\n{{\"error\":{{\"message\":\"down\"}}}}",
                           status_);
    } else {
      // The whole text goes out as one delta. A normal answer then has a chunk with a finish
      // reason and the [DONE] mark; a cut one has neither, so only the closing connection ends it.
      Json delta = {{"content", text_}};
      Json finish = {{"delta", Json::object()}, {"finish_reason", "stop"}};
      answer = "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: text/event-stream\r\n\r\n" +
               event({{"choices", Json::array({Json{{"delta", delta}}})}});
      if (!cut_short_) answer += event({{"choices", Json::array({finish})}}) + "data: [DONE]\n\n";
    }
    // Sending may block on the socket; without the lock, the test can go on calling the server's
    // other methods meanwhile.
    lock.unlock();
    http::testing::send_all(connection, answer);
  }

  // Mutable so that the const requests() can lock it.
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string text_ = "{}";
  int status_ = 200;
  bool cut_short_ = false;
  bool held_ = false;
  std::vector<http::testing::ReceivedRequest> requests_;
  // Declared last on purpose of order: its callback uses the members above, so they must be built
  // before it and outlive it.
  http::testing::LoopbackListener listener_{[this](int connection) { handle(connection); }};
};

constexpr MetadataKeys kAll{.title = true, .chapters = true, .action_points = true};

// One meeting of ten minutes (its last segment ends at 600 s) with two
// participants, held in the summary slot by a notes run.
class MetadataTest : public commands::testing::LibraryCommandTest {
protected:
  void SetUp() override {
    LibraryCommandTest::SetUp();
    // The title has no humanTitle beside it, so a model's title may replace it. The segments end
    // at 300 and 600 s, which makes 00:10:00 the last chapter start that fits.
    exec("INSERT INTO meeting (id, startedAt, state, title) VALUES ('m1', 1000, 'ended', "
         "'New recording');"
         "INSERT INTO speaker (id, label, color) VALUES ('anna', 'Anna Design', 1), "
         "('rob', 'Rob', 2);"
         "INSERT INTO meeting_participant (meetingId, speakerId, addedAt) VALUES "
         "('m1', 'anna', 1), ('m1', 'rob', 1);"
         "INSERT INTO segment (id, meetingId, speakerId, source, text, startTime, endTime, "
         "createdAt) VALUES ('s1', 'm1', 'anna', 'microphone', 'Let us start.', 0, 300, 1), "
         "('s2', 'm1', 'rob', 'system', 'Agreed.', 300, 600, 2)");
    state_->secrets = secrets_;
    settings::Settings settings = settings::default_settings();
    settings.llm.profiles = {profile_};
    settings.llm.summary_profile_id = profile_.id;
    state_->settings =
        std::make_shared<settings::SettingsStore>(dir_.path() / "settings.json", settings);
    // Built by hand for run_metadata, which takes its inputs as given. The end times repeat those
    // of the rows above, so both ways into the chapter clean-up see 600 s.
    inputs_.text = "[00:00:00] Anna Design: Let us start.";
    inputs_.segments.resize(2);
    inputs_.segments[0].end_time = 300;
    inputs_.segments[1].end_time = 600;
    inputs_.secrets = secrets_;
    // The token is what run_metadata compares with the slot; a test that changes the slot's record
    // leaves this one stale.
    token_ = *claim_summarize_slot(summary(), "m1", false, SummaryTrigger::Manual);
  }

  SummarizationState& summary() { return *state_->summary_queue; }

  // Overwrites the running record under the slot's lock instead of finishing the run, so token_
  // stops matching while the old run may still be inside its call.
  void displace() {
    auto slot = summary().lock_slot();
    slot->running = summary().new_run_record("other", false, SummaryTrigger::Manual);
  }

  // Blocks until the run ends; tests that must act in the middle of a call put this on a thread of
  // their own.
  void run(MetadataKeys keys = kAll) {
    run_metadata(app_, {.meeting_id = "m1",
                        .run_token = token_,
                        .profile = profile_,
                        .inputs = &inputs_,
                        .keys = keys});
  }

  // More severe levels compare lower: the default lets every level through, while Info leaves out
  // the debug and trace lines.
  std::vector<std::string> llm_logs(log::Level most_verbose = log::Level::Trace) const {
    std::vector<std::string> out;
    for (const auto& line : logs_.lines())
      if (line.target.starts_with("vorma_app::llm::") && line.level <= most_verbose)
        out.push_back(line.message);
    return out;
  }

  // What was sent to the windows but the activity log's own invalidations.
  std::vector<std::string> events() const {
    // Only the exact activity-only text is left out. An invalidation that named activity together
    // with another domain would still be listed and fail the exact comparisons.
    std::vector<std::string> out;
    for (const auto& text : shell_.emitted_text())
      if (text != R"(db:invalidated {"domains":["activity"]})") out.push_back(text);
    return out;
  }

  // rows() joins columns with "|" and rows with ";", writes NULL for a null and gives an empty
  // string when no row matches; the expected values below rely on that.
  std::string title() { return rows("SELECT title FROM meeting WHERE id = 'm1'"); }
  std::string chapters() {
    return rows("SELECT content, generatedByProfileId, generatedByProfileName FROM summary "
                "WHERE meetingId = 'm1' AND kind = 'chapters'");
  }
  // Ordered by rowid so that the points are compared in the order they were inserted.
  std::string action_points() {
    return rows("SELECT description, status, createdBy, assigneeSpeakerId, assigneeNameRaw "
                "FROM action_point WHERE sourceMeetingId = 'm1' ORDER BY rowid");
  }

  vorma::testing::LogCapture logs_;
  ReplyServer server_;
  std::shared_ptr<credentials::testing::MemoryCredentialStore> store_ =
      std::make_shared<credentials::testing::MemoryCredentialStore>();
  std::shared_ptr<settings::SecretStore> secrets_ = std::make_shared<settings::SecretStore>(store_);
  // Reads the server's address while being built, so server_ has to stay declared above it;
  // secrets_ depends on store_ in the same way.
  settings::LlmProfile profile_{"p1", "Work", settings::LlmProviderKind::Custom, "m",
                                server_.base_url()};
  SummaryInputs inputs_;
  std::uint64_t token_ = 0;
};

// Prose and a code fence surround the object, the chapters are out of order, and only one of the
// two action points names an assignee, in lower case.
constexpr const char* kFullReply =
    "Here is the metadata:\n```json\n"
    R"({"title": "Launch planning", "chapters": [)"
    R"({"timestamp": "00:05:00", "title": "Risks"}, {"timestamp": "00:00:00", "title": "Intro"}],)"
    R"( "actionPoints": [{"description": "Send the deck", "assigneeName": "anna"},)"
    R"( {"description": "Book the room"}]})"
    "\n```";

// The chapters at 5:00 and 0:00 come back sorted and stamped with the profile. The name "anna" is
// matched to the speaker labelled "Anna Design" and also kept as raw text, while the point without
// a name stores two nulls.
TEST_F(MetadataTest, WritesEachPartOfAFencedReplyInItsPlace) {
  server_.reply(kFullReply);
  run();

  EXPECT_EQ(title(), "Launch planning");
  EXPECT_EQ(chapters(), R"([{"timestamp":"00:00:00","title":"Intro"},)"
                        R"({"timestamp":"00:05:00","title":"Risks"}]|p1|Work)");
  EXPECT_EQ(action_points(),
            "Send the deck|suggested|llm|anna|anna;Book the room|suggested|llm|NULL|NULL");
  EXPECT_THAT(events(),
              ElementsAre(R"(meeting:title_updated {"meetingId":"m1","title":"Launch planning",)"
                          R"("previousTitle":"New recording"})",
                          R"(db:invalidated {"domains":["chapters"]})",
                          R"(db:invalidated {"domains":["actionPoints"]})"));
  // A single activity row, because the three parts share one model call.
  EXPECT_EQ(rows("SELECT reason, meetingId FROM activity"), "metadata|m1");

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  const Json sent = Json::parse(requests[0].body);
  EXPECT_FALSE(sent.contains("response_format")); // a custom back end gets the task text alone
  const auto user = sent.at("messages").back().at("content").get<std::string>();
  // The last message is the user's: the meeting text, a blank line, the task mark and the
  // instruction for exactly the keys asked for.
  EXPECT_EQ(user, inputs_.text + "\n\n--- Your task ---\n" + metadata_instruction(kAll));
  EXPECT_THAT(llm_logs(), ::testing::Contains("Persisted 2 chapter(s) for meeting m1 (Inserted)"));
  EXPECT_THAT(llm_logs(), ::testing::Contains("Persisted 2 action point(s) for meeting m1"));
}

TEST_F(MetadataTest, TheWindowsHearOfTheTitleBeforeTheChaptersWhateverTheBlockingPoolIsDoing) {
  // The export side's own hook, with the one blocking thread taken for the
  // whole run: work the hook left to that pool would be heard last.
  app_.manage<meetings::TitleChangeHook>(std::make_shared<exports::ExportTitleChangeHook>());
  std::promise<void> taken;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // The task signals once it is running and then parks. Waiting for that signal before the run
  // makes sure the pool's thread is really taken, not merely about to be.
  runtime_.spawn_blocking([&taken, released] {
    taken.set_value();
    released.wait();
  });
  taken.get_future().wait();
  server_.reply(kFullReply);
  run();
  // The parked task is let go before the shutdown so that it can end. Events are read after both,
  // so one sent late from the pool would show up in the wrong place.
  release.set_value();
  runtime_.shutdown();

  EXPECT_THAT(events(),
              ElementsAre(R"(meeting:title_updated {"meetingId":"m1","title":"Launch planning",)"
                          R"("previousTitle":"New recording"})",
                          R"(db:invalidated {"domains":["chapters"]})",
                          R"(db:invalidated {"domains":["actionPoints"]})"));
}

// An empty key set ends the run before the server is contacted.
TEST_F(MetadataTest, NothingAskedMakesNoCallAndLogsNothing) {
  run({});
  EXPECT_THAT(server_.requests(), IsEmpty());
  EXPECT_THAT(llm_logs(), IsEmpty());
}

TEST_F(MetadataTest, AReplyWithoutOneReadableObjectWritesNothing) {
  const char* replies[] = {
      "{\"title\": \"Plan\"}\nNote: the {agenda} was short.",       // a brace after the object
      R"([{"title": "Plan"}, {"title": "Other"}])",                 // an array, not an object
      R"({"title": "Plan", "chapters": [{"timestamp": "00:00:00")", // cut short
  };
  for (const char* reply : replies) {
    // Without clearing, the expected line from an earlier reply would satisfy the check for the
    // next one.
    logs_.clear();
    server_.reply(reply);
    run();
    EXPECT_EQ(title(), "New recording") << reply;
    EXPECT_EQ(chapters(), "") << reply;
    EXPECT_EQ(action_points(), "") << reply;
    EXPECT_THAT(
        llm_logs(),
        ::testing::Contains("Metadata call returned no title for meeting m1 — leaving placeholder"))
        << reply;
  }
  EXPECT_THAT(events(), IsEmpty());
}

// The model's title is accepted from the reply and turned down only at the write, so both log
// lines appear, in that order. No event goes out, as nothing changed.
TEST_F(MetadataTest, AMeetingTheUserNamedKeepsItsName) {
  exec("UPDATE meeting SET title = 'Board', humanTitle = 'Board' WHERE id = 'm1'");
  server_.reply(R"({"title": "Launch planning"})");
  run({.title = true});
  EXPECT_EQ(title(), "Board");
  EXPECT_THAT(llm_logs(log::Level::Info),
              ElementsAre("Using metadata-call title for meeting m1: Launch planning",
                          "Skipping title write for m1 — not applied"));
  EXPECT_THAT(events(), IsEmpty());
}

TEST_F(MetadataTest, AFailedTitleWriteIsLoggedAndTheOtherPartsGoOn) {
  // The trigger fires only for updates that name the title column, so the inserts of chapters and
  // action points are untouched and show that each part is written separately.
  exec("CREATE TRIGGER no_titles BEFORE UPDATE OF title ON meeting "
       "BEGIN SELECT RAISE(ABORT, 'titles are frozen'); END");
  server_.reply(kFullReply);
  run();
  EXPECT_EQ(title(), "New recording");
  const auto lines = llm_logs();
  EXPECT_THAT(lines, ::testing::Contains(HasSubstr("Failed to persist meeting title: ")));
  EXPECT_THAT(lines, ::testing::Contains("Skipping title write for m1 — not applied"));
  EXPECT_NE(chapters(), "");
  EXPECT_NE(action_points(), "");
}

// Edited chapters are stored without a profile stamp, seen here as two nulls. That missing stamp
// is what makes the run keep them, although the reply holds two usable chapters.
TEST_F(MetadataTest, ChaptersTheUserEditedSurviveTheRun) {
  ASSERT_TRUE(content::save_edited_chapters(pool(), "m1", {{"00:01:00", "Mine"}}));
  server_.reply(kFullReply);
  run({.chapters = true});
  EXPECT_EQ(chapters(), R"([{"timestamp":"00:01:00","title":"Mine"}]|NULL|NULL)");
  EXPECT_THAT(llm_logs(),
              ::testing::Contains("Chapters for meeting m1 are unstamped (edited, or predate "
                                  "stamping); keeping them"));
  EXPECT_THAT(events(), IsEmpty());
}

// The counterpart of the edited case: a stamp from any profile, here p0, marks the list as
// model-made, so it is replaced and stamped p1.
TEST_F(MetadataTest, ModelMadeChaptersAreReplacedByTheNextRun) {
  ASSERT_TRUE(content::replace_chapters(pool(), "m1", {{"00:01:00", "Old"}},
                                        content::ChapterProvenance{"p0", "Before"}));
  server_.reply(R"({"chapters": [{"timestamp": "00:02:00", "title": "New"}]})");
  run({.chapters = true});
  EXPECT_EQ(chapters(), R"([{"timestamp":"00:02:00","title":"New"}]|p1|Work)");
  EXPECT_THAT(llm_logs(), ::testing::Contains("Persisted 1 chapter(s) for meeting m1 (Replaced)"));
}

// Chapters live in the summary table, so blocking its inserts fails that write alone; the action
// points go to a table of their own and still arrive.
TEST_F(MetadataTest, AFailedChaptersWriteLeavesThemAndTheActionPointsGoOn) {
  exec("CREATE TRIGGER no_chapters BEFORE INSERT ON summary "
       "BEGIN SELECT RAISE(ABORT, 'summaries are frozen'); END");
  server_.reply(kFullReply);
  run({.chapters = true, .action_points = true});
  EXPECT_EQ(chapters(), "");
  EXPECT_THAT(llm_logs(), ::testing::Contains(HasSubstr("Failed to persist chapters for m1: ")));
  EXPECT_NE(action_points(), "");
}

TEST_F(MetadataTest, ARunDisplacedAfterItsTitleWritesNothingMore) {
  // The export side hears of the applied title; here it is where a newer run takes the slot.
  struct DisplacingHook final : meetings::TitleChangeHook {
    std::function<void()> on_rename;
    void refresh_exports_after_rename(AppHandle&, std::shared_ptr<AppState>, std::string,
                                      std::string, meetings::PreviousTitle,
                                      meetings::TitleAnnouncement) override {
      on_rename();
    }
  };
  auto hook = std::make_shared<DisplacingHook>();
  // The hook runs once the title has been applied and before the chapters' own slot check. The
  // title therefore stays, while the two later checks each find a stale token and log their skip.
  hook->on_rename = [this] { displace(); };
  app_.manage<meetings::TitleChangeHook>(hook);
  server_.reply(kFullReply);
  run();

  EXPECT_EQ(title(), "Launch planning");
  EXPECT_EQ(chapters(), "");
  EXPECT_EQ(action_points(), "");
  const auto lines = llm_logs();
  EXPECT_THAT(lines, ::testing::Contains("Skipping chapter write for m1; displaced before write"));
  EXPECT_THAT(lines,
              ::testing::Contains("Skipping action-point insert for m1 — displaced before write"));
}

// The slot is checked before the call too, so a run that has already lost it costs no request.
TEST_F(MetadataTest, ADisplacedRunMakesNoCall) {
  displace();
  run();
  EXPECT_THAT(server_.requests(), IsEmpty());
  EXPECT_THAT(llm_logs(),
              ElementsAre("Skipping metadata call for m1 — displaced before it started"));
}

TEST_F(MetadataTest, AReplyToARunDisplacedDuringTheCallIsDropped) {
  server_.reply(kFullReply);
  // Held before the run starts, so the answer cannot slip through before displace(). Once
  // released, the reply is complete and valid, and only the check after the call stops it from
  // being written.
  server_.hold();
  // The async policy is needed: a deferred task would not start until get(), and the wait for its
  // request would time out.
  auto done = std::async(std::launch::async, [this] { run(); });
  ASSERT_TRUE(server_.wait_for_request());
  displace();
  server_.release();
  done.get();
  EXPECT_EQ(title(), "New recording");
  EXPECT_EQ(chapters(), "");
  EXPECT_EQ(action_points(), "");
  EXPECT_THAT(llm_logs(),
              ElementsAre("Discarding metadata for m1 — displaced during the metadata call"));
}

TEST_F(MetadataTest, AFailedCallIsLoggedAndWritesNothing) {
  server_.fail_with(500);
  run();
  const auto lines = llm_logs();
  // A failed call gives one line for the whole run, with no separate lines for the title, chapters
  // or action points.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], HasSubstr("Metadata call for m1 did not complete ("));
  EXPECT_THAT(lines[0], HasSubstr(") — skipping enrichment"));
  EXPECT_EQ(title(), "New recording");
}

// The text that arrives is a complete, readable object, yet without the end mark the call counts
// as failed and even the title is not used.
TEST_F(MetadataTest, AnAnswerCutShortIsAFailedCallAndWritesNothing) {
  server_.cut_short(kFullReply);
  run();
  const auto lines = llm_logs();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], HasSubstr("The model's server closed the answer before it finished."));
  EXPECT_EQ(title(), "New recording");
}

TEST_F(MetadataTest, ACancelledCallIsAFailedOne) {
  // The signal is raised before the run, but the record stays in the slot. The run thus passes its
  // displacement check and ends as a cancelled call instead.
  summary().release_task(); // llm_cancel raises the slot's signal
  server_.reply(kFullReply);
  run();
  EXPECT_THAT(
      llm_logs(),
      ElementsAre("Metadata call for m1 did not complete (Cancelled) — skipping enrichment"));
  EXPECT_EQ(title(), "New recording");
}

// fit_chapters_to_duration

std::vector<content::ChapterRecord> chapters_at(std::initializer_list<const char*> times) {
  std::vector<content::ChapterRecord> out;
  for (const char* time : times)
    out.push_back({time, std::string("at ") + time});
  return out;
}

// The not-a-number end is passed over, so the limit is 600 s. Of five chapters, 00:10:01 (601 s)
// is dropped and 00:10:00 stays, as the limit is inclusive; sorting the other four and merging the
// two at 00:05:00 leaves three.
TEST(FitChaptersToDuration, KeepsChaptersUpToTheLastSegmentEndInOrderOncePerSecond) {
  std::vector<transcript::Segment> segments(3);
  segments[0].end_time = 590;
  segments[1].end_time = 600;
  segments[2].end_time = std::numeric_limits<double>::quiet_NaN();
  vorma::testing::LogCapture logs;

  auto kept = fit_chapters_to_duration(
      "m1", segments, chapters_at({"00:10:01", "00:05:00", "00:10:00", "00:00:00", "00:05:00"}));
  EXPECT_EQ(kept, (std::vector<content::ChapterRecord>{{"00:00:00", "at 00:00:00"},
                                                       {"00:05:00", "at 00:05:00"},
                                                       {"00:10:00", "at 00:10:00"}}));
  // The first line lists the chapters as they came in, before any is removed or sorted. The second
  // counts only those past the end, not the merged duplicate.
  EXPECT_TRUE(logs.contains("Chapters parsed for meeting m1 (5): 00:10:01 at 00:10:01 | "
                            "00:05:00 at 00:05:00 | 00:10:00 at 00:10:00 | 00:00:00 at "
                            "00:00:00 | 00:05:00 at 00:05:00"));
  EXPECT_TRUE(logs.contains("Dropped 1 chapter(s) past meeting duration (600s) for m1"));
}

// With no segments the limit is 0 s, so a chapter at 00:00:00 fits and one at 00:00:01 does not.
// The second call loses its only chapter, which gives the line about all of them.
TEST(FitChaptersToDuration, WithoutSegmentsOnlyTheStartSurvives) {
  vorma::testing::LogCapture logs;
  EXPECT_EQ(fit_chapters_to_duration("m1", {}, chapters_at({"00:00:01", "00:00:00"})),
            chapters_at({"00:00:00"}));
  EXPECT_TRUE(fit_chapters_to_duration("m1", {}, chapters_at({"00:00:01"})).empty());
  EXPECT_TRUE(logs.contains("All chapters fell outside meeting duration for m1; dropping"));
}

// regenerate_chapters

class RegenerateTest : public MetadataTest {
protected:
  void SetUp() override {
    MetadataTest::SetUp();
    // The command holds the slot as a chapter run.
    ASSERT_TRUE(finish_run(summary(), token_, app_));
    // The base fixture's claim is finished first; the new token replaces the old one, so
    // regenerate() and displace() work on the chapter run.
    token_ = *claim_summarize_slot(summary(), "m1", true, SummaryTrigger::Manual);
  }
  // Takes neither profile_ nor inputs_: the profile comes from the meeting or the settings, and
  // the transcript from the stored rows.
  Result<bool> regenerate() { return regenerate_chapters(app_, "m1", token_); }
  void set_summary_profile(std::optional<std::string> id) {
    auto changed = state_->settings->update_with([&](const settings::Settings& current) {
      // The current settings are const, so the change is made on a copy; passing no id clears the
      // choice of summary model.
      settings::Settings next = current;
      next.llm.summary_profile_id = id;
      return Result<settings::Settings>(next);
    });
    ASSERT_TRUE(changed);
  }
};

// Unlike the metadata run, a regeneration replaces edited chapters too. Of the two at 00:04:00,
// the stable sort keeps "Risks" ahead of "Risks again", so the first one survives.
TEST_F(RegenerateTest, ReplacesEditedChaptersWithStampedOnesInOrderOncePerSecond) {
  ASSERT_TRUE(content::save_edited_chapters(pool(), "m1", {{"00:01:00", "Mine"}}));
  server_.reply(R"({"chapters": [{"timestamp": "00:04:00", "title": "Risks"},)"
                R"( {"timestamp": "00:00:00", "title": "Intro"},)"
                R"( {"timestamp": "00:04:00", "title": "Risks again"}]})");
  auto done = regenerate();
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_TRUE(*done);
  EXPECT_EQ(chapters(), R"([{"timestamp":"00:00:00","title":"Intro"},)"
                        R"({"timestamp":"00:04:00","title":"Risks"}]|p1|Work)");
  EXPECT_THAT(events(), ElementsAre(R"(db:invalidated {"domains":["chapters"]})"));
  EXPECT_EQ(rows("SELECT reason FROM activity"), "chapters-regenerate");
  const Json sent = Json::parse(server_.requests().at(0).body);
  EXPECT_FALSE(sent.contains("response_format"));
  EXPECT_THAT(sent.at("messages").back().at("content").get<std::string>(),
              HasSubstr("--- Your task ---\n" + metadata_instruction({.chapters = true})));
  EXPECT_THAT(llm_logs(), ::testing::Contains("Regenerated 2 chapter(s) for meeting m1"));
}

// The meeting's profile "gone" matches none in the settings, so the first call falls back to p1.
// With the settings' choice cleared as well, nothing is left to fall back on and the call fails
// with a message for the user.
TEST_F(RegenerateTest, AProfileThatWasDeletedGivesWayToTheSettingsProfile) {
  exec("UPDATE meeting SET summaryProfileId = 'gone' WHERE id = 'm1'");
  server_.reply(R"({"chapters": [{"timestamp": "00:00:00", "title": "Intro"}]})");
  auto done = regenerate();
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_TRUE(*done);

  set_summary_profile(std::nullopt);
  done = regenerate();
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message,
            "No summary model is configured. Pick one in Settings → Summaries.");
}

// An empty list and a list emptied by the clean-up (601 s against a 600 s meeting) give the same
// error, and in both cases the stored chapters are left alone.
TEST_F(RegenerateTest, NoUsableChaptersKeepTheStoredOnes) {
  ASSERT_TRUE(content::save_edited_chapters(pool(), "m1", {{"00:01:00", "Mine"}}));
  const char* replies[] = {
      R"({"chapters": []})",
      R"({"chapters": [{"timestamp": "00:10:01", "title": "After the end"}]})",
  };
  // Both rounds use the same token_: a regeneration that fails does not give up the slot, which
  // stays with the caller.
  for (const char* reply : replies) {
    server_.reply(reply);
    auto done = regenerate();
    ASSERT_FALSE(done) << reply;
    EXPECT_EQ(done.error().message,
              "This meeting didn't yield any chapters. Its transcript may be too short.")
        << reply;
    EXPECT_EQ(chapters(), R"([{"timestamp":"00:01:00","title":"Mine"}]|NULL|NULL)") << reply;
  }
}

TEST_F(RegenerateTest, AFailedCallIsASentenceForTheUser) {
  server_.fail_with(503);
  auto done = regenerate();
  ASSERT_FALSE(done);
  // The user gets a fixed sentence; the HTTP status is not part of it.
  EXPECT_EQ(done.error().message, "Couldn't reach the language model to regenerate chapters.");
}

// The object is complete, but the missing end mark makes it a failed call, so the edited chapters
// are not replaced by an answer that may lack its rest.
TEST_F(RegenerateTest, AnAnswerCutShortKeepsTheStoredChapters) {
  ASSERT_TRUE(content::save_edited_chapters(pool(), "m1", {{"00:01:00", "Mine"}}));
  server_.cut_short(R"({"chapters": [{"timestamp": "00:00:00", "title": "Opening"}]})");
  auto done = regenerate();
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message, "Couldn't reach the language model to regenerate chapters.");
  EXPECT_EQ(chapters(), R"([{"timestamp":"00:01:00","title":"Mine"}]|NULL|NULL)");
}

TEST_F(RegenerateTest, AFailedWriteIsASentenceForTheUser) {
  exec("CREATE TRIGGER no_chapters BEFORE INSERT ON summary "
       "BEGIN SELECT RAISE(ABORT, 'summaries are frozen'); END");
  server_.reply(R"({"chapters": [{"timestamp": "00:00:00", "title": "Intro"}]})");
  auto done = regenerate();
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message, "Couldn't save the regenerated chapters.");
  // The database's reason goes to the log only, while the returned error stays a plain sentence.
  EXPECT_THAT(llm_logs(), ::testing::Contains(HasSubstr("Failed to replace chapters for m1: ")));
}

TEST_F(RegenerateTest, ACancelDuringTheCallEndsQuietly) {
  server_.hold();
  auto done = std::async(std::launch::async, [this] { return regenerate(); });
  ASSERT_TRUE(server_.wait_for_request());
  summary().release_task();
  // The server is still held here, so get() can return only because the cancel itself ends the
  // call. A cancel is a success holding false, not an error.
  auto result = done.get();
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_FALSE(*result);
  EXPECT_THAT(llm_logs(), ::testing::Contains("Chapter regenerate for m1 cancelled"));
  EXPECT_EQ(chapters(), "");
}

TEST_F(RegenerateTest, AnAbortWhileTheInputsWaitEndsQuietly) {
  CancelSource abort;
  // Set before the call, and separate from the slot's own signal: the run ends while gathering its
  // inputs, so no request is made.
  abort.set(true);
  auto done = regenerate_chapters(app_, "m1", token_, abort.watch());
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_FALSE(*done);
  EXPECT_THAT(server_.requests(), IsEmpty());
}

TEST_F(RegenerateTest, ADisplacedRunEndsQuietlyWithoutWriting) {
  server_.reply(R"({"chapters": [{"timestamp": "00:00:00", "title": "Intro"}]})");
  server_.hold();
  auto during = std::async(std::launch::async, [this] { return regenerate(); });
  ASSERT_TRUE(server_.wait_for_request());
  displace();
  server_.release();
  auto result = during.get();
  // Displacement is reported like a cancel, as success with false, so the caller has no error to
  // show for a run that a newer one replaced.
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_FALSE(*result);
  EXPECT_THAT(llm_logs(), ::testing::Contains(
                              "Discarding chapter regenerate for m1 — displaced during the call"));

  result = regenerate(); // the slot now holds the other run: no call at all
  ASSERT_TRUE(result);
  EXPECT_FALSE(*result);
  EXPECT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(chapters(), "");
}

} // namespace
} // namespace vorma::app::llm
