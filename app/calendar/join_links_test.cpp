/*
 * Tests the join link operations and their two commands against a database, a fake opener, a
 * recording clipboard and an engine whose starts can be read back. The fixture registers the
 * opener but no clipboard, so a test that copies adds its own. Most tests store a meeting row, run
 * a command body directly and compare its answer with what reached the clipboard, the opener or
 * the engine. Address checking and the state before start-up are tested without the fixture.
 */
#include "app/calendar/join_links.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/engine/persistence/testing/start_rig.h"
#include "platform/shell/clipboard.h"
#include "platform/shell/testing/fake_opener.h"

namespace vorma::app::calendar {
namespace {

// The id that `scheduled_with` stores and `run` passes by default, so a row and a command meet
// without naming it.
constexpr std::string_view kMeeting = "9a1d2a10-1b2c-4d5e-8f90-a1b2c3d4e5f6";
constexpr std::string_view kNotWeb = "Failed to open join URL: not an http or https address";

// Keeps each text it is given. The test holds on to the shared pointer after registering it, to
// read `written` or to set `failure` between calls.
class RecordingClipboard final : public shell::Clipboard {
public:
  Status write_text(std::string_view text) override {
    std::lock_guard lock(mutex);
    // Checked before recording, so a failed write leaves `written` as it was.
    if (failure) return fail(*failure);
    written.emplace_back(text);
    return {};
  }
  std::mutex mutex;
  std::vector<std::string> written;
  std::optional<std::string> failure;
};

// Join links over a library and a recording start the test can watch.
class JoinLinks : public engine::testing::StartRig {
protected:
  // The base set-up runs first, and the opener is then registered under its interface type, which
  // is how `open_join_link` looks it up.
  void SetUp() override {
    StartRig::SetUp();
    app.manage<shell::Opener>(opener);
  }
  // No link is stored as SQL NULL, not as an empty text. The link is pasted between single quotes,
  // so it must not contain one itself.
  void scheduled_with(std::optional<std::string> url) {
    exec(fmt::format("INSERT INTO meeting (id, title, startedAt, state, source, meetingUrl) "
                     "VALUES ('{}', 't', 10, 'scheduled', 'calendar', {})",
                     kMeeting, url ? "'" + *url + "'" : std::string("NULL")));
  }
  // Calls the command's function directly with a context built here; `name` goes into that context
  // and does not select what runs.
  CommandResult run(const char* name, CommandResult (*body)(CommandContext&),
                    std::string_view meeting_id = kMeeting) {
    CommandContext context(name, Json{{"meetingId", std::string(meeting_id)}}, "main", app);
    return body(context);
  }
  CommandResult join_and_record() {
    return run("calendar_join_and_record", calendar_join_and_record_command);
  }
  // A start without a session id is listed as "none", so it still shows up in a comparison instead
  // of vanishing.
  std::vector<std::string> started() {
    std::vector<std::string> ids;
    for (const auto& start : engine->started())
      ids.push_back(start.session_id.value_or("none"));
    return ids;
  }

  // Shared with `app`, so the test can read the calls and inject a failure after registration.
  std::shared_ptr<shell::testing::FakeOpener> opener =
      std::make_shared<shell::testing::FakeOpener>();
};

TEST(JoinLinkAddress, OnlyAbsoluteWebAddressesPass) {
  struct Case {
    const char* url;
    bool web;
  };
  // The upper-case address passes although `is_web_address` compares with lower-case names, so the
  // parser has to return the scheme in lower case. A port without a host counts as no host.
  // Spaces, leading or inside, are refused and not trimmed.
  const Case cases[] = {
      {"https://us02web.zoom.us/j/123?pwd=x", true},
      {"http://meet.example.org/room", true},
      {"HTTPS://MEET.GOOGLE.COM/abc", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"zoommtg://zoom.us/join?confno=1", false},
      {"ftp://files.example.com/x", false},
      {"meet.google.com/abc-defg-hij", false},
      {"https://", false},
      {"https://:443/x", false},
      {" https://zoom.us/j/1", false},
      {"https://zoom.us/j/1 --flag", false},
      {"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_web_address(c.url), c.web) << c.url;
}

TEST_F(JoinLinks, CopyPutsExactlyTheStoredLinkOnTheClipboard) {
  auto clipboard = std::make_shared<RecordingClipboard>();
  app.manage<shell::Clipboard>(clipboard);
  // The link has a leading space and one inside, and the meeting is a manual one that has ended:
  // copying neither trims nor checks the address, and does not depend on state or source. Opening
  // this same link would be refused.
  exec(fmt::format("INSERT INTO meeting (id, title, startedAt, state, source, meetingUrl) "
                   "VALUES ('{}', 't', 10, 'ended', 'manual', ' https://zoom.us/j/1?pwd=a b')",
                   kMeeting));
  auto answer = run("calendar_copy_join_link", calendar_copy_join_link_command);
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_TRUE(answer->is_null());
  EXPECT_EQ(clipboard->written, (std::vector<std::string>{" https://zoom.us/j/1?pwd=a b"}));

  // The clipboard's own text comes back without a prefix, unlike an opener failure.
  clipboard->failure = "selection owner lost";
  auto failed = run("calendar_copy_join_link", calendar_copy_join_link_command);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "selection owner lost");
}

TEST_F(JoinLinks, CopyWithoutAClipboardFails) {
  // With a link stored, the lookup succeeds and the missing clipboard is the one thing left to
  // fail.
  scheduled_with("https://zoom.us/j/1");
  auto answer = run("calendar_copy_join_link", calendar_copy_join_link_command);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, "The clipboard is not available: this session has no display.");
}

TEST_F(JoinLinks, AMissingMeetingOrLinkIsNoJoinUrl) {
  auto missing = load_join_url(app, "no-such-meeting");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "Meeting has no join URL");

