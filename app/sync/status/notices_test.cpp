/*
 * Checks the JSON form of a single notice, then recording, listing and clearing over a library
 * whose set-up has already joined a group. Well-formed notices go in through record_notice under
 * the writer lock, while broken rows are written straight into sync_state. The clearing tests also
 * attach a recording listener, because clear_notices ends in a status refresh whose calls show up
 * there.
 */
#include "app/sync/status/notices.h"

#include <algorithm>
#include <tuple>

#include <gtest/gtest.h>

#include "app/sync/real/testing/scheduler_fakes.h"
#include "app/sync/status/testing/status_library.h"

namespace vorma::app::sync {
namespace {

namespace vs = vorma::sync;
using testing::desk_a;
using testing::desk_b;
using testing::phone_p;

// Rows that read carry the same signer and time, so one expected value serves them. A repeated
// "by" is refused even though both copies are equal, and "at" must be an unsigned whole number:
// -1, 1.5 and "1" fail.
TEST(AddedNotice, ReadsBothFormsAndRefusesAnythingElse) {
  const std::string by = "00112233445566778899aabbccddeeff";
  const AddedNotice expected{.by = by, .at_ms = 1700000000123};
  struct Case {
    std::string text;
    bool reads;
  };
  const std::vector<Case> cases = {
      {R"({"by":")" + by + R"(","at":1700000000123})", true},
      {R"({ "at": 1700000000123, "by": ")" + by + R"(" })", true},
      {R"({"by":")" + by + R"(","note":[1,2],"at":1700000000123})", true},
      {R"([")" + by + R"(",1700000000123])", true},
      {R"({"at":1700000000123})", false},
      {R"({"by":")" + by + R"("})", false},
      {R"({"by":")" + by + R"(","by":")" + by + R"(","at":1700000000123})", false},
      {R"({"by":")" + by + R"(","at":-1})", false},
      {R"({"by":")" + by + R"(","at":1.5})", false},
      {R"({"by":")" + by + R"(","at":"1"})", false},
      {R"({"by":7,"at":1})", false},
      {R"([")" + by + R"("])", false},
      {R"([")" + by + R"(",1,2])", false},
      {"not json", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto read = read_added_notice(c.text);
    EXPECT_EQ(read.has_value(), c.reads);
    // Compares only when reading was both expected and successful, so an empty optional is not
    // dereferenced.
    if (read && c.reads) EXPECT_EQ(*read, expected);
  }
  EXPECT_EQ(write_added_notice(expected), R"({"by":")" + by + R"(","at":1700000000123})");
  EXPECT_EQ(read_added_notice(write_added_notice(expected)), expected);
}

class Notices : public testing::StatusLibrary {
protected:
  void SetUp() override {
    StatusLibrary::SetUp();
    join();
  }
  void record(const vs::DeviceId& added, const vs::DeviceId& by, std::uint64_t at) {
    auto writer = pool().lock_writer();
    // ASSERT in a helper returns from the helper, not from the test. The writer is released on
    // return, so the next helper can lock it.
    ASSERT_TRUE(writer);
    auto done = record_notice(writer->connection(), added, by, at);
    ASSERT_TRUE(done) << done.error();
  }
  std::vector<std::string> texts() {
    auto writer = pool().lock_writer();
    auto listed = notice_texts(writer->connection());
    EXPECT_TRUE(listed) << listed.error();
    return listed ? *listed : std::vector<std::string>{};
  }
  // The pattern is wider than kNoticePrefix, so a key such as "notice:addedish" shows up here as
  // well.
  std::string notice_keys() {
    return rows("SELECT k FROM sync_state WHERE k LIKE 'notice:%' ORDER BY k");
  }
};

TEST_F(Notices, ListInTheOrderOfTheAddedIdsWithNamesOrTheFallBack) {
  EXPECT_TRUE(texts().empty());
  const auto& d = vs::testing::member_d();
  // Recorded newest first: the list still follows the added ids.
  std::vector<std::pair<vs::DeviceId, std::string>> added = {
      {phone_p().record.id, "Desk B added another computer"},
      {d.record.id, "Desk A added another computer"},
      {desk_b().record.id, "another computer added Desk B"},
  };
  record(phone_p().record.id, desk_b().record.id, 300);
  record(d.record.id, desk_a().record.id, 200);
  const auto stranger = vs::parse_device_id("000000000000000000000000000000aa").value();
  record(desk_b().record.id, stranger, 100);
  // Pairs compare by id first and the three ids differ, so the texts never decide the order.
  std::sort(added.begin(), added.end());
  std::vector<std::string> expected;
  for (const auto& [id, text] : added)
    expected.push_back(text);
  EXPECT_EQ(texts(), expected);

  // Again for the same device: one notice, the newer adder.
  record(desk_b().record.id, desk_a().record.id, 400);
  // Still three rows, because the key is the added device's id: the stranger's notice for Desk B
  // was replaced by Desk A's.
  const auto listed = texts();
  EXPECT_EQ(listed.size(), 3u);
  EXPECT_EQ(std::count(listed.begin(), listed.end(), "Desk A added Desk B"), 1);
}

TEST_F(Notices, UnreadableNoticesAreLeftOutWithoutFailingTheList) {
  record(desk_b().record.id, desk_a().record.id, 1);
  const std::string p = hex_p();
  // Each broken row has a key of its own, so none overwrites the good one for Desk B. They fail in
  // turn on the value's syntax, the id in the key, the signer's id and the missing time.
  state("notice:added:" + p, "not json");
  state("notice:added:NOTHEX", R"({"by":")" + hex_a() + R"(","at":1})");
  state("notice:added:" + hex(vs::testing::member_d()), R"({"by":"BAD","at":1})");
  state("notice:added:" + hex_a(), R"({"at":1})");
  EXPECT_EQ(texts(), (std::vector<std::string>{"Desk A added Desk B"}));
  const SyncStatus got = status();
  EXPECT_EQ(got.state, StatusState::Idle);
  EXPECT_EQ(got.notices, (std::vector<std::string>{"Desk A added Desk B"}));
}

TEST_F(Notices, ClearingRemovesEveryNoticeAndRefreshesTheStatus) {
  auto listener = std::make_shared<testing::RecordingListener>();
  ASSERT_TRUE(core->attach(listener));
  record(desk_b().record.id, desk_a().record.id, 1);
  // This row has the full prefix, so it goes although it cannot be read; the next lacks the colon
  // after "added" and stays.
  state("notice:added:bad", "x");
  state("notice:addedish", "kept");
  auto cleared = clear_notices(*core);
  ASSERT_TRUE(cleared) << cleared.error();
  EXPECT_EQ(notice_keys(), "notice:addedish");
  // No refresh ran since attaching, so the joined group is new to check_group, which reports it
  // before the status goes out.
  EXPECT_EQ(listener->calls().size(), 2u) << "the group, then the status";
  ASSERT_FALSE(listener->calls().empty());
  EXPECT_TRUE(listener->calls().back().starts_with("status ")) << listener->calls().back();
  EXPECT_NE(listener->calls().back().find(R"("notices":[])"), std::string::npos);

  // Nothing left: clearing succeeds again.
  EXPECT_TRUE(clear_notices(*core));
}

TEST_F(Notices, ClearingWithSyncOffFailsAndStillRefreshes) {
  auto listener = std::make_shared<testing::RecordingListener>();
  ASSERT_TRUE(core->attach(listener));
  record(desk_b().record.id, desk_a().record.id, 1);
  // Each case also moves the pairing on, so the refresh has a new status to hand out.
  auto ticket = slot->begin(PairingRole::Offering, PairingView::connecting());
  ASSERT_TRUE(ticket);
  // The setups add up: the second case runs with the roster already gone. Neither touches the
  // notice row, so the last check can tell that both failed calls left it in place.
  const std::vector<std::tuple<std::string, std::function<void()>, PairingView>> cases = {
      {"no roster", [&] { exec("DELETE FROM sync_state WHERE k IN ('group', 'roster')"); },
       PairingView::finishing()},
      {"no engine", [&] { opened = std::shared_ptr<SyncEngine>(); }, PairingView::done()},
  };
  for (const auto& [name, setup, pairing] : cases) {
    SCOPED_TRACE(name);
    setup();
    ASSERT_TRUE(slot->set_view(*ticket, pairing));
    // Counted after the setup and the pairing change, so a higher count can only come from
    // clear_notices.
    const std::size_t before = listener->calls().size();
    auto cleared = clear_notices(*core);
    ASSERT_FALSE(cleared);
    EXPECT_EQ(cleared.error(), "sync: not on");
    ASSERT_GT(listener->calls().size(), before);
    const std::string phase =
        std::string(R"("phase":")") + std::string(pairing_phase_name(pairing.phase)) + "\"";
    EXPECT_NE(listener->calls().back().find(phase), std::string::npos) << listener->calls().back();
  }
  opened = engine;
  EXPECT_EQ(notice_keys(), "notice:added:" + hex_b()) << "nothing was cleared";
}

} // namespace
} // namespace vorma::app::sync
