/*
 * Tests how the summary rows are built, which rows stay when detections overlap, and how agent
 * checks map to a readiness. The first tests call the row builder and the profile lookup directly
 * on hand-made settings and tag lists. The detection tests use fake probes, and the overlapping
 * ones are held on promises, so the order of finishing is fixed rather than timed. The last two
 * fixtures run the real checks against scripts that stand in for the agents; one adds a fake
 * Ollama server. Both give the API key variables no value, because a key in the developer's own
 * environment can change the readiness.
 */
#include "app/settings/onboarding_summaries.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "app/llm/cli_agent/testing/stand_in_tools.h"
#include "app/settings/cli_status.h"
#include "app/settings/store.h"
#include "app/settings/testing/command_fixture.h"
#include "app/settings/testing/fake_ollama.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::settings {
namespace {

using R = SummaryReadiness;
using llm::testing::ScopedEnv;
using llm::testing::StandInTools;
using llm::testing::tool_script;

LlmProfile profile(std::string id, LlmProviderKind provider,
                   std::optional<std::string> model = std::nullopt) {
  return LlmProfile{.id = std::move(id),
                    .name = "P " + id,
                    .provider = provider,
                    .model = std::move(model),
                    .base_url = std::nullopt};
}

Settings with_profiles(std::vector<LlmProfile> profiles,
                       std::optional<std::string> summary_profile_id = std::nullopt) {
  // The summary id is not checked against the profiles here, so a test can name one that matches
  // nothing, such as "gone".
  Settings s = default_settings();
  s.llm.profiles = std::move(profiles);
  s.llm.summary_profile_id = std::move(summary_profile_id);
  return s;
}

TagEntry tag(std::string name, std::optional<std::string> family = std::nullopt,
             std::optional<std::string> remote_host = std::nullopt) {
  TagEntry entry;
  entry.name = std::move(name);
  // Without a family the details stay as TagEntry makes them, so a test can show what the name
  // alone decides.
  if (family) entry.details = TagDetails{.parameter_size = "3B", .family = family};
  entry.remote_host = std::move(remote_host);
  return entry;
}

// Goes through to_json, so comparing the text also checks the key order and which fields are null.
std::string dump(const std::vector<SummaryOption>& rows) {
  OrderedJson out = OrderedJson::array();
  for (const auto& row : rows)
    out.push_back(to_json(row));
  return out.dump();
}

TEST(SummaryOptions, NothingInstalledGivesThreeUnreadyRows) {
  // No tag list at all means the server did not answer, which gives notInstalled; an empty list
  // would give noModels instead. Ollama's row has no label even then, unlike the two agents' rows.
  const auto rows =
      build_summary_options({R::NotInstalled, R::NotInstalled}, std::nullopt, with_profiles({}));
  EXPECT_EQ(dump(rows),
            R"([{"provider":"claudeCli","name":"Claude Code","model":null,"models":[],)"
            R"("readiness":"notInstalled","unreadyLabel":"Claude Code's command-line tool is not )"
            R"(installed","profileId":null},)"
            R"({"provider":"codex","name":"Codex","model":null,"models":[],)"
            R"("readiness":"notInstalled","unreadyLabel":"Codex's command-line tool is not )"
            R"(installed","profileId":null},)"
            R"({"provider":"ollama","name":"Ollama","model":null,"models":[],)"
            R"("readiness":"notInstalled","unreadyLabel":null,"profileId":null}])");
}

TEST(SummaryOptions, OnlyMissingOrUncheckedAgentsCarryALabel) {
  struct Case {
    R readiness;
    std::optional<std::string> codex_label;
  };
  const Case cases[] = {
      {R::Ready, std::nullopt},
      {R::SignedOut, std::nullopt},
      {R::KeyInTerminal, std::nullopt},
      {R::Unverified, std::nullopt},
      {R::NotInstalled, "Codex's command-line tool is not installed"},
      {R::TimedOut, "Couldn't check whether Codex is installed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(to_string(c.readiness)));
    // Claude stays Ready in each case, so row 0 shows that Codex's state does not spill into its
    // neighbour.
    const auto rows =
        build_summary_options({R::Ready, c.readiness}, std::nullopt, with_profiles({}));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].unready_label, std::nullopt);
    EXPECT_EQ(rows[1].readiness, c.readiness);
    EXPECT_EQ(rows[1].unready_label, c.codex_label);
  }
}

