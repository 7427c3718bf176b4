/*
 * Checks the path of the boot payload from the reads, through the slot that holds the outcome, to
 * the text the command answers. `fill_boot_payload` runs the reads in a fixed order and finishes
 * the slot, and the command side takes the outcome once, waiting for it if need be. Fake sources
 * record the reads made and can stop at a chosen one. The threaded tests wait on the slot's flag
 * and its waiter count instead of sleeping, so they do not depend on timing.
 */
#include "app/boot/payload.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "app/commands/command_context.h"
#include "app/frame/runtime.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::boot {
namespace {

using namespace std::chrono_literals;

OrderedJson meeting(const std::string& id) {
  return OrderedJson{{"id", id}, {"title", "Meeting " + id}, {"state", "ended"}};
}

// Library rows stay typed until they are written, unlike the JSON rows of the other lists, so they
// need a helper of their own.
meetings::Meeting library_meeting(const std::string& id) {
  meetings::Meeting m;
  m.id = id;
  m.title = "Meeting " + id;
  m.state = "ended";
  return m;
}

// The command's answer as the page reads it.
Json answered(BootPayloadSlot& slot, std::chrono::milliseconds wait) {
  return Json::parse(answer_boot_payload(slot, wait).text);
}

// A small library; any read can be made to fail or throw, and the reads made are recorded.
class LibrarySources final : public BootPayloadSources {
public:
  // Both names are compared with the ones the overrides pass to `step`; left empty, they match
  // none of them and the reads succeed.
  std::string fail_read;  // the read that fails
  std::string throw_read; // the read that throws
  std::vector<std::string> reads;
  // The ids of the last tag read that succeeded; a stopped read leaves them as they were.
  std::vector<std::string> tag_ids;

  Result<std::vector<LibraryMeeting>> fetch_library_meetings() override {
    if (auto stop = step("meetings")) return *stop;
    // One row has a figure and the other has none, so both the number and the null form of
    // `unassignedMinutes` get written.
    return std::vector<LibraryMeeting>{{library_meeting("m1"), 42},
                                       {library_meeting("m2"), std::nullopt}};
  }
  Result<std::vector<OrderedJson>>
  upcoming_window_range(const settings::CalendarSettings&) override {
    if (auto stop = step("upcoming")) return *stop;
    // "m2" is in the library list as well, which gives the tag read a repeated id.
    return std::vector<OrderedJson>{meeting("u1"), meeting("m2")};
  }
  Result<std::vector<OrderedJson>> fetch_by_content_kind(std::string_view kind) override {
    if (auto stop = step("imports")) return *stop;
    // The fake returns the same import whatever it is asked for, so the kind the reader passes has
    // to be checked here.
    EXPECT_EQ(kind, "import");
    return std::vector<OrderedJson>{meeting("i1")};
  }
  Result<std::vector<OrderedJson>> fetch_meeting_speaker_roster() override {
    if (auto stop = step("roster")) return *stop;
    return std::vector<OrderedJson>{{{"meetingId", "m1"},
                                     {"speakerId", "s1"},
                                     {"speakerLabel", "Ana"},
                                     {"speakerColor", "#aa0000"}}};
  }
  Result<TagsByMeeting> list_tags_for_meetings(const std::vector<std::string>& ids) override {
    if (auto stop = step("tags")) return *stop;
    tag_ids = ids;
    TagsByMeeting tags;
    for (const auto& id : ids)
      tags[id] = {OrderedJson{{"id", "t-" + id}, {"name", "x"}}};
    return tags;
  }
  std::uint64_t calendar_connection_count() override {
    (void)step("calendar");
    // This read returns a plain number and has no way to report an error, so only `throw_read` can
    // stop it.
    return 2;
  }

private:
  // An `unexpected` converts to a `Result` of whatever value type, so one helper serves overrides
  // with different returns. The name is recorded before the read can stop, so a failing read is
  // itself listed in `reads`.
  std::optional<std::unexpected<Error>> step(const std::string& name) {
    reads.push_back(name);
    if (throw_read == name) throw std::runtime_error("reader crashed");
    if (fail_read == name) return fail("Failed to query " + name + ": disk I/O error");
    return std::nullopt;
  }
};

Json filled_answer(BootPayloadSources& sources) {
  BootPayloadSlot slot;
  fill_boot_payload(slot, sources, settings::CalendarSettings{});
  return answered(slot, 0ms);
}

// An empty library is still a full payload: each key is written with an empty list, an empty
// object or 0, and the answer is not null.
TEST(BootPayload, EmptyLibrary) {
  EmptyLibrarySources sources;
  BootPayloadSlot slot;
  fill_boot_payload(slot, sources, settings::CalendarSettings{});
  auto payload = slot.take(0ms);
  ASSERT_TRUE(payload);
  EXPECT_EQ(boot_payload_text(*payload).text,
            R"({"meetings":[],"upcoming":[],"imports":[],"roster":[],)"
            R"("tagsByMeetingId":{},"calendarConnections":0})");
}

TEST(BootPayload, WritesKeysInOrderAndFlattensLibraryRows) {
  LibrarySources sources;
  BootPayloadSlot slot;
  fill_boot_payload(slot, sources, settings::CalendarSettings{});
  auto payload = slot.take(0ms);
  ASSERT_TRUE(payload);
  const std::string text = boot_payload_text(*payload).text;
  // `OrderedJson` keeps the keys in the order of the text, which the comparison of `keys` below
  // depends on.
  const OrderedJson json = OrderedJson::parse(text);
  std::vector<std::string> keys;
  for (const auto& item : json.items())
    keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"meetings", "upcoming", "imports", "roster",
                                            "tagsByMeetingId", "calendarConnections"}));
  // The library rows are written as text: the same bytes as the value the
  // codec would write for them, the meeting's keys and then its figure.
  OrderedJson first = LibraryMeeting{library_meeting("m1"), 42};
  OrderedJson second = LibraryMeeting{library_meeting("m2"), std::nullopt};
  EXPECT_TRUE(text.starts_with("{\"meetings\":[" + first.dump() + "," + second.dump() + "],"))
      << text;
  EXPECT_TRUE(json["meetings"][1]["unassignedMinutes"].is_null());
  EXPECT_EQ(json["calendarConnections"], 2);
  EXPECT_EQ(json["roster"][0]["speakerLabel"], "Ana");
}

