/*
 * Tests the vocabulary from the inside out: name forms from plain rosters, merging of term lists,
 * the complete list over a library database, and last the refreshes against a fake engine that
 * records what it is given. The first two groups work on values alone, while the others share
 * `VocabularyLibraryTest` for their people, groups and terms. Captured log lines are checked where
 * a count, such as dropped terms or short forms, does not show in the returned list.
 */
#include "app/speaker/effective_vocabulary.h"

#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/frame/app_handle.h"
#include "app/frame/blocking.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/session/session.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "app/speaker/testing/vocabulary_library.h"
#include "app/transcript/testing/vocabulary_commands_fixture.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::speaker {
namespace {

using testing::term_texts;
using Strings = std::vector<std::string>;

// ---- name forms ----

struct NameCase {
  // Becomes part of the generated test name, so it has to be a valid identifier fragment without
  // spaces.
  const char* title;
  std::vector<RosterName> roster;
  // Compared as a whole, so the order of the forms matters too.
  Strings forms;
};

class NameForms : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameForms, FromTheRoster) {
  EXPECT_EQ(name_forms_for_roster(GetParam().roster), GetParam().forms);
}

// Two rows need a closer look. In the repeated-forms case "ann Smith" adds its full form, but its
// first word equals "Ann", and "ANN LEE" adds nothing. In the length case "Zoë" has 3 characters
// and stays, while "Æo" has 2 characters in 3 bytes, so counting bytes would wrongly keep it.
const NameCase kNameCases[] = {
    {"RunsOfSpacesBecomeOneAndTheFirstNameFollows",
     {{"Mary  Ann Smith"}},
     {"Mary Ann Smith", "Mary"}},
    {"ShortFirstNameDropped", {{"Al Jones"}}, {"Al Jones"}},
    {"SingleWordGivesOneForm", {{"Bartholomew"}}, {"Bartholomew"}},
    {"TabsAndNoBreakSpacesSplitWords", {{"\tZoe\u00a0Quinn "}}, {"Zoe Quinn", "Zoe"}},
    {"UsersYouRowGivesNothing", {{"You", true}, {" You ", true}}, {}},
    {"UsersOwnNameIsBoosted", {{"Rita Moreno", true}}, {"Rita Moreno", "Rita"}},
    {"AnotherSpeakerCalledYouIsBoosted", {{"You", false}}, {"You"}},
    {"UsersLowerCaseYouIsBoosted", {{"you", true}}, {"you"}},
    {"RepeatedFormsKeepTheFirstSpelling",
     {{"Ann Lee"}, {"ann Smith"}, {"ANN LEE"}},
     {"Ann Lee", "Ann", "ann Smith"}},
    {"LengthCountsCharactersNotBytes", {{"Zoë"}, {"Æo"}}, {"Zoë"}},
};
INSTANTIATE_TEST_SUITE_P(EffectiveVocabulary, NameForms, ::testing::ValuesIn(kNameCases),
                         [](const auto& info) { return std::string(info.param.title); });

// The two short forms are "Al", the first word of a name whose full form is kept, and "Bo", a
// complete label.
TEST(NameFormsLog, CountsFormsBelowTheMinimum) {
  vorma::testing::LogCapture logs;
  EXPECT_EQ(name_forms_for_roster({{"Al Jones"}, {"Bo"}}), Strings{"Al Jones"});
  EXPECT_TRUE(
      logs.contains("name boost: 2 name form(s) below the 3-character minimum, not boosted"));
}

// Each label is a single distinct word, so every person yields exactly one form and the number of
// forms equals the number of people.
std::vector<RosterName> roster_of(int count) {
  std::vector<RosterName> roster;
  for (int i = 1; i <= count; ++i)
    roster.push_back({fmt::format("Person{:02}", i)});
  return roster;
}

// The limit itself is still allowed; only a roster above it is refused.
TEST(NameFormsLimit, TwentyFivePeopleAreBoostedTwentySixAreNot) {
  EXPECT_EQ(name_forms_for_roster(roster_of(25)).size(), 25u);
  vorma::testing::LogCapture logs;
  EXPECT_TRUE(name_forms_for_roster(roster_of(26)).empty());
  EXPECT_TRUE(logs.contains("name boost: roster of 26 exceeds the 25-person limit, not boosting"));
}

// ---- merging ----

std::vector<VocabularyTerm> numbered_terms(int count) {
  std::vector<VocabularyTerm> terms;
  for (int i = 1; i <= count; ++i)
    terms.push_back({.text = fmt::format("Term{:03}", i)});
  return terms;
}

Strings numbered(std::string_view prefix, int count) {
  Strings out;
  for (int i = 1; i <= count; ++i)
    out.push_back(fmt::format("{}{}", prefix, i));
  return out;
}