TEST(SummaryOptions, OllamaOffersOnlyLocalModelsThatWriteText) {
  struct Case {
    const char* what;
    std::vector<TagEntry> installed;
    R readiness;
    std::vector<std::string> models;
  };
  // Embedding models are recognised by name or by family, and the cases separate the two:
  // "all-minilm" is dropped for its family "bert" alone, while "mxbai-embed-large" has no family
  // and is dropped for its name. In the last case "bert-large" stays, because "bert" counts only
  // as a family and "BERT" is not the same family.
  const Case cases[] = {
      {"an empty server", {}, R::NoModels, {}},
      {"only embedding models",
       {tag("nomic-embed-text:latest", "nomic-bert"), tag("all-minilm", "bert"),
        tag("mxbai-embed-large")},
       R::NoModels,
       {}},
      {"an ordinary model after them",
       {tag("nomic-embed-text:latest", "nomic-bert"), tag("mxbai-embed-large"),
        tag("llama3.2:3b", "llama")},
       R::Ready,
       {"llama3.2:3b"}},
      {"a model served from elsewhere",
       {tag("gpt-oss:120b-cloud", "gptoss", "https://ollama.com:443"), tag("qwen3:4b", "qwen3")},
       R::Ready,
       {"qwen3:4b"}},
      // The name test is exact: a capitalised "Embed" is not an embedding model.
      {"names compared exactly",
       {tag("Embedder:7b", "llama"), tag("phi3", "phi3"), tag("bert-large", "BERT")},
       R::Ready,
       {"Embedder:7b", "phi3", "bert-large"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto rows = build_summary_options({}, c.installed, with_profiles({}));
    const SummaryOption& ollama = rows.at(2);
    EXPECT_EQ(ollama.readiness, c.readiness);
    EXPECT_EQ(ollama.models, c.models);
    // With no Ollama profile in the settings, the first usable model is preselected, not the first
    // installed one: in the third case that is "llama3.2:3b", although it stands last in the
    // server's list.
    EXPECT_EQ(ollama.model,
              c.models.empty() ? std::nullopt : std::optional<std::string>(c.models.front()));
    EXPECT_EQ(ollama.unready_label, std::nullopt);
  }
}

TEST(SummaryOptions, RowsStandForTheExistingProfileAndItsModel) {
  // The summary profile is of the Local provider, which has no row, so each row falls back to the
  // first profile of its own provider. That finds c1 for Claude Code and o1 for Ollama, and
  // nothing for Codex.
  const auto settings = with_profiles({profile("local", LlmProviderKind::Local),
                                       profile("o1", LlmProviderKind::Ollama, "mistral:7b"),
                                       profile("c1", LlmProviderKind::ClaudeCli)},
                                      "local");
  const auto rows = build_summary_options(
      {R::Ready, R::SignedOut}, std::vector{tag("llama3.2:3b"), tag("mistral:7b")}, settings);
  EXPECT_EQ(rows[0].profile_id, "c1");
  EXPECT_EQ(rows[0].model, std::nullopt); // agents propose no model of their own
  EXPECT_EQ(rows[1].profile_id, std::nullopt);
  EXPECT_EQ(rows[2].profile_id, "o1");
  EXPECT_EQ(rows[2].model, "mistral:7b"); // the profile's, not the server's first
  EXPECT_EQ(rows[2].models, (std::vector<std::string>{"llama3.2:3b", "mistral:7b"}));
}

TEST(SummaryOptions, ProfileForProviderPrefersTheSummaryProfile) {
  struct Case {
    std::optional<std::string> summary_profile_id;
    std::optional<std::string> chosen;
  };
  const Case cases[] = {
      {"x2", "x2"},         // the summary profile has the provider
      {"local", "x1"},      // it has another provider: the first of the provider
      {"gone", "x1"},       // it names no profile
      {std::nullopt, "x1"}, // there is none
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.summary_profile_id.value_or("null"));
    const auto settings = with_profiles({profile("local", LlmProviderKind::Local),
                                         profile("x1", LlmProviderKind::Codex),
                                         profile("x2", LlmProviderKind::Codex)},
                                        c.summary_profile_id);
    // The result points into settings.llm, so the settings are held in a named variable that
    // outlives it.
    const LlmProfile* found = profile_for_provider(settings.llm, LlmProviderKind::Codex);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->id, c.chosen);
    // A provider without a profile gives null even when a summary profile exists; a profile of
    // another provider is never returned in its place.
    EXPECT_EQ(profile_for_provider(settings.llm, LlmProviderKind::Ollama), nullptr);
  }
}

// A detection whose probes wait until the test lets them answer.
struct GatedDetection {
  explicit GatedDetection(R claude_answer) : claude(claude_answer) {}

  R claude;
  // Must be declared before `released`, which is initialised from it. The future is shared because
  // the three probes may wait on it from different threads.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Set by the claude probe alone, since setting a promise twice throws. One GatedDetection
  // therefore serves a single detection.
  std::promise<void> probing;