TEST(BootPayload, TagsAreAskedForEveryListedIdOnceEach) {
  LibrarySources sources;
  const Json answer = filled_answer(sources);
  // Library, then upcoming, then imports; m2 is in two lists and is asked twice.
  EXPECT_EQ(sources.tag_ids, (std::vector<std::string>{"m1", "m2", "u1", "m2", "i1"}));
  ASSERT_TRUE(answer["tagsByMeetingId"].is_object());
  // Five ids were asked for and four of them differ. The repeated "m2" ends as one entry with one
  // tag, not two.
  EXPECT_EQ(answer["tagsByMeetingId"].size(), 4u);
  EXPECT_EQ(answer["tagsByMeetingId"]["m2"].size(), 1u);
}

TEST(BootPayload, AnyFailureAnswersNullAndSkipsTheRemainingReads) {
  // `log` need only be contained in a captured line, so some cases give just its beginning.
  // `reads_made` ends with the read that stopped the run, which shows that nothing after it was
  // tried.
  struct Case {
    std::string read;
    bool throws;
    std::string log;
    std::vector<std::string> reads_made;
  };
  const std::vector<Case> cases = {
      {"meetings",
       false,
       "Boot payload read failed: Failed to query meetings: disk I/O error",
       {"meetings"}},
      {"upcoming",
       false,
       "Boot payload read failed: Failed to query upcoming",
       {"meetings", "upcoming"}},
      {"imports", false, "Boot payload read failed:", {"meetings", "upcoming", "imports"}},
      {"roster", false, "Boot payload read failed:", {"meetings", "upcoming", "imports", "roster"}},
      // The last read fails: the lists already read are not answered either.
      {"tags",
       false,
       "Boot payload read failed: Failed to query tags",
       {"meetings", "upcoming", "imports", "roster", "tags"}},
      {"imports",
       true,
       "Boot payload task failed: reader crashed",
       {"meetings", "upcoming", "imports"}},
      {"calendar",
       true,
       "Boot payload task failed: reader crashed",
       {"meetings", "upcoming", "imports", "roster", "tags", "calendar"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.read + (c.throws ? " throws" : " fails"));
    vorma::testing::LogCapture logs;
    // Sources are built anew for each case, so recorded reads and the chosen failure do not carry
    // over to the next.
    LibrarySources sources;
    (c.throws ? sources.throw_read : sources.fail_read) = c.read;
    // A returned error and an exception are logged differently, "read failed" against "task
    // failed", but the page gets null for both. The exception must not leave `fill_boot_payload`,
    // or this line would not be reached normally.
    EXPECT_TRUE(filled_answer(sources).is_null());
    EXPECT_EQ(sources.reads, c.reads_made);
    EXPECT_TRUE(logs.contains(c.log));
  }
}

TEST(BootPayload, AnswersOnceOnly) {
  EmptyLibrarySources sources;
  BootPayloadSlot slot;
  fill_boot_payload(slot, sources, settings::CalendarSettings{});
  EXPECT_TRUE(answered(slot, 0ms).is_object());
  EXPECT_TRUE(answered(slot, 0ms).is_null());

  BootPayloadSlot failed;
  // An outcome of `nullopt` is how a failed read is handed to the slot; it counts as finished,
  // just with nothing to give.
  failed.finish(std::nullopt);
  EXPECT_TRUE(answered(failed, 0ms).is_null());
  // A failed slot is taken too: a later outcome does not revive it.
  failed.finish(BootPayload{});
  EXPECT_TRUE(answered(failed, 0ms).is_null());
}

TEST(BootPayload, ACallBeforeTheReaderFinishesWaitsForIt) {
  BootPayloadSlot slot;
  Json answer;
  std::thread command([&] { answer = answered(slot, 60s); });
  // Filling starts only once the command thread is seen waiting. Otherwise the payload might be
  // ready before the call, and the test would pass without any wait taking place.
  while (slot.ready().waiting() == 0)
    std::this_thread::yield();
  EmptyLibrarySources sources;
  fill_boot_payload(slot, sources, settings::CalendarSettings{});
  // `answer` is written by the other thread and may be read only after the join. The 60 s wait is
  // an upper limit; the call returns as soon as the slot is finished.
  command.join();
  EXPECT_TRUE(answer.is_object());
  EXPECT_EQ(slot.ready().waiting(), 0u);
}

TEST(BootPayload, ACallThatTimesOutTakesTheSlotAndTheLatePayloadIsDropped) {
  BootPayloadSlot slot;
  EXPECT_TRUE(answered(slot, 1ms).is_null());
  EmptyLibrarySources sources;
  fill_boot_payload(slot, sources, settings::CalendarSettings{});
  // The flag shows that the late reader did finish the slot, so the null below means its payload
  // was dropped and not that it is still to come.
  EXPECT_TRUE(slot.ready().get());
  EXPECT_TRUE(answered(slot, 0ms).is_null());
}

TEST(BootPayload, TheFirstWriterWins) {
  BootPayloadSlot slot;
  slot.finish(std::nullopt);
  // Were this second outcome accepted, the answer would be an object instead of null.
  slot.finish(BootPayload{});
  EXPECT_TRUE(answered(slot, 0ms).is_null());
}

TEST(BootPayload, ReaderRunsOnTheBlockingPoolAndTheCommandNeedsTheSlot) {
  shell::testing::FakeShell shell;
  Runtime runtime{1, 1};
  AppHandle app{shell, runtime};
  auto slot = std::make_shared<BootPayloadSlot>();
  read_boot_payload(runtime, slot, std::make_shared<LibrarySources>(),
                    settings::CalendarSettings{});
  // The read runs on another thread, so the test waits for its end before it calls the command,
  // and stops here if that does not happen within the limit.
  ASSERT_TRUE(slot->ready().wait_for_true(60s));

  CommandContext call("boot_payload", Json::object(), "main", app);
  auto answer = boot_payload_command(call, slot);
  ASSERT_TRUE(answer);
  EXPECT_EQ(Json::parse(answer->text)["meetings"].size(), 2u);

  // A null slot is an error of the call, unlike a failed or already taken payload, which is a
  // successful answer of null.
  auto unmanaged = boot_payload_command(call, nullptr);
  ASSERT_FALSE(unmanaged);
  EXPECT_EQ(unmanaged.error().message,
            "state not managed for field `slot` on command `boot_payload`");
}

TEST(WatchedFlag, ReadsOnceBeforeWaiting) {
  WatchedFlag flag;
  // With no time to wait, the result is the flag's present value: false here, and true for the
  // same call once the flag is set. The waiter count is back at 0 after the timed-out wait.
  EXPECT_FALSE(flag.wait_for_true(0ms));
  EXPECT_FALSE(flag.wait_for_true(1ms));
  flag.set(true);
  EXPECT_TRUE(flag.wait_for_true(0ms));
  EXPECT_EQ(flag.waiting(), 0u);
}

} // namespace
} // namespace vorma::app::boot
