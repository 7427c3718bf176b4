#include "app/mcp_server/tools/transcript_wait.h"

#include <algorithm>
#include <deque>
#include <future>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "app/commands/testing/command_fixture.h"
#include "app/database/testing/library_fixture.h"
#include "app/mcp_server/tools/tool_entries.h"
#include "app/session/session.h"

namespace vorma::app::mcp_server {
namespace {

using namespace std::chrono_literals;
using Clock = TranscriptWaitHooks::Clock;

// Timers and the blocking pool by hand: nothing runs until the test moves
// the clock or settles the queue.
class ManualScheduler {
public:
  Clock::time_point now() const { return now_; }

  void after(std::chrono::milliseconds delay, std::function<void()> task) {
    timers_.push_back({now_ + delay, next_++, std::move(task)});
  }
  void blocking(std::function<void()> task) { blocking_.push_back(std::move(task)); }

  // Runs the blocking tasks and the timers that are due, until none is left.
  void settle() {
    for (;;) {
      if (!blocking_.empty()) {
        auto task = std::move(blocking_.front());
        blocking_.pop_front();
        task();
        continue;
      }
      auto due = earliest();
      if (due == timers_.end() || due->at > now_) return;
      auto task = std::move(due->task);
      timers_.erase(due);
      task();
    }
  }

  // Moves the clock on, firing timers at their own times.
  void advance(std::chrono::milliseconds by) {
    const auto target = now_ + by;
    settle();
    for (auto due = earliest(); due != timers_.end() && due->at <= target; due = earliest()) {
      now_ = std::max(now_, due->at);
      settle();
    }
    now_ = target;
    settle();
  }

private:
  struct Timer {
    Clock::time_point at;
    std::uint64_t order;
    std::function<void()> task;
  };
  std::vector<Timer>::iterator earliest() {
    return std::min_element(timers_.begin(), timers_.end(), [](const Timer& a, const Timer& b) {
      return a.at != b.at ? a.at < b.at : a.order < b.order;
    });
  }

  Clock::time_point now_{};
  std::uint64_t next_ = 0;
  std::vector<Timer> timers_;
  std::deque<std::function<void()>> blocking_;
};

constexpr double kSince = 1795046400; // 2026-11-19T00:00:00Z

class TranscriptWaitTest : public database::testing::LibraryTest {
protected:
  void SetUp() override {
    LibraryTest::SetUp();
    exec("INSERT INTO meeting (id, startedAt, state) VALUES ('live', 1, 'recording');"
         "INSERT INTO meeting (id, startedAt, state, agentWorkspaceId) VALUES "
         "('hidden', 1, 'recording', 'none')");
    save_line("old", kSince - 5);
  }

  void save_line(std::string_view id, double created, std::string_view source = "microphone",
                 std::string_view meeting = "live") {
    exec(fmt::format("INSERT INTO segment (id, meetingId, source, text, startTime, endTime, "
                     "createdAt) VALUES ('{}', '{}', '{}', 'words', 1, 2, {})",
                     id, meeting, source, created));
  }

  // The line stored, as the live dispatch does it.
  void commit_line(std::string_view id, double created, std::string_view source = "microphone") {
    save_line(id, created, source);
    preview_->committed_lines.fetch_add(1);
    preview_->signal_changed();
  }

  void set_preview(std::vector<engine::LivePreviewLine> lines) {
    *preview_->lock() = std::move(lines);
    preview_->signal_changed();
  }

  static engine::LivePreviewLine spoken(std::string id, std::string source, double seconds) {
    return {std::move(id), std::move(source), "words", std::nullopt, 100, 100 + seconds, false};
  }

  TranscriptWaitRequest request(std::chrono::milliseconds limit = 20000ms,
                                std::optional<std::string> source = std::nullopt,
                                McpSurface surface = McpSurface::Owner,
                                std::string meeting = "live") {
    return {std::move(meeting), std::move(source), kSince, surface, limit};
  }

  void start(const TranscriptWaitRequest& wait) {
    TranscriptWaitHooks hooks;
    hooks.preview = preview_;
    hooks.recording_meeting = [this] { return recording_; };
    hooks.has_new_lines = [this, wait] {
      ++checks_;
      return transcript_wait_check(pool(), wait);
    };
    hooks.run_blocking = [this](std::function<void()> task) { time_.blocking(std::move(task)); };
    hooks.run_after = [this](std::chrono::milliseconds delay, std::function<void()> task) {
      time_.after(delay, std::move(task));
    };
    hooks.now = [this] { return time_.now(); };
    hooks.caller_gone = caller_gone_.get_token();
    started_ = time_.now();
    start_transcript_wait(wait, std::move(hooks), [this] {
      ++done_;
      ended_ = time_.now();
    });
  }

  std::chrono::milliseconds waited() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(ended_ - started_);
  }