// 195 global terms leave room for 5, so index 194 holds the last global term, 195 the first scoped
// one and 199 the last that fits.
TEST(MergeEffectiveVocabulary, ScopedTermsFillTheCapAndTheRestAreCounted) {
  vorma::testing::LogCapture logs;
  auto out = merge_effective_vocabulary(numbered_terms(195), numbered("Scoped", 10));
  ASSERT_EQ(out.size(), 200u);
  EXPECT_EQ(out[194].text, "Term195");
  EXPECT_EQ(out[195].text, "Scoped1");
  EXPECT_EQ(out[199].text, "Scoped5");
  EXPECT_TRUE(logs.contains("effective vocab: 5 scoped term(s) dropped by the 200-term cap"));
}

// The cap limits additions only. At 250 there is no room from the start, so all three candidates
// are dropped and no global term is cut.
TEST(MergeEffectiveVocabulary, GlobalTermsOverTheCapAreAllKept) {
  vorma::testing::LogCapture logs;
  auto out = merge_effective_vocabulary(numbered_terms(250), numbered("Scoped", 3));
  ASSERT_EQ(out.size(), 250u);
  EXPECT_EQ(out.back().text, "Term250");
  EXPECT_TRUE(logs.contains("effective vocab: 3 scoped term(s) dropped by the 200-term cap"));
}

// Six candidates yield two new terms, each in its first spelling. The Greek pair shows that case
// is ignored beyond ASCII. Repeats are not losses to the cap, hence no log line.
TEST(MergeEffectiveVocabulary, TermsAlreadyPresentIgnoringCaseAreSkippedNotCounted) {
  vorma::testing::LogCapture logs;
  auto out =
      merge_effective_vocabulary({{.text = "kubernetes"}, {.text = "ΟΔΟΣ"}},
                                 {"Kubernetes", "ana", "Οδος", "Ana", "Terraform", "TERRAFORM"});
  EXPECT_EQ(term_texts(out), (Strings{"kubernetes", "ΟΔΟΣ", "ana", "Terraform"}));
  EXPECT_FALSE(logs.contains("dropped by the"));
}

// Five terms are three global plus two scoped. The cases differ in what is left of the aliases:
// the only one goes and the list with it, one of two goes, or none matches and the list stays as
// it was.
TEST(MergeEffectiveVocabulary, AliasesEqualToAnAcceptedScopedTermAreRemoved) {
  auto out =
      merge_effective_vocabulary({{.text = "Annabel", .aliases = Strings{"ana"}},
                                  {.text = "Postgres", .aliases = Strings{"POSTGRES SQL", "psql"}},
                                  {.text = "Grafana", .aliases = Strings{"graphana"}}},
                                 {"Ana", "postgres sql"});
  ASSERT_EQ(out.size(), 5u);
  EXPECT_FALSE(out[0].aliases.has_value()) << "its only alias went";
  EXPECT_EQ(out[1].aliases, Strings{"psql"});
  EXPECT_EQ(out[2].aliases, Strings{"graphana"});
}

// Compares whole terms rather than texts, so an alias list set by mistake would fail here.
TEST(MergeEffectiveVocabulary, AcceptedTermsCarryTextAlone) {
  auto out = merge_effective_vocabulary({}, {"Terraform"});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], VocabularyTerm{.text = "Terraform"});
}

// ---- over the library ----

class EffectiveVocabularyLibrary : public testing::VocabularyLibraryTest {};

// In these strings a bar separates a term from its alias. The first call has a meeting but no
// names wanted, the second wants names but has no meeting; "Ann Lee" would show up if either
// condition were overlooked.
TEST_F(EffectiveVocabularyLibrary, NoGroupsAndNoNamesGiveExactlyTheGlobalTerms) {
  global_terms({"Kubernetes|kube", "Terraform"});
  person("s1", "Ann Lee");
  EXPECT_EQ(term_texts(effective_vocabulary(pool(), std::string("m1"), false)),
            (Strings{"Kubernetes|kube", "Terraform"}));
  EXPECT_EQ(term_texts(effective_vocabulary(pool(), std::nullopt, true)),
            (Strings{"Kubernetes|kube", "Terraform"}));
}

