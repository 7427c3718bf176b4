/*
 * Checks which lines of a meeting are offered as one group to the member without voice references,
 * and how a dismissal hides such a group. The tests fill a library with speakers, references and
 * lines, then compare whole groups, so channel, speaker, membership and order are checked at once.
 * The roster cases replace the participants and the lock before computing. The command tests
 * dismiss through the same call path as the app and then look at the emitted events and at the
 * dismissed set held in the state.
 */
#include "app/speaker/voice_refs/unclaimed.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "app/commands/testing/command_fixture.h"
#include "app/speaker/testing/reassign_fixture.h"

namespace vorma::app::speaker {
namespace {

using testing::reassign::kMeeting;
using testing::reassign::Line;
using testing::reassign::ReassignLibrary;
using testing::reassign::voice;

using Groups = std::vector<UnclaimedLineGroup>;

// Ann (axis 0) and Ben (axis 1) have voices, Cat has none; all three are
// pinned to the system channel, which is locked.
class UnclaimedLines : public app::commands::testing::LibraryCommandTest {
protected:
  void SetUp() override {
    LibraryCommandTest::SetUp();
    lib().meeting(kMeeting, /*mic_locked=*/false, /*system_locked=*/true);
    // Dan is created as a speaker but pinned to no channel, so a test can add him as a further
    // member without a voice.
    for (const char* id : {"ann", "ben", "cat", "dan"})
      lib().speaker(id);
    lib().voice_ref("ann", 0, voice(0));
    lib().voice_ref("ben", 0, voice(1));
    for (const char* id : {"ann", "ben", "cat"})
      lib().participant(id, "system");
  }
  ReassignLibrary lib() { return ReassignLibrary(pool()); }