  std::shared_ptr<engine::LivePreview> preview_ = std::make_shared<engine::LivePreview>();
  std::optional<std::string> recording_ = "live";
  std::stop_source caller_gone_;
  ManualScheduler time_;
  int checks_ = 0;
  int done_ = 0;
  Clock::time_point started_, ended_;
};

TEST_F(TranscriptWaitTest, ALineSavedDuringTheWaitEndsIt) {
  start(request());
  time_.advance(1000ms);
  EXPECT_EQ(done_, 0);
  EXPECT_EQ(checks_, 1); // the first pass looks once, then only after a stored line

  set_preview({spoken("p1", "microphone", 2)}); // a change without a stored line
  time_.advance(1000ms);
  EXPECT_EQ(checks_, 1);
  EXPECT_EQ(done_, 0);

  commit_line("new", kSince + 1);
  time_.advance(kTranscriptWaitPoll);
  EXPECT_EQ(done_, 1);
  EXPECT_EQ(checks_, 2);
  EXPECT_LT(waited(), 20000ms);
  time_.advance(30000ms);
  EXPECT_EQ(done_, 1); // exactly once
}

TEST_F(TranscriptWaitTest, ACallerThatGoesEndsItAtTheNextLook) {
  start(request());
  time_.advance(1000ms);
  EXPECT_EQ(done_, 0);
  caller_gone_.request_stop();
  time_.advance(kTranscriptWaitPoll);
  EXPECT_EQ(done_, 1);
  EXPECT_EQ(waited(), 1000ms + kTranscriptWaitPoll);
  EXPECT_EQ(checks_, 1); // nothing more was asked of the library

  // Gone before the wait began: it ends at its first look.
  start(request());
  time_.settle();
  EXPECT_EQ(done_, 2);
  EXPECT_EQ(checks_, 1);
}

TEST_F(TranscriptWaitTest, WithNothingSavedItEndsAtTheLimit) {
  start(request(1500ms));
  time_.advance(1499ms);
  EXPECT_EQ(done_, 0);
  time_.advance(1ms);
  EXPECT_EQ(done_, 1);
  EXPECT_EQ(waited(), 1500ms);
}

TEST_F(TranscriptWaitTest, APreviewThatKeepsChangingStillEndsAtTheLimit) {
  start(request(1000ms));
  for (int tick = 0; tick < 30 && done_ == 0; ++tick) {
    set_preview({spoken("p", "microphone", 1)}); // a change every poll, no growth
    time_.advance(kTranscriptWaitPoll);
  }
  EXPECT_EQ(done_, 1);
  EXPECT_EQ(waited(), 1000ms);
}

TEST_F(TranscriptWaitTest, ALineAlreadyNewerThanSinceEndsItAtOnce) {
  save_line("newer", kSince + 3);
  start(request());
  time_.settle();
  EXPECT_EQ(done_, 1);
  EXPECT_EQ(waited(), 0ms);
}

TEST_F(TranscriptWaitTest, OnlyLinesOfTheAskedSourceCount) {
  start(request(20000ms, "system"));
  commit_line("mic", kSince + 1, "microphone");
  time_.advance(1000ms);
  EXPECT_EQ(done_, 0);
  commit_line("sys", kSince + 2, "system");
  time_.advance(1000ms);
  EXPECT_EQ(done_, 1);
}

TEST_F(TranscriptWaitTest, TenSecondsOfNewSpeechEndIt) {
  set_preview({spoken("long", "microphone", 30), spoken("other", "system", 1)});
  start(request(20000ms, "microphone"));
  time_.advance(500ms);
  set_preview({spoken("long", "microphone", 34)}); // 4 s more; 30 s were there already
  time_.advance(500ms);
  EXPECT_EQ(done_, 0);
  set_preview({spoken("long", "microphone", 34), spoken("sys", "system", 20)}); // other source
  time_.advance(500ms);
  EXPECT_EQ(done_, 0);
  set_preview({spoken("long", "microphone", 34), spoken("sys", "system", 20),
               spoken("fresh", "microphone", 6)}); // 4 + 6
  time_.advance(500ms);
  EXPECT_EQ(done_, 1);
  EXPECT_EQ(checks_, 1);
}

TEST_F(TranscriptWaitTest, TheRecordingEndingEndsItAtTheNextChange) {
  start(request());
  time_.advance(1000ms);
  recording_ = std::nullopt;
  time_.advance(1000ms);
  EXPECT_EQ(done_, 0); // nothing told the wait yet
  clear_live_preview(*preview_);
  time_.advance(kTranscriptWaitPoll);
  EXPECT_EQ(done_, 1);
}

TEST_F(TranscriptWaitTest, AnotherMeetingOrAGonePreviewEndsItAtOnce) {
  start(request(20000ms, std::nullopt, McpSurface::Owner, "elsewhere"));
  time_.settle();
  EXPECT_EQ(done_, 1);
  EXPECT_EQ(checks_, 0);

  start(request());
  time_.advance(1000ms);
  preview_.reset();
  time_.advance(kTranscriptWaitPoll);
  EXPECT_EQ(done_, 2);
}

TEST_F(TranscriptWaitTest, AMeetingHiddenFromTheLibraryEndsItAtItsFirstCheck) {
  recording_ = "hidden";
  start(request(20000ms, std::nullopt, McpSurface::Library, "hidden"));
  time_.settle();
  EXPECT_EQ(done_, 1);
  EXPECT_EQ(checks_, 1);

  // The same meeting for the owner: nothing new, so it waits.
  start(request(20000ms, std::nullopt, McpSurface::Owner, "hidden"));
  time_.advance(1000ms);
  EXPECT_EQ(done_, 1);
}

TEST(TranscriptWaitRequests, OnlyAWholePositiveWaitWithAWatermarkAsksToWait) {
  const auto args = [](const char* extra) {
    return Json::parse(fmt::format(R"({{"meeting_id":"m","since":"2026-11-19"{}}})", extra));
  };
  struct Case {
    Json args;
    int index;
    std::optional<std::chrono::milliseconds> limit;
  };
  for (const Case& c :
       {Case{args(R"(,"wait_ms":1500)"), 3, 1500ms}, Case{args(R"(,"wait_ms":60000)"), 3, 20000ms},
        Case{args(R"(,"wait_ms":0)"), 3, std::nullopt},
        Case{args(R"(,"wait_ms":-5)"), 3, std::nullopt},
        Case{args(R"(,"wait_ms":2.5)"), 3, std::nullopt},
        Case{args(R"(,"wait_ms":1500.0)"), 3, 1500ms},
        Case{args(R"(,"wait_ms":-0.0)"), 3, std::nullopt},
        Case{args(R"(,"wait_ms":"100")"), 3, std::nullopt}, Case{args(""), 3, std::nullopt},
        Case{args(R"(,"wait_ms":100)"), 2, std::nullopt},
        Case{Json::parse(R"(["m","2026-11-19",null,null,null,100])"), 3, std::nullopt},
        Case{Json::parse(R"({"meeting_id":"m","since":" 2026-11-19","wait_ms":9})"), 3,
             std::nullopt},
        Case{Json::parse(R"({"meeting_id":"m","wait_ms":9})"), 3, std::nullopt},
        Case{Json::parse(R"({"meeting_id":1,"since":"2026-11-19","wait_ms":9})"), 3, std::nullopt},
        // The tool refuses an unknown source at once, without waiting first.
        Case{args(R"(,"wait_ms":9,"source":"mic")"), 3, std::nullopt}}) {
    auto request = transcript_wait_request(c.args, c.index, McpSurface::Remote);
    ASSERT_EQ(request.has_value(), c.limit.has_value()) << c.args.dump();
    if (!request) continue;
    EXPECT_EQ(request->limit, *c.limit);
    EXPECT_EQ(request->meeting_id, "m");
    EXPECT_EQ(request->since, kSince);
    EXPECT_EQ(request->surface, McpSurface::Remote);
  }
  auto with_source =
      transcript_wait_request(args(R"(,"wait_ms":5,"source":"system")"), 3, McpSurface::Owner);
  ASSERT_TRUE(with_source);
  EXPECT_EQ(with_source->source, "system");
  EXPECT_FALSE(
      transcript_wait_request(args(R"(,"wait_ms":5,"source":7)"), 3, McpSurface::Owner)->source);
}

// The entry on the application's own runtime.
class TranscriptWaitEntry : public commands::testing::LibraryCommandTest {
protected:
  void SetUp() override {
    LibraryCommandTest::SetUp();
    state_->session = std::make_shared<session::SessionRegistry>();
    exec("INSERT INTO meeting (id, startedAt, state) VALUES ('live', 1, 'recording')");
  }

