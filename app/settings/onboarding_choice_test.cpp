/*
 * Runs the onboarding pick command through the command fixture and checks the settings it leaves
 * behind, the file, the emitted events and the answer. A typical test sets up settings with
 * `use_settings` or `use_profiles`, optionally calls `offer` to stand in for a finished detection,
 * then passes the result of `choose` to `expect_applied`. Each test gets a new fixture, but cases
 * looped within one test share its store and offered rows, so they set up again whatever the
 * previous case changed. The last test covers the parsing of a pick alone.
 */
#include "app/settings/onboarding_choice.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/settings/onboarding_summaries.h"
#include "app/settings/settings.h"
#include "app/settings/testing/command_fixture.h"
#include "vorma-core/ids.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::settings {
namespace {

using R = SummaryReadiness;
using P = LlmProviderKind;

LlmProfile profile(std::string id, P provider, std::optional<std::string> model = std::nullopt) {
  return LlmProfile{.id = id,
                    .name = "P " + id,
                    .provider = provider,
                    .model = std::move(model),
                    .base_url = std::nullopt};
}

// The defaults describe a row with no models and no profile behind it, which suits the rows that
// are not ready.
SummaryOption row(P provider, std::string name, R readiness,
                  std::optional<std::string> model = std::nullopt,
                  std::vector<std::string> models = {},
                  std::optional<std::string> profile_id = std::nullopt) {
  return SummaryOption{.provider = provider,
                       .name = std::move(name),
                       .model = std::move(model),
                       .models = std::move(models),
                       .readiness = readiness,
                       .unready_label = std::nullopt,
                       .profile_id = std::move(profile_id)};
}

// What a machine with a ready Ollama server holding two models is offered.
std::vector<SummaryOption> ollama_ready_rows(std::optional<std::string> profile_id = {}) {
  // The first model doubles as the row's proposal, so "llama3.2:3b" is what a pick without a
  // usable model should end up with. `profile_id` ties the Ollama row alone to an existing
  // profile.
  return {row(P::ClaudeCli, "Claude Code", R::NotInstalled), row(P::Codex, "Codex", R::SignedOut),
          row(P::Ollama, "Ollama", R::Ready, "llama3.2:3b", {"llama3.2:3b", "qwen3:4b"},
              std::move(profile_id))};
}

// The app id and name derive from `id`, so two overrides built with the same arguments compare
// equal and expected lists can be built afresh.
DictationAppOverride override_using(std::string id, std::optional<std::string> profile_id) {
  DictationAppOverride entry;
  entry.id = std::move(id);
  entry.apps = {{.app_id = "app." + entry.id, .app_name = "App " + entry.id}};
  entry.cleanup_profile_id = std::move(profile_id);
  return entry;
}

// Holds the one `OfferedSummaryOptions` that both the tests and the command under test see.
class OnboardingChoiceTest : public testing::SettingsCommandTest {
protected:
  // The command finds the offered rows through the app, so without `manage` every pick would fail
  // before reaching the settings. Until `offer` is called the managed object holds no rows.
  OnboardingChoiceTest() {
    app.register_state(state);
    app.manage(offered);
  }

  // Starts from the default settings, so fields not named here, such as the onboarding flags, go
  // back to their defaults on each call.
  void use_profiles(std::vector<LlmProfile> profiles, std::optional<std::string> summary) {
    Settings value = default_settings();
    value.llm.profiles = std::move(profiles);
    value.llm.summary_profile_id = std::move(summary);
    use_settings(std::move(value));
  }
  void offer(const std::vector<SummaryOption>& rows) {
    // Takes a new generation for each call, so a repeated offer counts as newer than the last one
    // and replaces its rows.
    ASSERT_TRUE(offered->keep_unless_newer_kept(offered->begin_detection(), rows));
  }
  CommandResult choose(Json pick, bool complete = false) {
    // Remembered so that `expect_applied` can tell this pick's event from those of earlier picks
    // in the same test. Check each pick before making the next one.
    changed_before_ = count_events("settings:changed");
    return run(settings_set_onboarding_summarization_command,
               "settings_set_onboarding_summarization",
               {{"pick", std::move(pick)}, {"completeOnboarding", complete}});
  }
  // The pick succeeded, was written, and settings:changed carried the answer.
  void expect_applied(const CommandResult& answer) {
    // A failed ASSERT leaves this helper but not the calling test. It guards the lines below,
    // which dereference the answer.
    ASSERT_TRUE(answer) << answer.error().message;
    // The answer, the settings in memory, the file and the event must all carry the same document,
    // so a partial applied to just one of them is caught.
    EXPECT_EQ(*answer, settings_to_json(now()));
    EXPECT_EQ(vorma::testing::read_file(file()), settings_file_text(now()));
    // Exactly one event: a second one would mean that the pick was split over several updates.
    ASSERT_EQ(count_events("settings:changed"), changed_before_ + 1);
    EXPECT_EQ(shell.emitted().back().payload, *answer);
  }
  const std::vector<LlmProfile>& profiles() { return now().llm.profiles; }