  // The probes capture `this`, so the object must outlive the detection that runs them. The test
  // declares its async futures after the gates, and they are destroyed, and so joined, first.
  SummaryProbes probes() {
    return {.agent =
                [this](std::string_view command) {
                  if (command == "claude") probing.set_value();
                  released.wait();
                  // Codex answers the same in both detections, so only Claude's row tells their
                  // results apart.
                  return command == "claude" ? claude : R::NotInstalled;
                },
            .ollama_tags = [this]() -> std::optional<std::string> {
              released.wait();
              return std::nullopt;
            }};
  }
};

class DetectionTest : public testing::SettingsCommandTest {};

TEST_F(DetectionTest, ADetectionKeepsTheRowsItReturns) {
  OfferedSummaryOptions offered;
  EXPECT_TRUE(offered.rows().empty());
  // SignedOut differs from the default NotInstalled, so rows 0 and 1 prove that the probe's answer
  // reached them.
  const SummaryProbes probes{.agent = [](std::string_view) { return R::SignedOut; },
                             .ollama_tags = [] { return std::optional<std::string>(); }};
  const auto rows = detect_summary_options(offered, probes, *state->settings);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].readiness, R::SignedOut);
  EXPECT_EQ(rows[1].readiness, R::SignedOut);
  EXPECT_EQ(rows[2].readiness, R::NotInstalled);
  EXPECT_EQ(offered.rows(), rows);
}

TEST_F(DetectionTest, AnEarlierDetectionFinishingLastLeavesTheLaterRows) {
  OfferedSummaryOptions offered;
  GatedDetection first(R::SignedOut);
  GatedDetection second(R::Ready);
  // The async policy is needed: a deferred task would not start until get(), and the wait on
  // `probing` below would never end.
  auto first_done = std::async(std::launch::async, [&] {
    return detect_summary_options(offered, first.probes(), *state->settings);
  });
  // Without this wait the second detection could begin first, and the two would swap roles.
  first.probing.get_future().wait(); // the first has taken its generation
  auto second_done = std::async(std::launch::async, [&] {
    return detect_summary_options(offered, second.probes(), *state->settings);
  });
  second.probing.get_future().wait();

  // The second detection finishes while the first is still held in its probes, so the Ready rows
  // are kept first.
  second.release.set_value();
  const auto later = second_done.get();
  EXPECT_EQ(offered.rows(), later);
  // Now the older detection finishes last. Its rows are refused for keeping but still returned, so
  // the two results differ in Claude's row.
  first.release.set_value();
  const auto earlier = first_done.get();
  EXPECT_EQ(earlier[0].readiness, R::SignedOut); // still answered to its caller
  EXPECT_EQ(offered.rows(), later);
  EXPECT_EQ(offered.rows()[0].readiness, R::Ready);
}

// An earlier detection's rows stand until a later one has finished: a choice
// made from an answer while a newer detection is still probing is checked
// against that answer, never against no rows.
TEST(OfferedSummaryOptions, AnEarlierDetectionIsKeptUntilALaterOneFinishes) {
  OfferedSummaryOptions offered;
  // The two row sets differ only in Claude's readiness, which is enough for the row comparison to
  // tell them apart.
  const auto earlier = build_summary_options({}, std::nullopt, with_profiles({}));
  const auto later =
      build_summary_options({.claude = SummaryReadiness::Ready}, std::nullopt, with_profiles({}));
  // Both generations are taken before either keeps its rows. The first can still keep its own,
  // because only a newer generation that has already kept rows blocks it; once the second has done
  // so, the same call returns false.
  const std::uint64_t first = offered.begin_detection();
  const std::uint64_t second = offered.begin_detection();
  EXPECT_TRUE(offered.keep_unless_newer_kept(first, earlier));
  EXPECT_EQ(offered.rows(), earlier);
  EXPECT_TRUE(offered.keep_unless_newer_kept(second, later));
  EXPECT_EQ(offered.rows(), later);
  EXPECT_FALSE(offered.keep_unless_newer_kept(first, earlier));
  EXPECT_EQ(offered.rows(), later);
}

// The command with its real probes: stand-in agents and a local Ollama.
class SummaryOptionsCommandTest : public testing::SettingsCommandTest {
protected:
  // The members are built before this body runs, so the tools and the offered rows exist when they
  // are handed over. The command reaches them through the app, so they must be registered before a
  // test runs it.
  SummaryOptionsCommandTest() {
    state->cli_tools = tools_.shared_finder();
    app.register_state(state);
    app.manage(offered_);
  }

  StandInTools tools_;
  ScopedEnv anthropic_{"ANTHROPIC_API_KEY", nullptr};
  ScopedEnv openai_{"OPENAI_API_KEY", nullptr};
  testing::FakeOllama ollama_;
  // Takes its address from the fake server, so it must be declared after `ollama_`.
  ScopedEnv base_{"VORMA_OLLAMA_BASE", ollama_.base().c_str()};
  std::shared_ptr<OfferedSummaryOptions> offered_ = std::make_shared<OfferedSummaryOptions>();
};