  std::future<void> wait(Json args) {
    auto finished = std::make_shared<std::promise<void>>();
    auto future = finished->get_future();
    wait_for_transcript(app_, args, 3, McpSurface::Owner, {},
                        [finished] { finished->set_value(); });
    return future;
  }
};

TEST_F(TranscriptWaitEntry, PassesCallsThatNeedNoWaitOnAtOnce) {
  // Nothing records: no wait, even with `wait_ms`.
  auto future = wait({{"meeting_id", "live"}, {"since", "2026-11-19"}, {"wait_ms", 20000}});
  EXPECT_EQ(future.wait_for(10s), std::future_status::ready);
}

TEST_F(TranscriptWaitEntry, ReturnsOnceALineIsSaved) {
  state_->session->lock_session()->meeting_id = "live";
  auto future = wait({{"meeting_id", "live"}, {"since", "2026-11-19"}, {"wait_ms", 20000}});
  exec(fmt::format("INSERT INTO segment (id, meetingId, source, text, startTime, endTime, "
                   "createdAt) VALUES ('s', 'live', 'microphone', 'hi', 1, 2, {})",
                   kSince + 1));
  state_->live_preview->committed_lines.fetch_add(1);
  state_->live_preview->signal_changed();
  // Well inside the 20 s the call asked to wait.
  EXPECT_EQ(future.wait_for(10s), std::future_status::ready);
}

} // namespace
} // namespace vorma::app::mcp_server
