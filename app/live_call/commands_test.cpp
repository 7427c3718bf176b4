#include "app/live_call/commands.h"

#include <mutex>

#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/live_call/service.h"
#include "app/session/session.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "platform/shell/clipboard.h"
#include "platform/shell/opener.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/wake_signal.h"

namespace vorma::app::live_call {
namespace {

using engine::StartOutcome;

// A service whose calls start, recording what it is told.
class TestService final : public LiveCallService {
public:
  // Notes its arguments as text, so a test can check the `later` flag, the milliseconds and the
  // order of calls in one comparison. The links are fixed, whatever the meeting.
  Result<LiveCallLinks> start_call(std::shared_ptr<database::DbPool>, std::string meeting_id,
                                   bool later, std::int64_t start_ms) override {
    std::lock_guard lock(mutex);
    calls.push_back(fmt::format("start {} later={} ms={}", meeting_id, later, start_ms));
    return LiveCallLinks{"https://calls.test/host/1", "https://calls.test/join/1"};
  }
  void recording_started(std::string_view meeting_id) override {
    std::lock_guard lock(mutex);
    calls.push_back(fmt::format("recording_started {}", meeting_id));
  }
  void run_recording(AppHandle&, std::shared_ptr<database::DbPool>, std::string id) override {
    {
      // The lock ends with the inner block, before the signal. A test woken by it finds the entry
      // in place and can take the lock at once.
      std::lock_guard lock(mutex);
      calls.push_back(fmt::format("run_recording {}", id));
    }
    ran.notify();
  }
  void segment_stored(const vorma::engine::CommittedUtterance&, std::string_view) override {}
  void recording_stopped(std::string_view) override {}
  Result<OrderedJson> submit_change(const Json&, const Author&) override { return nullptr; }

  std::vector<std::string> seen() {
    std::lock_guard lock(mutex);
    return calls;
  }
  // Guards `calls`, since the service is called from blocking tasks while the test reads the list
  // through seen().
  std::mutex mutex;
  std::vector<std::string> calls;
  WakeSignal ran;
};

class TestOpener final : public shell::Opener {
public:
  Status reveal_folder(const std::filesystem::path&) override { return {}; }
  Status open_url(const std::string& url) override {
    // Noted before the refusal, so `opened` lists attempts, not successes.
    opened.push_back(url);
    if (refuse) return fail("no browser");
    return {};
  }
  std::vector<std::string> opened;
  bool refuse = false;
};

class TestClipboard final : public shell::Clipboard {
public:
  Status write_text(std::string_view text) override {
    // Here the refusal comes first, so `written` keeps its earlier text when a write fails.
    if (refuse) return fail("clipboard busy");
    written = std::string(text);
    return {};
  }
  std::string written;
  bool refuse = false;
};

class LiveCallCommands : public database::testing::LibraryTest {
protected:
  // A quarter second is exact in binary, so the expected milliseconds, ending in 250, carry no
  // rounding error.
  static constexpr double kNow = 1'700'000'000.25;

  LiveCallCommands() : runtime_(2, 2), app_(shell_, runtime_) {}

  void SetUp() override {
    LibraryTest::SetUp();
    // Tests may still change the state after it is registered, because the application and the
    // fixture hold the same object through a shared pointer.
    state_->db = pool_;
    state_->session = std::make_shared<session::SessionRegistry>();
    settings::Settings settings;
    settings.experimental.live_call = true;
    state_->settings =
        std::make_shared<settings::SettingsStore>(dir_.path() / "settings.json", settings);
    app_.register_state(state_);
    // "soon" lies exactly on the ten-minute limit and "ahead" half a second past it, so together
    // they pin down the comparison. "done" is there to be refused.
    exec(fmt::format("INSERT INTO meeting (id, startedAt, state) VALUES "
                     "('soon', {0} + 600, 'scheduled'), ('ahead', {0} + 600.5, 'scheduled'), "
                     "('done', {0} - 9000, 'ended')",
                     kNow));
  }