  std::shared_ptr<OfferedSummaryOptions> offered = std::make_shared<OfferedSummaryOptions>();
  std::size_t changed_before_ = 0;
};

// Leaves the "model" key out when there is none; an explicit null is covered by the parsing test
// at the end.
Json provider_pick(std::string provider, std::optional<std::string> model = std::nullopt) {
  Json pick = {{"kind", "provider"}, {"provider", std::move(provider)}};
  if (model) pick["model"] = *model;
  return pick;
}

TEST_F(OnboardingChoiceTest, NothingDropsTheBuiltInProfileAndItsReferences) {
  Settings value = default_settings(); // the built-in profile writes summaries
  value.llm.profiles.push_back(profile("o1", P::Ollama, "qwen3:4b"));
  value.dictation_cleanup_profile_id = "local";
  // One override per case: "a" refers to the profile that goes, "b" to one that stays, "c" to
  // none. Only "a" may change.
  value.dictation_app_overrides = {override_using("a", "local"), override_using("b", "o1"),
                                   override_using("c", std::nullopt)};
  use_settings(value);

  expect_applied(choose({{"kind", "nothing"}}));
  // The Ollama profile survives but is not promoted to summary profile: choosing nothing means no
  // summaries, even with a usable profile at hand.
  EXPECT_EQ(profiles(), std::vector{profile("o1", P::Ollama, "qwen3:4b")});
  EXPECT_EQ(now().llm.summary_profile_id, std::nullopt);
  EXPECT_EQ(now().dictation_cleanup_profile_id, std::nullopt);
  EXPECT_EQ(now().dictation_app_overrides,
            (std::vector{override_using("a", std::nullopt), override_using("b", "o1"),
                         override_using("c", std::nullopt)}));
  // `choose` passes false for completion by default, so the partial has no such key and the flag
  // keeps its default.
  EXPECT_FALSE(now().onboarding_completed);
}

// No Ollama profile exists beforehand, so the ready row supplies the candidate and the pick
// decides just the model.
TEST_F(OnboardingChoiceTest, AnOfferedOllamaModelMakesANewSummaryProfile) {
  struct Case {
    std::optional<std::string> picked;
    std::string stored;
  };
  const Case cases[] = {
      {"qwen3:4b", "qwen3:4b"},      // listed by the row
      {"mistral:7b", "llama3.2:3b"}, // not listed: the row's proposal
      {std::nullopt, "llama3.2:3b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picked.value_or("no model"));
    // Resetting matters here: the profile added by the previous case would otherwise be reused,
    // and nothing new would be made.
    use_settings(default_settings());
    offer(ollama_ready_rows());

    expect_applied(choose(provider_pick("ollama", c.picked)));
    ASSERT_EQ(profiles().size(), 1u); // the built-in one is gone
    const LlmProfile& added = profiles()[0];
    // The id is random, so its form is checked and the summary reference below is compared with
    // it.
    EXPECT_TRUE(is_uuid_v4(added.id)) << added.id;
    EXPECT_EQ(added.name, "Ollama");
    EXPECT_EQ(added.provider, P::Ollama);
    EXPECT_EQ(added.model, c.stored);
    EXPECT_EQ(added.base_url, std::nullopt);
    EXPECT_EQ(now().llm.summary_profile_id, added.id);
  }
}

// Covers the order in which models are preferred: an offered pick, then the profile's own model,
// then the row's proposal.
TEST_F(OnboardingChoiceTest, AnExistingOllamaProfileIsReusedAndKeepsItsModel) {
  struct Case {
    std::optional<std::string> existing_model;
    std::optional<std::string> picked;
    std::string stored;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, "llama3.2:3b"}, // takes the row's model
      {"mistral:7b", std::nullopt, "mistral:7b"},  // keeps its own
      {"mistral:7b", "qwen3:4b", "qwen3:4b"},      // an offered pick replaces it
      {"mistral:7b", "gemma3:1b", "mistral:7b"},   // one not offered does not
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.existing_model.value_or("none") + " / " + c.picked.value_or("none"));
    // The offered row carries no profile id, so "o1" is found by its provider. "local" is the
    // summary profile at first, which shows that the reference moves along with the drop.
    use_profiles({profile("local", P::Local), profile("o1", P::Ollama, c.existing_model)}, "local");
    offer(ollama_ready_rows());

    expect_applied(choose(provider_pick("ollama", c.picked)));
    EXPECT_EQ(profiles(), std::vector{profile("o1", P::Ollama, c.stored)});
    EXPECT_EQ(now().llm.summary_profile_id, "o1");
  }
}