TEST_F(EffectiveVocabularyLibrary, MeetingAddsItsGroupsTermsThenItsPeoplesNames) {
  global_terms({"kubernetes", "Annabel|ana"});
  person("s1", "Ann Lee"); // participant, in group g1
  person("s2", "Ana", ""); // speaks in m1 without being a participant
  segment_of("m1", "s2");
  person("s3", "Zed Other", "m2"); // another meeting's person, in group g2
  person("s4", "   ", "m1");       // blank label
  group("g1", {"s1"}, {"Kubernetes", "Helm", "ana"});
  group("g2", {"s3"}, {"Nomad"});
  user("You");

  vorma::testing::LogCapture logs;
  // Group terms offered are "Kubernetes", "Helm" and "ana"; names are "Ana", "Ann Lee" and "Ann".
  // "Kubernetes" and "Ana" are repeats, so 2 global plus 4 accepted make 6. Zed and Nomad belong
  // to another meeting, and the blank label and the user's "You" give no form.
  auto out = effective_vocabulary(pool(), std::string("m1"), true);
  // The group term 'ana' comes first, so the name 'Ana' is skipped, and the
  // global term loses its alias to it.
  EXPECT_EQ(term_texts(out), (Strings{"kubernetes", "Annabel", "Helm", "ana", "Ann Lee", "Ann"}));
  EXPECT_TRUE(logs.contains(
      "effective_vocabulary: 2 global + 3 group + 3 name term(s) \u2192 6 effective"));
}

// "Ann Lee" gives two forms, but "Ann" equals the global "ann" and is removed before counting,
// which leaves 1 name term. The global spelling survives.
TEST_F(EffectiveVocabularyLibrary, NamesEqualToGlobalTermsAreNotCounted) {
  global_terms({"ann"});
  person("s1", "Ann Lee");
  vorma::testing::LogCapture logs;
  EXPECT_EQ(term_texts(effective_vocabulary(pool(), std::string("m1"), true)),
            (Strings{"ann", "Ann Lee"}));
  EXPECT_TRUE(logs.contains("1 global + 0 group + 1 name term(s)"));
}

TEST_F(EffectiveVocabularyLibrary, UsersRowCountsTowardsTheRosterLimit) {
  for (int i = 1; i <= 25; ++i)
    person(fmt::format("s{}", i), fmt::format("Person{:02}", i));
  user("You");
  vorma::testing::LogCapture logs;
  EXPECT_TRUE(effective_vocabulary(pool(), std::string("m1"), true).empty());
  EXPECT_TRUE(logs.contains("name boost: roster of 26 exceeds the 25-person limit"));

  // The roster falls to 25 rows, which is allowed again. The user's row is one of them and gives
  // no form, so 24 remain.
  exec("DELETE FROM meeting_participant WHERE speakerId = 's25'");
  EXPECT_EQ(effective_vocabulary(pool(), std::string("m1"), true).size(), 24u);
}

// Ten candidates compete for 5 places: five group terms, then "Foxtrot Golf", "Foxtrot", "Hotel",
// "India" and "Juliett". Group terms come first, so they take all the room and every name form is
// dropped.
TEST_F(EffectiveVocabularyLibrary, GlobalTermsNearTheCapLeaveRoomForFiveScopedTerms) {
  numbered_global_terms(195);
  group("g1", {}, {"Alpha", "Bravo", "Charlie", "Delta", "Echo"});
  person("s1", "Foxtrot Golf");
  // The group was created without members, before the speaker existed, so the membership that
  // makes its terms active is added here.
  exec("INSERT INTO speaker_group_member (groupId, speakerId, addedAt) VALUES ('g1', 's1', 1)");
  for (const char* name : {"Hotel", "India", "Juliett"})
    person(fmt::format("p-{}", name), name);

  vorma::testing::LogCapture logs;
  auto out = effective_vocabulary(pool(), std::string("m1"), true);
  ASSERT_EQ(out.size(), 200u);
  EXPECT_EQ(out[195].text, "Alpha");
  EXPECT_EQ(out[199].text, "Echo");
  EXPECT_TRUE(logs.contains("effective vocab: 5 scoped term(s) dropped by the 200-term cap"));
}

TEST_F(EffectiveVocabularyLibrary, UnreadableSourceIsLeftOutAndTheOthersStillCount) {
  global_terms({"Kubernetes"});
  person("s1", "Ann Lee");
  // Without its table the group query already fails when prepared, which decides the prefix
  // expected in the warning below. The roster query does not use that table and still works.
  exec("DROP TABLE speaker_group_vocab_term");
  vorma::testing::LogCapture logs;
  EXPECT_EQ(term_texts(effective_vocabulary(pool(), std::string("m1"), true)),
            (Strings{"Kubernetes", "Ann Lee", "Ann"}));
  EXPECT_TRUE(logs.contains("effective_vocabulary: group terms read failed: Failed to prepare "
                            "group_vocab_terms_for_meeting: no such table"));
}

// Goes through the interface the application registers, which shows that the adapter passes all
// its arguments on and returns the same list.
TEST_F(EffectiveVocabularyLibrary, RegisteredSourceIsTheMeetingsVocabulary) {
  person("s1", "Ann Lee");
  EXPECT_EQ(term_texts(meeting_effective_vocabulary()->effective_vocabulary(
                pool(), std::string("m1"), true)),
            (Strings{"Ann Lee", "Ann"}));
}

// ---- refreshes ----