  // Kept out of SetUp so that a test can also run with no service registered, where a start is
  // refused.
  void use_test_service() {
    app_.manage<LiveCallService>(service_);
    app_.manage<shell::Opener>(opener_);
    app_.manage<shell::Clipboard>(clipboard_);
  }

  // Passes its own hooks, so neither the system clock nor manual_start is involved. Without
  // arguments the command creates a new meeting.
  CommandResult start(Json args = Json::object()) {
    CommandContext call("live_call_start", std::move(args), "main", app_);
    LiveCallStartHooks hooks{.now = [] { return kNow; },
                             .start_recording =
                                 [this](AppHandle&, const std::string& id) {
                                   started_.push_back(id);
                                   // The session has to change inside the hook: a new meeting's id
                                   // is first known here, and the command asks for the active
                                   // meeting right after the hook returns.
                                   if (live_on_start_) set_active(id);
                                   return outcome_;
                                 }};
    return live_call_start(call, hooks);
  }

  // A success becomes "answered" plus the reply, so a test expecting an error fails and shows what
  // came instead.
  std::string error_of(const CommandResult& answer) {
    return answer ? "answered " + answer->dump() : answer.error().message;
  }
  std::string call_rows() {
    return rows("SELECT count(*) FROM meeting WHERE title = 'vorma call'");
  }
  // "" for no live meeting.
  void set_active(const std::string& id) {
    // Changes the registry under its own lock, which is held until the function returns.
    auto session = state_->session->lock_session();
    if (id.empty())
      session->meeting_id.reset();
    else
      session->meeting_id = id;
  }

  // The order of these three matters: members are built in the order of declaration, and app_ is
  // given both shell_ and runtime_.
  shell::testing::FakeShell shell_;
  Runtime runtime_;
  AppHandle app_;
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
  std::shared_ptr<TestService> service_ = std::make_shared<TestService>();
  std::shared_ptr<TestOpener> opener_ = std::make_shared<TestOpener>();
  std::shared_ptr<TestClipboard> clipboard_ = std::make_shared<TestClipboard>();
  StartOutcome outcome_ = StartOutcome::Started;
  bool live_on_start_ = false; // the session records the call's meeting once asked to
  std::vector<std::string> started_;
};

TEST_F(LiveCallCommands, OffInSettingsCreatesNothing) {
  // Default settings have live calls off, so nothing needs setting here.
  settings::Settings off;
  state_->settings = std::make_shared<settings::SettingsStore>(dir_.path() / "off.json", off);
  EXPECT_EQ(error_of(start()), "vorma calls are off in Settings > Experimental.");
  EXPECT_EQ(call_rows(), "0");
}

// No test service is registered here. The meeting made by the first start is deleted again, while
// "soon", which existed before, keeps its row and state.
TEST_F(LiveCallCommands, NullServiceRefusesAndRemovesTheMeetingItMade) {
  EXPECT_EQ(error_of(start()), "vorma calls aren't in this build.");
  EXPECT_EQ(call_rows(), "0");
  EXPECT_EQ(error_of(start({{"meetingId", "soon"}})), "vorma calls aren't in this build.");
  EXPECT_EQ(rows("SELECT state FROM meeting WHERE id = 'soon'"), "scheduled");
  EXPECT_TRUE(started_.empty());
  // The failure returns before the change is announced, so no event goes out.
  EXPECT_TRUE(shell_.emitted_text().empty());
}

TEST_F(LiveCallCommands, MeetingChecks) {
  EXPECT_EQ(error_of(start({{"meetingId", "missing"}})), "That meeting no longer exists.");
  EXPECT_EQ(error_of(start({{"meetingId", "done"}})), "That meeting has ended.");
  // Renaming the table makes the read itself fail, which must come back as a database error, not
  // as a missing meeting. Only the prefix is compared, as the rest is the database's wording.
  exec("ALTER TABLE meeting RENAME TO meeting_gone");
  EXPECT_TRUE(
      error_of(start({{"meetingId", "soon"}})).starts_with("Failed to read meeting soon: "));
}

TEST_F(LiveCallCommands, MeetingMoreThanTenMinutesAheadIsOnlyScheduled) {
  use_test_service();
  auto ahead = start({{"meetingId", "ahead"}});
  ASSERT_TRUE(ahead) << ahead.error().message;
  // 600.5 seconds is more than 600, so the service gets later=true with 1700000600750, and the
  // recorder isn't asked. "soon" at exactly 600 gets later=false and 1700000600250.
  EXPECT_EQ((*ahead)["status"], "scheduled");
  EXPECT_TRUE(started_.empty());

  auto soon = start({{"meetingId", "soon"}});
  ASSERT_TRUE(soon) << soon.error().message;
  EXPECT_EQ((*soon)["status"], "recording");
  EXPECT_EQ(started_, std::vector<std::string>{"soon"});
  EXPECT_EQ(service_->seen(),
            (std::vector<std::string>{"start ahead later=true ms=1700000600750",
                                      "start soon later=false ms=1700000600250"}));
}

TEST_F(LiveCallCommands, AnsweredCallOpensThePageAndCopiesTheInvite) {
  use_test_service();
  auto answer = start();
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->dump(), R"({"hostUrl":"https://calls.test/host/1","guestUrl":"https://calls.)"
                            R"(test/join/1","copied":true,"status":"recording"})");
  EXPECT_EQ(opener_->opened, std::vector<std::string>{"https://calls.test/host/1"});
  EXPECT_EQ(clipboard_->written, "https://calls.test/join/1");
  EXPECT_EQ(shell_.emitted_text(),
            std::vector<std::string>{R"(db:invalidated {"domains":["upcoming","liveAgenda"]})"});
  // The new meeting keeps its row, started now, to the millisecond.
  EXPECT_EQ(rows("SELECT state, source, startedAt * 1000 FROM meeting WHERE title = 'vorma call'"),
            "scheduled|manual|1700000000250.0");
}