// Readiness is required just for making a new profile. One already present for the provider lets
// the pick through.
TEST_F(OnboardingChoiceTest, AnUnreadyAgentNeedsAProfileOfItsOwn) {
  offer(ollama_ready_rows()); // Claude Code is not installed
  // The refusal comes before the update starts, so nothing may change, not even the completion
  // flag that this call asks for.
  const Settings before = now();
  const auto refused = choose(provider_pick("claudeCli"), true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "ClaudeCli is not ready to write summaries");
  EXPECT_EQ(now(), before);
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_TRUE(shell.emitted().empty());

  // The row still says not installed, so there is no candidate and "c1" keeps its empty model.
  use_profiles({profile("local", P::Local), profile("c1", P::ClaudeCli)}, "local");
  expect_applied(choose(provider_pick("claudeCli")));
  EXPECT_EQ(profiles(), std::vector{profile("c1", P::ClaudeCli)});
  EXPECT_EQ(now().llm.summary_profile_id, "c1");
}

// With no rows no model can be accepted either: the pick's "qwen3:4b" is ignored and "o1" stays on
// "mistral:7b".
TEST_F(OnboardingChoiceTest, WithNothingOfferedOllamaNeedsAProfile) {
  const auto refused = choose(provider_pick("ollama", "qwen3:4b"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Ollama is not ready to write summaries");

  use_profiles({profile("o1", P::Ollama, "mistral:7b")}, std::nullopt);
  expect_applied(choose(provider_pick("ollama", "qwen3:4b")));
  EXPECT_EQ(profiles(), std::vector{profile("o1", P::Ollama, "mistral:7b")});
  EXPECT_EQ(now().llm.summary_profile_id, "o1");
}

// Nothing is offered in this test, since the built-in model needs no row. Profiles of other
// providers stay in the list alongside it.
TEST_F(OnboardingChoiceTest, TheBuiltInModelKeepsLocalProfiles) {
  struct Case {
    const char* what;
    std::vector<LlmProfile> profiles;
    std::optional<std::string> summary;
    std::string provider;
    std::vector<LlmProfile> after;
    std::string chosen;
  };
  const auto builtin = builtin_llm_profile();
  // The cases follow the search order: with "l2" as summary profile it wins over the earlier "l1";
  // with "o1", which is not local, the first local profile is taken; with no local profile the
  // built-in one is appended.
  const Case cases[] = {
      {"the summary profile is local",
       {profile("l1", P::Local), profile("l2", P::Local)},
       "l2",
       "local",
       {profile("l1", P::Local), profile("l2", P::Local)},
       "l2"},
      {"another local profile",
       {profile("o1", P::Ollama), profile("l1", P::Local)},
       "o1",
       "local",
       {profile("o1", P::Ollama), profile("l1", P::Local)},
       "l1"},
      {"none yet",
       {profile("o1", P::Ollama)},
       "o1",
       "local",
       {profile("o1", P::Ollama), builtin},
       "local"},
      {"an unknown provider reads as local",
       {profile("o1", P::Ollama)},
       std::nullopt,
       "gemini",
       {profile("o1", P::Ollama), builtin},
       "local"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    use_profiles(c.profiles, c.summary);
    expect_applied(choose(provider_pick(c.provider)));
    EXPECT_EQ(profiles(), c.after);
    EXPECT_EQ(now().llm.summary_profile_id, c.chosen);
  }
}

// The only profile is an Ollama one with the id "local". It does not match the provider, so the
// built-in candidate is appended, and its own id "local" is already taken.
TEST_F(OnboardingChoiceTest, TheBuiltInProfileTakesANewIdWhenAHandMadeOneHoldsLocal) {
  use_profiles({profile("local", P::Ollama)}, "local");
  expect_applied(choose(provider_pick("local")));
  ASSERT_EQ(profiles().size(), 2u);
  // The hand-made profile keeps its id, so other references to it stay valid; the newcomer is the
  // one renamed.
  EXPECT_EQ(profiles()[0], profile("local", P::Ollama));
  const LlmProfile& added = profiles()[1];
  EXPECT_NE(added.id, "local");
  EXPECT_EQ(added.provider, P::Local);
  EXPECT_EQ(added.name, "Built-in");
  EXPECT_EQ(now().llm.summary_profile_id, added.id);
}

// The built-in candidate takes a model only if a Local row lists it, hence the row with "small".
TEST_F(OnboardingChoiceTest, AnOfferedModelReachesTheBuiltInProfile) {
  offer({row(P::Local, "Built-in", R::Ready, std::nullopt, {"small"})});
  use_profiles({profile("o1", P::Ollama)}, "o1");
  expect_applied(choose(provider_pick("local", "small")));
  LlmProfile builtin = builtin_llm_profile();
  builtin.model = "small";
  EXPECT_EQ(profiles(), (std::vector{profile("o1", P::Ollama), builtin}));
}

TEST_F(OnboardingChoiceTest, SkipKeepsWhatAReturningUserHas) {
  Settings value = default_settings();
  // This flag alone separates the test from the first-run one below: with it a skip drops nothing,
  // so the dictation references to "local" stay too.
  value.onboarded_before = true;
  value.dictation_cleanup_profile_id = "local";
  value.dictation_app_overrides = {override_using("a", "local")};
  use_settings(value);

  expect_applied(choose({{"kind", "skip"}}, true));
  // Comparing whole settings proves that completion is the single difference.
  Settings expected = value;
  expected.onboarding_completed = true;
  EXPECT_EQ(now(), expected);
}

TEST_F(OnboardingChoiceTest, SkipOnAFirstRunDropsTheBuiltInProfile) {
  struct Case {
    std::optional<std::string> summary;
    std::optional<std::string> after;
  };
  // "o1" is kept, "local" goes with its profile, and "gone" is carried over as it stands because
  // it is not among the dropped ids.
  const Case cases[] = {{"o1", "o1"}, {"local", std::nullopt}, {"gone", "gone"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.summary.value_or("null"));
    use_profiles({profile("local", P::Local), profile("o1", P::Ollama)}, c.summary);
    expect_applied(choose({{"kind", "skip"}}));
    EXPECT_EQ(profiles(), std::vector{profile("o1", P::Ollama)});
    EXPECT_EQ(now().llm.summary_profile_id, c.after);
    EXPECT_FALSE(now().onboarding_completed);
  }
}

TEST_F(OnboardingChoiceTest, TheOfferedRowsProfileWinsOverTheSummaryProfile) {
  // Both profiles match the provider and "o1" is the summary profile, so a search by provider
  // would return "o1". The row's "o2" has to be tried first for this to pass.
  use_profiles({profile("o1", P::Ollama, "a"), profile("o2", P::Ollama, "b")}, "o1");
  offer(ollama_ready_rows("o2"));
  expect_applied(choose(provider_pick("ollama")));
  EXPECT_EQ(profiles(),
            (std::vector{profile("o1", P::Ollama, "a"), profile("o2", P::Ollama, "b")}));
  EXPECT_EQ(now().llm.summary_profile_id, "o2");
}

TEST_F(OnboardingChoiceTest, ACompletedOnboardingStaysCompleted) {
  Settings value = default_settings();
  value.onboarding_completed = true;
  use_settings(value);
  // Completion is false in this call, which must read as "leave it alone" and not as "reset it".
  expect_applied(choose(provider_pick("local")));
  EXPECT_TRUE(now().onboarding_completed);
}

TEST_F(OnboardingChoiceTest, AFailedWriteStillAppliesThePick) {
  // A directory at the file's path makes the write fail while the settings in memory can still
  // change. `expect_applied` cannot be used here, as it compares the file's text.
  std::filesystem::create_directories(file()); // a folder where the file goes
  offer(ollama_ready_rows());
  const auto answer = choose(provider_pick("ollama"), true);
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_TRUE(now().onboarding_completed);
  EXPECT_EQ(*answer, settings_to_json(now()));
  EXPECT_EQ(count_events("settings:changed"), 1u);
  // The failure is reported by its own event, next to the usual change event, and the command
  // still succeeds.
  EXPECT_EQ(count_events("settings:persist-failed"), 1u);
}

TEST_F(OnboardingChoiceTest, MalformedArgumentsChangeNothing) {
  struct Case {
    Json args;
    std::vector<std::string> error_parts;
  };
  // Each case has one defect, and the parts are fragments of the expected message: the argument's
  // name and, where it is given, the reason. The last case omits the completion flag entirely.
  const Case cases[] = {
      {{{"pick", {{"kind", "later"}}}, {"completeOnboarding", false}},
       {"`pick`", "settings_set_onboarding_summarization", "`provider`, `nothing`, `skip`"}},
      {{{"pick", {{"provider", "ollama"}}}, {"completeOnboarding", false}},
       {"`pick`", "missing field `kind`"}},
      {{{"pick", {{"kind", "provider"}}}, {"completeOnboarding", false}},
       {"`pick`", "missing field `provider`"}},
      {{{"pick", {{"kind", "provider"}, {"provider", 3}}}, {"completeOnboarding", false}},
       {"`pick`", "provider"}},
      {{{"pick", "nothing"}, {"completeOnboarding", false}}, {"`pick`"}},
      {{{"pick", {{"kind", "nothing"}}}, {"completeOnboarding", "yes"}}, {"`completeOnboarding`"}},
      {{{"pick", {{"kind", "nothing"}}}}, {"completeOnboarding"}},
  };
  const Settings before = now();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.dump());
    const auto answer = run(settings_set_onboarding_summarization_command,
                            "settings_set_onboarding_summarization", c.args);
    ASSERT_FALSE(answer);
    for (const auto& part : c.error_parts)
      EXPECT_NE(answer.error().message.find(part), std::string::npos) << answer.error().message;
  }
  // Checked once after the loop, which suffices because a change made by any case would still
  // show, or would have emitted an event.
  EXPECT_EQ(now(), before);
  EXPECT_TRUE(shell.emitted().empty());
}

TEST(OnboardingPickReading, ReadsEachKind) {
  struct Case {
    Json value;
    OnboardingPick pick;
  };
  using K = OnboardingPick::Kind;
  // The first case carries a provider that its kind does not use, so it must read back as the
  // default. Unknown keys such as "extra" are ignored, and a null model equals an absent one.
  const Case cases[] = {
      {{{"kind", "nothing"}, {"provider", "ollama"}}, {K::Nothing, P::Local, std::nullopt}},
      {{{"kind", "skip"}}, {K::Skip, P::Local, std::nullopt}},
      {{{"kind", "provider"}, {"provider", "codex"}, {"extra", 1}},
       {K::Provider, P::Codex, std::nullopt}},
      {{{"kind", "provider"}, {"provider", "ollama"}, {"model", "qwen3:4b"}},
       {K::Provider, P::Ollama, "qwen3:4b"}},
      {{{"kind", "provider"}, {"provider", "ollama"}, {"model", nullptr}},
       {K::Provider, P::Ollama, std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.dump());
    EXPECT_EQ(c.value.get<OnboardingPick>(), c.pick);
  }
}

} // namespace
} // namespace vorma::app::settings
