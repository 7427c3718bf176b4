/*
 * Tests how the Ollama address is chosen, how the model list is fetched and read, and the check
 * and list commands built on both. The address and parsing tests work on plain strings; the others
 * talk to a fake server or to a port where nothing listens. Commands take their address from
 * VORMA_OLLAMA_BASE, so those tests set it through a scoped override that puts the earlier value
 * back.
 */
#include "app/settings/ollama.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "app/settings/testing/command_fixture.h"
#include "app/settings/testing/fake_ollama.h"

namespace vorma::app::settings {
namespace {

using testing::ClosedPort;
using testing::FakeOllama;

// Points the Ollama address at a test server for one test.
class OllamaBaseOverride {
public:
  // An empty value sets the variable to empty text; it does not remove it.
  explicit OllamaBaseOverride(const std::string& value) {
    // Copied before `setenv`, which may make the pointer from `getenv` invalid.
    if (const char* old = std::getenv("VORMA_OLLAMA_BASE")) previous_ = old;
    ::setenv("VORMA_OLLAMA_BASE", value.c_str(), 1);
  }
  // Overrides may be nested: locals are destroyed in reverse order, so each one restores what the
  // one before it had set.
  ~OllamaBaseOverride() {
    if (previous_)
      ::setenv("VORMA_OLLAMA_BASE", previous_->c_str(), 1);
    else
      ::unsetenv("VORMA_OLLAMA_BASE");
  }

private:
  // Empty when the variable was not set at all, which is kept apart from being set to empty text.
  std::optional<std::string> previous_;
};

TEST(OllamaAddress, AnOverrideCountsOnlyAsPlainHttpToALoopbackOrigin) {
  const struct {
    std::string_view given;
    std::optional<std::string> origin;
  } cases[] = {
      {"http://127.0.0.1:5000", "http://127.0.0.1:5000"},
      {"http://127.0.0.1:5000/", "http://127.0.0.1:5000"},
      {"http://127.8.9.10:5000", "http://127.8.9.10:5000"},
      {"http://LOCALHOST:11434", "http://localhost:11434"},
      {"http://[::1]:8080", "http://[::1]:8080"},
      {"http://127.0.0.1", "http://127.0.0.1:80"},
      {"https://127.0.0.1:5000", std::nullopt},
      {"http://192.168.1.20:11434", std::nullopt},
      {"http://example.com:11434", std::nullopt},
      {"http://127.0.0.1.example.com:11434", std::nullopt},
      {"http://127.0.0.1:5000/api", std::nullopt},
      {"http://127.0.0.1:5000/?x=1", std::nullopt},
      {"http://someone@127.0.0.1:5000", std::nullopt},
      {"ftp://127.0.0.1:5000", std::nullopt},
      {"127.0.0.1:5000", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(loopback_ollama_origin(c.given), c.origin) << c.given;
}

TEST(OllamaAddress, IsTheFixedLoopbackPortUnlessALoopbackOverrideIsSet) {
  {
    OllamaBaseOverride none("");
    EXPECT_EQ(ollama_base_url(), "http://127.0.0.1:11434");
  }
  {
    OllamaBaseOverride test_server("http://127.0.0.1:4567/");
    EXPECT_EQ(ollama_base_url(), "http://127.0.0.1:4567");
  }
  {
    // A refused override is not an error; the fixed address is used as if none were set.
    OllamaBaseOverride elsewhere("http://ollama.example.com:11434");
    EXPECT_EQ(ollama_base_url(), "http://127.0.0.1:11434");
  }
}

// The first size is above 4294967295 and would not fit in 32 bits. Members the reader has no use
// for, such as `digest` and `extra`, are passed over.
TEST(OllamaTagList, ReadsEveryEntryInOrderWithItsOptionalParts) {
  const auto models = fetch_ollama_models(R"({
    "models": [
      {"name": "llama3:8b", "size": 4661224676, "digest": "abc",
       "details": {"parameter_size": "8.0B", "family": "llama", "format": "gguf"}},
      {"name": "tiny"},
      {"name": "nulls", "size": null, "details": null, "remote_host": null},
      {"name": "cloud", "details": {}, "remote_host": "https://ollama.com:443"}
    ],
    "extra": true
  })");
  ASSERT_EQ(models.size(), 4u);
  EXPECT_EQ(models[0], (TagEntry{"llama3:8b", 4661224676u, TagDetails{"8.0B", "llama"}, {}}));
  EXPECT_EQ(models[1], (TagEntry{"tiny", {}, {}, {}}));
  EXPECT_EQ(models[2], (TagEntry{"nulls", {}, {}, {}}));
  // An empty `details` object is present with empty parts, unlike the null one above, which counts
  // as absent.
  EXPECT_EQ(models[3], (TagEntry{"cloud", {}, TagDetails{}, "https://ollama.com:443"}));
}

// The list is read whole or not at all: {"name": "a"} is good by itself, but is lost when its
// neighbour lacks a name or when text follows the JSON.
TEST(OllamaTagList, AnythingUnreadableGivesAnEmptyList) {
  const std::string_view bodies[] = {
      "",
      "not json",
      "[]",
      R"({"tags": []})",
      R"({"models": null})",
      R"({"models": {"name": "a"}})",
      R"({"models": [{"name": "a"}, {"size": 3}]})", // one entry without a name spoils all
      R"({"models": [{"name": 7}]})",
      R"({"models": [{"name": "a", "size": -1}]})",
      R"({"models": [{"name": "a", "size": 1.5}]})",
      R"({"models": [{"name": "a", "details": "8B"}]})",
      R"({"models": [{"name": "a", "details": {"parameter_size": 8}}]})",
      R"({"models": [{"name": "a", "remote_host": false}]})",
      R"({"models": [{"name": "a"}]} trailing)",
  };
  for (std::string_view body : bodies)
    EXPECT_TRUE(fetch_ollama_models(body).empty()) << body;
}

TEST(OllamaTagList, IsTheBodyOfASuccessfulAnswerAndNothingOtherwise) {
  FakeOllama ollama;
  ollama.set_tags(200, R"({"models":[{"name":"a"}]})");
  EXPECT_EQ(list_ollama_tags(ollama.base()), R"({"models":[{"name":"a"}]})");
  ASSERT_EQ(ollama.requests().size(), 1u);
  EXPECT_EQ(ollama.requests()[0].method, "GET");
  EXPECT_EQ(ollama.requests()[0].target, "/api/tags");
  EXPECT_FALSE(ollama.requests()[0].has_header("authorization"));

  // The body would be a valid list, so the status alone is the reason for getting nothing.
  ollama.set_tags(500, R"({"models":[]})");
  EXPECT_EQ(list_ollama_tags(ollama.base()), std::nullopt);

  ClosedPort nothing;
  EXPECT_EQ(list_ollama_tags(nothing.base()), std::nullopt);
}

// The call blocks for the whole limit, so this test lasts that long; without a limit it would
// never return.
TEST(OllamaTagList, ASilentServerGivesNothingOnceItsTimeLimitPasses) {
  FakeOllama ollama;
  ollama.stall_tags();
  EXPECT_EQ(list_ollama_tags(ollama.base()), std::nullopt);
}

// Leaves the address alone; each test overrides it after making its own server, whose `base()` it
// needs.
class OllamaCommandTest : public testing::SettingsCommandTest {};

TEST_F(OllamaCommandTest, CheckIsTrueOnlyWhenTheRootAnswersWithSuccess) {
  FakeOllama ollama;
  OllamaBaseOverride at(ollama.base());
  EXPECT_EQ(run(settings_check_ollama_command, "settings_check_ollama"), OrderedJson(true));
  EXPECT_EQ(ollama.requests().at(0).target, "/");

  // The server is reachable and answers, but an answer without success is not enough.
  ollama.set_root_status(503);
  EXPECT_EQ(run(settings_check_ollama_command, "settings_check_ollama"), OrderedJson(false));

  ClosedPort nothing;
  OllamaBaseOverride closed(nothing.base());
  EXPECT_EQ(run(settings_check_ollama_command, "settings_check_ollama"), OrderedJson(false));
}

TEST_F(OllamaCommandTest, ListGivesNameSizeAndParameterSizeOfEachModel) {
  FakeOllama ollama;
  ollama.set_tags(200, R"({"models":[
      {"name":"llama3:8b","size":4661224676,"details":{"parameter_size":"8.0B"}},
      {"name":"bare"}]})");
  OllamaBaseOverride at(ollama.base());
  const auto listed = run(settings_list_ollama_models_command, "settings_list_ollama_models");
  ASSERT_TRUE(listed) << listed.error().message;
  // Comparing the dumped text also fixes the order of the members and shows missing values as
  // null.
  EXPECT_EQ(listed->dump(), R"([{"name":"llama3:8b","size":4661224676,"parameterSize":"8.0B"},)"
                            R"({"name":"bare","size":null,"parameterSize":null}])");

  // Unreadable JSON and an unreachable server both give an empty list and not a failure, so the
  // result alone can't tell them from a server with no models.
  ollama.set_tags(200, "{");
  EXPECT_EQ(run(settings_list_ollama_models_command, "settings_list_ollama_models"),
            OrderedJson::array());
  ClosedPort nothing;
  OllamaBaseOverride closed(nothing.base());
  EXPECT_EQ(run(settings_list_ollama_models_command, "settings_list_ollama_models"),
            OrderedJson::array());
}

} // namespace
} // namespace vorma::app::settings