  // A row whose link is NULL gives the same error as no row at all.
  scheduled_with(std::nullopt);
  auto bare = load_join_url(app, kMeeting);
  ASSERT_FALSE(bare);
  EXPECT_EQ(bare.error().message, "Meeting has no join URL");
}

// Uses a bare `AppHandle` without the fixture, so no state is registered. Copy and open fail in
// `load_join_url`, before they look for a clipboard or an opener.
TEST(JoinLinksBeforeStartUp, EveryOperationAnswersStateUnavailable) {
  shell::testing::FakeShell shell;
  Runtime runtime{1, 1};
  AppHandle app{shell, runtime};
  EXPECT_EQ(load_join_url(app, kMeeting).error().message, "App state unavailable");
  EXPECT_EQ(copy_join_link(app, kMeeting).error().message, "App state unavailable");
  EXPECT_EQ(open_join_link(app, kMeeting).error().message, "App state unavailable");
}

TEST_F(JoinLinks, OpenHandsOverWebAddressesOnly) {
  scheduled_with("https://zoom.us/j/1");
  ASSERT_TRUE(open_join_link(app, kMeeting));
  EXPECT_EQ(opener->calls(), (std::vector<std::string>{"open_url https://zoom.us/j/1"}));

  exec("UPDATE meeting SET meetingUrl = 'file:///etc/passwd'");
  auto refused = open_join_link(app, kMeeting);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, kNotWeb);
  // Still the one call from the first open: the refusal comes before the opener is used.
  EXPECT_EQ(opener->calls().size(), 1u);

  exec("UPDATE meeting SET meetingUrl = 'https://zoom.us/j/2'");
  opener->fail_with("No application is registered");
  auto failed = open_join_link(app, kMeeting);
  ASSERT_FALSE(failed);
  // The opener's text follows the prefix that `open_join_link` adds.
  EXPECT_EQ(failed.error().message, "Failed to open join URL: No application is registered");
}

TEST_F(JoinLinks, JoinAndRecordStartsTheMeetingsRecordingThenOpensItsCall) {
  scheduled_with("https://meet.jit.si/Room");
  auto answer = join_and_record();
  ASSERT_TRUE(answer) << answer.error().message;
  // Shows that the meeting's own id reaches the engine as the session id.
  EXPECT_EQ(started(), (std::vector<std::string>{std::string(kMeeting)}));
  EXPECT_EQ(opener->calls(), (std::vector<std::string>{"open_url https://meet.jit.si/Room"}));
}

TEST_F(JoinLinks, JoinAndRecordWithoutALinkStillStartsTheRecording) {
  scheduled_with(std::nullopt);
  auto answer = join_and_record();
  // The answer reports the failed open. The recording was asked for earlier, so the missing link
  // cannot prevent it.
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, "Meeting has no join URL");
  EXPECT_EQ(started(), (std::vector<std::string>{std::string(kMeeting)}));
}

TEST_F(JoinLinks, JoinAndRecordRefusesAFileLinkButKeepsTheRecording) {
  scheduled_with("file:///etc/passwd");
  auto answer = join_and_record();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, kNotWeb);
  // The address check belongs to opening, so it has no say in the recording, which is already
  // started.
  EXPECT_EQ(started(), (std::vector<std::string>{std::string(kMeeting)}));
  EXPECT_TRUE(opener->calls().empty());
}

TEST_F(JoinLinks, JoinAndRecordOpensTheCallWhileAnotherRecordingRuns) {
  {
    // The inner scope releases the session lock before the command runs; the busy mark stays
    // behind and stands for the other recording.
    auto session = state->session->lock_session();
    session->busy = 1;
  }
  scheduled_with("https://zoom.us/j/7");
  ASSERT_TRUE(join_and_record());
  // No start reaches the engine, yet the command succeeds, because it discards the outcome of the
  // start and answers for the open alone.
  EXPECT_TRUE(engine->started().empty());
  EXPECT_EQ(opener->calls(), (std::vector<std::string>{"open_url https://zoom.us/j/7"}));
}

} // namespace
} // namespace vorma::app::calendar