TEST_F(LiveCallCommands, OpenerAndClipboardFailuresOnlyWarn) {
  use_test_service();
  opener_->refuse = true;
  clipboard_->refuse = true;
  // Has to exist before the start, whose warnings it collects.
  vorma::testing::LogCapture logs;
  auto answer = start();
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ((*answer)["copied"], false);
  EXPECT_TRUE(logs.contains("live call: couldn't open the call page: no browser"));
  EXPECT_TRUE(logs.contains("live call: couldn't copy the invite link: clipboard busy"));
}

struct OutcomeCase {
  const char* name;
  StartOutcome outcome;
  const char* active; // the session's meeting before the start; "*": the call's own
  const char* status; // nullptr: the call fails
};

// Runs every row twice, with a new meeting and with "soon", because a failed start must delete the
// first and keep the second.
TEST_F(LiveCallCommands, RecordingOutcomes) {
  use_test_service();
  const OutcomeCase cases[] = {
      {"started", StartOutcome::Started, "", "recording"},
      {"parked behind nothing", StartOutcome::Parked, "", "starting"},
      {"parked, already live", StartOutcome::Parked, "*", "recording"},
      {"already recording this meeting", StartOutcome::NotStarted, "*", "recording"},
      {"recording another meeting", StartOutcome::NotStarted, "other", nullptr},
      {"import blocked", StartOutcome::ImportBlocked, "", nullptr},
      {"begin refused", StartOutcome::BeginRefused, "*", nullptr},
  };
  const std::string refused = "vorma couldn't start recording, so the call didn't start.";
  for (const auto& c : cases) {
    for (const bool own_meeting : {false, true}) {
      SCOPED_TRACE(fmt::format("{} ({})", c.name, own_meeting ? "meetingId" : "new meeting"));
      vorma::testing::LogCapture logs;
      outcome_ = c.outcome;
      const std::string active = c.active;
      // "*" can't be set beforehand, as a new meeting has no id yet. The session is cleared
      // instead, and the hook makes the meeting live. Another value, such as "other", is active
      // from the start.
      live_on_start_ = active == "*";
      set_active(live_on_start_ ? "" : active);

      auto answer = start(own_meeting ? Json{{"meetingId", "soon"}} : Json::object());
      EXPECT_EQ(answer ? (*answer)["status"].get<std::string>() : answer.error().message,
                c.status ? c.status : refused);
      if (!c.status) {
        EXPECT_TRUE(logs.contains(fmt::format("live call: the recording didn't start ({})",
                                              engine::outcome_name(c.outcome))));
      }
      // A meeting the call made stays only when the call started; a given one always.
      EXPECT_EQ(call_rows(), c.status && !own_meeting ? "1" : "0");
      EXPECT_EQ(rows("SELECT count(*) FROM meeting WHERE id = 'soon'"), "1");
      // Clears the meeting of a successful round, so the next count starts from zero.
      exec("DELETE FROM meeting WHERE title = 'vorma call'");
    }
  }
}