class VocabularyRefresh : public testing::VocabularyLibraryTest {
protected:
  // Fills the state but does not register it, so each test decides when start-up has happened. Ann
  // is in m1 and Bob in m2, so a pushed list reveals which meeting it was computed for.
  void SetUp() override {
    VocabularyLibraryTest::SetUp();
    state_->db = pool_;
    state_->session = std::make_shared<session::SessionRegistry>();
    use_name_boost(true);
    // Makes the fake the engine that refreshes push to, so `pushed` can read back what arrived.
    app_.manage<transcript::SessionVocabularySink>(engine_);
    person("s1", "Ann Lee");
    person("s2", "Bob Stone", "m2");
  }

  // Replaces the whole settings store. The app shares this same state object, so the change also
  // takes effect after registration.
  void use_name_boost(bool on) {
    auto value = settings::default_settings();
    value.speaker_name_boost_enabled = on;
    state_->settings =
        std::make_shared<settings::SettingsStore>(dir_.path() / "settings.json", value);
  }
  // The lock guard is a temporary and is released at the end of the statement, before any refresh
  // runs.
  void record(std::string meeting) { state_->session->lock_session()->meeting_id = meeting; }
  // Waits for what the one blocking thread was given before.
  void drain() {
    ASSERT_TRUE(run_blocking(app_, [] { return Status{}; }));
  }
  // One entry per push, so a pushed empty list can be told apart from no push at all.
  std::vector<Strings> pushed() const {
    std::vector<Strings> out;
    for (const auto& list : engine_->given())
      out.push_back(term_texts(list));
    return out;
  }

  shell::testing::FakeShell shell_;
  // `drain` relies on a single blocking thread: its empty job runs after the work queued before
  // it. With more threads it could finish first and the checks would come too early. The handle
  // below refers to the shell and this runtime, so both are declared before it.
  Runtime runtime_{1, 1};
  AppHandle app_{shell_, runtime_};
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
  std::shared_ptr<transcript::testing::FakeSessionVocabulary> engine_ =
      std::make_shared<transcript::testing::FakeSessionVocabulary>();
};

// The first pair of calls runs without registered state, the second with state but no meeting
// being recorded.
TEST_F(VocabularyRefresh, NothingBeforeStartUpOrWithoutARecording) {
  refresh_engine_vocabulary(app_);
  refresh_engine_vocabulary_for_meeting(app_, "m1");
  app_.register_state(state_);
  refresh_engine_vocabulary(app_);
  refresh_engine_vocabulary_for_meeting(app_, "m1");
  EXPECT_TRUE(pushed().empty());
}

TEST_F(VocabularyRefresh, PushesTheRecordedMeetingsVocabulary) {
  app_.register_state(state_);
  record("m1");
  vorma::testing::LogCapture logs;
  refresh_engine_vocabulary(app_);
  EXPECT_EQ(pushed(), (std::vector<Strings>{{"Ann Lee", "Ann"}}));
  EXPECT_TRUE(logs.contains("effective vocab: pushed 2 term(s) for meeting m1"));
}

// With names off and no groups or global terms the list is empty, yet it is still pushed, so an
// engine holding earlier names would receive the empty list in their place.
TEST_F(VocabularyRefresh, NameBoostSettingDecidesOnNames) {
  app_.register_state(state_);
  use_name_boost(false);
  record("m1");
  refresh_engine_vocabulary(app_);
  EXPECT_EQ(pushed(), (std::vector<Strings>{{}}));
}

TEST_F(VocabularyRefresh, RefreshForAnotherMeetingPushesNothing) {
  app_.register_state(state_);
  record("m1");
  refresh_engine_vocabulary_for_meeting(app_, "m2");
  // Differs from the recorded id in case only, and ids are matched exactly.
  refresh_engine_vocabulary_for_meeting(app_, "M1");
  refresh_vocabulary_for_meeting_async(app_, "m2");
  schedule_vocabulary_refresh_for_meeting(app_, "m2");
  // The scheduled refresh may still be queued at this point; without waiting, the check below
  // could pass before it had run.
  drain();
  EXPECT_TRUE(pushed().empty());
}

TEST_F(VocabularyRefresh, EveryFormPushesForTheRecordedMeeting) {
  app_.register_state(state_);
  record("m2");
  refresh_engine_vocabulary_for_meeting(app_, "m2");
  refresh_engine_vocabulary_async(app_);
  refresh_vocabulary_for_meeting_async(app_, "m2");
  schedule_vocabulary_refresh_for_meeting(app_, "m2");
  // The first three forms have finished when they return; only the scheduled one has to be waited
  // for. All four push the same list, so the expected value shows that each pushed exactly once.
  drain();
  const Strings bob{"Bob Stone", "Bob"};
  EXPECT_EQ(pushed(), (std::vector<Strings>{bob, bob, bob, bob}));
}

} // namespace
} // namespace vorma::app::speaker