  Result<Groups> compute() { return compute_unclaimed_lines(pool(), kMeeting); }
  // Reads the dismissed set of the state the command works on, so a dismissal made through `call`
  // takes effect here, while `compute` ignores it.
  Result<Groups> load() {
    return load_unclaimed_lines(pool(), *state_->dismissed_unclaimed, kMeeting);
  }
  std::vector<std::string> events() const { return shell_.emitted_text(); }
};

TEST_F(UnclaimedLines, LinesNoOtherVoiceClaimsGoToTheMemberWithoutReferences) {
  // Axis 5 is neither Ann's (0) nor Ben's (1), so no reference on the roster matches it.
  const auto unknown = voice(5);
  lib().line({.id = "nobody", .start = 0, .embedding = unknown});
  // Close to Ann's reference: her voice claims it although no speaker is set, which keeps it out
  // of the group.
  lib().line({.id = "anns", .start = 10, .embedding = voice(0, 0.1f)});
  // Without an embedding there is nothing to compare with the references, so the line is not
  // offered.
  lib().line({.id = "silent", .start = 20});
  // Carries the same unknown embedding as "nobody"; only the assignment by hand keeps it with Ben.
  lib().line({.id = "manual",
              .start = 30,
              .speaker = "ben",
              .embedding = unknown,
              .manual = true,
              .kind = "manual"});
  // Already Cat's, so there is nothing left to confirm.
  lib().line({.id = "cats", .start = 40, .speaker = "cat", .embedding = unknown});
  // An assignment that was not made by hand does not hold the line: its embedding is far from
  // Ben's voice, so it is offered to Cat.
  lib().line({.id = "bens", .start = 50, .speaker = "ben", .embedding = unknown});
  lib().line({.id = "hidden", .start = 60, .embedding = unknown, .redacted = true});
  // The microphone channel is not locked in this fixture, so its unknown line makes no group.
  lib().line({.id = "mic", .source = "microphone", .start = 70, .embedding = unknown});
  // Ann at 0.55, Ben far behind: a short line's looser probe claims it, a long line's does not.
  lib().line({.id = "short", .start = 80, .end = 86, .embedding = voice(0, 0.55f)});
  // Same embedding as "short", so only the length decides: 6 for that one (80 to 86) against 8
  // here (90 to 98).
  lib().line({.id = "long", .start = 90, .end = 98, .embedding = voice(0, 0.55f)});

  auto groups = compute();

  ASSERT_TRUE(groups) << groups.error().message;
  // The ids follow the start times: "nobody" at 0, "bens" at 50, "long" at 90.
  EXPECT_EQ(*groups, (Groups{{"system", "cat", {"nobody", "bens", "long"}}}));
}

struct RosterCase {
  const char* name;
  bool locked;
  std::vector<const char*> roster; // pinned to system; Ann has a voice, Cat and Dan none
  bool expect_group;
};
// GoogleTest finds this by argument lookup and prints the case name in failures instead of the raw
// bytes of the struct.
void PrintTo(const RosterCase& c, std::ostream* os) { *os << c.name; }

class UnclaimedRosters : public UnclaimedLines, public ::testing::WithParamInterface<RosterCase> {};

TEST_P(UnclaimedRosters, OnlyALockedChannelWithExactlyOneUnvoicedMemberMakesAGroup) {
  const RosterCase& c = GetParam();
  // `SetUp` has pinned Ann, Ben and Cat already; they have to go first, or they would count in the
  // case's own roster.
  exec("DELETE FROM meeting_participant");
  exec(fmt::format("UPDATE meeting SET systemLocked = {}", c.locked ? 1 : 0));
  for (const char* id : c.roster)
    lib().participant(id, "system");
  // No voice claims this line, so whether a group appears depends on the lock and the roster
  // alone.
  lib().line({.id = "nobody", .embedding = voice(5)});

  auto groups = compute();

  ASSERT_TRUE(groups) << groups.error().message;
  EXPECT_EQ(!groups->empty(), c.expect_group);
}

// With two unvoiced members, as in TwoOfThreeUnvoiced, the line could be Cat's or Dan's, so no
// group is made. RosterOfOne shows that a lone unvoiced member gets none either.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnclaimedRosters,
    ::testing::Values(RosterCase{"OneUnvoiced", true, {"ann", "cat"}, true},
                      RosterCase{"Unlocked", false, {"ann", "cat"}, false},
                      RosterCase{"BothUnvoiced", true, {"cat", "dan"}, false},
                      RosterCase{"TwoOfThreeUnvoiced", true, {"ann", "cat", "dan"}, false},
                      RosterCase{"RosterOfOne", true, {"cat"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UnclaimedLines, ADismissedGroupStaysHiddenWhileTheOtherChannelsShows) {
  // Ben (with a voice) and Dan (without) on the locked microphone.
  exec("UPDATE meeting SET micLocked = 1; "
       "UPDATE meeting_participant SET channel = 'mic' WHERE speakerId = 'ben'");
  lib().participant("dan", "mic");
  lib().line({.id = "sys", .embedding = voice(5)});
  lib().line({.id = "mic", .source = "microphone", .start = 10, .embedding = voice(5)});
  // The comparison is ordered, so the microphone group has to come before the system one.
  const Groups both{{"mic", "dan", {"mic"}}, {"system", "cat", {"sys"}}};
  ASSERT_EQ(load(), both);

  // The second round dismisses a key that is already in the set: it must answer null just like the
  // first.
  for (int i = 0; i < 2; ++i) {
    auto done = call("db_dismiss_unclaimed_lines",
                     {{"meetingId", kMeeting}, {"channel", "system"}, {"speakerId", "cat"}},
                     dismiss_unclaimed_lines_command);
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_EQ(*done, OrderedJson(nullptr));
  }

  EXPECT_EQ(load(), (Groups{{"mic", "dan", {"mic"}}}));
  EXPECT_EQ(compute(), both); // the dismissal hides, it does not change what is computed
  const std::string invalidated = R"(db:invalidated {"domains":["unclaimedLines"]})";
  // Each dismissal emits its event, also the repeated one that changes nothing in the set.
  EXPECT_EQ(events(), (std::vector<std::string>{invalidated, invalidated}));
}

TEST_F(UnclaimedLines, TheDismissCommandTakesThreeTexts) {
  for (const auto& [args, error] : std::vector<std::pair<Json, std::string>>{
           {{{"meetingId", kMeeting}, {"channel", "system"}},
            "command db_dismiss_unclaimed_lines missing required key speakerId"},
           {{{"meetingId", kMeeting}, {"channel", 1}, {"speakerId", "cat"}},
            "invalid args `channel` for command `db_dismiss_unclaimed_lines`"}}) {
    auto done = call("db_dismiss_unclaimed_lines", args, dismiss_unclaimed_lines_command);
    ASSERT_FALSE(done);
    // Only the beginning of the message is compared, so detail after it may differ.
    EXPECT_EQ(done.error().message.substr(0, error.size()), error);
  }
  // A rejected call must leave no trace, neither an event nor a key in the set.
  EXPECT_TRUE(events().empty());
  EXPECT_FALSE(state_->dismissed_unclaimed->contains(kMeeting, "system", "cat"));
}

TEST(UnclaimedLineGroupJson, KeysInTheirOrder) {
  // Comparing the dumped text, not parsed values, is what fixes the order of the keys.
  EXPECT_EQ(unclaimed_line_group_json({"mic", "cat", {"a", "b"}}).dump(),
            R"({"channel":"mic","speakerId":"cat","segmentIds":["a","b"]})");
}

} // namespace
} // namespace vorma::app::speaker