TEST_F(LiveCallCommands, AlreadyRecordingTheMeetingTellsTheService) {
  use_test_service();
  // The recorder reports that it started nothing while the session already holds "soon", the one
  // combination in which the command itself informs the service.
  outcome_ = StartOutcome::NotStarted;
  set_active("soon");
  ASSERT_TRUE(start({{"meetingId", "soon"}}));
  // Waits until run_recording signals, five seconds at most, so the list is complete before it is
  // compared.
  ASSERT_TRUE(service_->ran.wait_for(std::chrono::seconds(5)));
  EXPECT_EQ(service_->seen(),
            (std::vector<std::string>{"start soon later=false ms=1700000600250",
                                      "recording_started soon", "run_recording soon"}));
}

class LiveCallAgenda : public LiveCallCommands {
protected:
  CommandResult agenda(const char* id) {
    CommandContext call("live_call_agenda", Json{{"meetingId", id}}, "main", app_);
    return live_call_agenda_command(call);
  }
  // The agenda goes into the statement as SQL, so callers pass NULL or a literal with its own
  // quotes.
  void add_call(const char* id, const char* agenda_sql) {
    exec(fmt::format("INSERT INTO live_call (meetingId, roomId, hostToken, callKey, hostUrl, "
                     "guestUrl, agenda, createdAt) VALUES ('{}', 'r', 't', 'k', 'h', 'g', {}, 0)",
                     id, agenda_sql));
  }
};

// Takes each way through the command: no call gives null, a call without an agenda gives the empty
// one, a readable agenda loses its extra key and gets its title first, and one without suggestions
// is unreadable and so also reads as empty.
TEST_F(LiveCallAgenda, AgendaOfAMeetingsCall) {
  add_call("soon", "NULL");
  add_call("ahead", R"('{"items":[],"suggestions":[],"extra":1,"title":"T"}')");
  add_call("done", R"('{"items":[]}')");
  const std::pair<const char*, const char*> cases[] = {
      {"missing", "null"},
      {"soon", R"({"items":[],"suggestions":[]})"},
      {"ahead", R"({"title":"T","items":[],"suggestions":[]})"},
      {"done", R"({"items":[],"suggestions":[]})"},
  };
  for (const auto& [id, expected] : cases) {
    auto answer = agenda(id);
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(answer->dump(), expected) << id;
  }
  // A failing database is reported as an error, unlike a damaged agenda.
  exec("ALTER TABLE live_call RENAME TO live_call_gone");
  // Finding the text at position 0 means the message begins with it; what follows is left open.
  EXPECT_EQ(error_of(agenda("soon")).rfind("Failed to read the live call for soon: ", 0), 0u);
}

} // namespace
} // namespace vorma::app::live_call