TEST_F(SummaryOptionsCommandTest, AnswersAndKeepsTheThreeRows) {
  // No codex script is written here and the expected row says notInstalled, so a real installation
  // would break the comparison.
  if (tools_.installed_on_machine("codex")) GTEST_SKIP() << "codex is installed on this machine";
  tools_.write("claude", tool_script("echo 2.1.3", R"(echo '{"loggedIn":true}')"));
  // The embedding model comes first in the list, so the answer shows that it is left out and that
  // "llama3.2:3b" is preselected.
  ollama_.set_tags(200,
                   R"({"models":[{"name":"nomic-embed-text","details":{"family":"nomic-bert"}},)"
                   R"({"name":"llama3.2:3b","size":2019393189,"details":{"family":"llama"}}]})");

  const auto answer =
      run(settings_onboarding_summary_options_command, "settings_onboarding_summary_options");
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(
      answer->dump(),
      R"([{"provider":"claudeCli","name":"Claude Code","model":null,"models":[],)"
      R"("readiness":"ready","unreadyLabel":null,"profileId":null},)"
      R"({"provider":"codex","name":"Codex","model":null,"models":[],)"
      R"("readiness":"notInstalled","unreadyLabel":"Codex's command-line tool is not )"
      R"(installed","profileId":null},)"
      R"({"provider":"ollama","name":"Ollama","model":"llama3.2:3b","models":["llama3.2:3b"],)"
      R"("readiness":"ready","unreadyLabel":null,"profileId":null}])");
  OrderedJson kept = OrderedJson::array();
  for (const auto& row : offered_->rows())
    kept.push_back(to_json(row));
  EXPECT_EQ(kept, *answer);
  EXPECT_TRUE(shell.emitted().empty()); // the settings are only read
}

class CliReadinessTest : public ::testing::Test {
protected:
  StandInTools tools_;
  ScopedEnv anthropic_{"ANTHROPIC_API_KEY", nullptr};
  ScopedEnv openai_{"OPENAI_API_KEY", nullptr};
};

TEST_F(CliReadinessTest, MapsTheVersionAndSignInChecks) {
  struct Case {
    const char* what;
    const char* command;
    std::string script;
    R readiness;
  };
  // The first script argument answers the version check and the second the sign-in check. A
  // failing exit does not hide a readable sign-in answer: `loggedIn` false with exit 1 is
  // SignedOut, while text that cannot be read is Unverified. A failed version check, here exit 3,
  // still leaves Codex Ready, but one that hangs gives TimedOut.
  const Case cases[] = {
      {"claude signed in", "claude", tool_script("echo 2.1.3", R"(echo '{"loggedIn":true}')"),
       R::Ready},
      {"claude signed out", "claude",
       tool_script("echo 2.1.3", R"(echo '{"loggedIn":false}'; exit 1)"), R::SignedOut},
      {"claude unreadable status", "claude", tool_script("echo 2.1.3", "echo what"), R::Unverified},
      {"codex signed out", "codex",
       tool_script("echo codex-cli 0.50.0", "echo 'Not logged in' >&2; exit 1"), R::SignedOut},
      {"codex without a version is still installed", "codex",
       tool_script("exit 3", "echo 'Logged in using ChatGPT' >&2"), R::Ready},
      {"codex whose version check hangs", "codex", tool_script("exec sleep 30", "true"),
       R::TimedOut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tools_.write(c.command, c.script);
    // The short limit ends the 30-second sleep after about 300 ms; the other scripts have to
    // answer within the same limit.
    EXPECT_EQ(cli_readiness(tools_.finder(), c.command, std::chrono::milliseconds(300)),
              c.readiness);
  }
}

TEST_F(CliReadinessTest, AKeyInTheEnvironmentSignsCodexIn) {
  // Overrides the empty value from the fixture for this test. The script still reports "Not logged
  // in" with exit 1, which gives SignedOut in the table above, so Ready can come only from the
  // key.
  ScopedEnv key{"OPENAI_API_KEY", "sk-test"};
  tools_.write("codex", tool_script("echo 0.50.0", "echo 'Not logged in' >&2; exit 1"));
  EXPECT_EQ(cli_readiness(tools_.finder(), "codex"), R::Ready);
}

TEST_F(CliReadinessTest, AMissingAgentIsNotAskedAnything) {
  if (tools_.installed_on_machine("claude")) GTEST_SKIP() << "claude is installed on this machine";
  EXPECT_EQ(cli_readiness(tools_.finder(), "claude"), R::NotInstalled);
  // One lookup shows that the check stops once the agent is not found, without looking it up again
  // for the sign-in state.
  EXPECT_EQ(tools_.lookups(), 1);
}

} // namespace
} // namespace vorma::app::settings
