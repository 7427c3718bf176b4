/*
 * Runs the refine command end to end against a library database and a scripted chat server. SetUp
 * stores a profile that points at that server, one replacement rule and two dictations; a test
 * then queues a reply, calls the command and compares the stored row, the texts sent to the model
 * and the invalidation events. The failure tests check the same places to show that nothing was
 * sent, stored or announced. A last test calls the function directly on an app handle without
 * state.
 */
#include "app/dictation/refine_command.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/commands/testing/command_fixture.h"
#include "app/llm/testing/stream_fixture.h"
#include "app/settings/secret_store.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "platform/credentials/testing/memory_store.h"
#include "platform/shell/testing/fake_shell.h"

namespace vorma::app::dictation {
namespace {

using llm::testing::sse_content;

class RefineDictation : public commands::testing::LibraryCommandTest {
protected:
  void SetUp() override {
    // The base goes first, since the lines below use its state, directory and database.
    LibraryCommandTest::SetUp();
    settings::Settings s;
    s.llm.profiles = {
        {"p1", "Work model", settings::LlmProviderKind::Custom, "m", chat_.base() + "/v1"}};
    s.dictation_replacements = {{"zeta flow", "ZetaFlow"}};
    state_->settings = std::make_shared<settings::SettingsStore>(dir_.path() / "settings.json", s);
    state_->secrets = std::make_shared<settings::SecretStore>(
        std::make_shared<credentials::testing::MemoryCredentialStore>());
    // 'raw' was never cleaned, while 'done' holds different spoken and cleaned texts and an older
    // profile name, so a test can tell which text was used and whether the row changed.
    exec("INSERT INTO dictation (id, text, cleanedText, createdAt, durationMs, wordCount, "
         "refinedWith) VALUES ('raw', 'open zeta flow', NULL, 1, 1, 3, NULL),"
         "('done', 'open zeta flow', 'Open the flow.', 2, 1, 3, 'Old')");
  }

  CommandResult refine(std::string id, std::string source, std::string profile = "p1") {
    return call("refine_dictation", {{"id", id}, {"source", source}, {"profileId", profile}},
                refine_dictation_command);
  }
  // The reply arrives as a stream of two pieces, the text and then the end marker.
  void reply(std::string text) {
    chat_.answer({.pieces = {{sse_content(text)}, {"data: [DONE]\n\n"}}});
  }
  // The user message of each chat request.
  std::vector<std::string> asked() const {
    std::vector<std::string> out;
    // Index 1 is the second message of the request, after the system prompt.
    for (const auto& r : chat_.requests())
      out.push_back(nlohmann::json::parse(r.body).at("messages").at(1).at("content"));
    return out;
  }
  // Besides the activity log's own.
  std::vector<std::string> invalidations() const {
    std::vector<std::string> out;
    for (const auto& e : shell_.emitted())
      if (e.event == "db:invalidated" && e.payload.dump() != R"({"domains":["activity"]})")
        out.push_back(e.payload.dump());
    return out;
  }

  llm::testing::PieceServer chat_;
};

TEST_F(RefineDictation, StoresTheCleanedTextWithTheProfilesName) {
  // The reply keeps "zeta flow" as two words, so the stored "ZetaFlow" can only come from the
  // rules applied after the chat.
  reply("Open zeta flow, please.");
  auto done = refine("raw", "refined");
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(*done, OrderedJson(nullptr));
  // Never cleaned: the spoken text is where it starts.
  EXPECT_EQ(asked(), std::vector<std::string>{"open zeta flow"});
  EXPECT_EQ(rows("SELECT cleanedText, refinedWith FROM dictation WHERE id = 'raw'"),
            "Open ZetaFlow, please.|Work model");
  EXPECT_EQ(invalidations(), std::vector<std::string>{R"({"domains":["dictations"]})"});
}

TEST_F(RefineDictation, StartsFromTheChosenText) {
  reply("Fine.");
  ASSERT_TRUE(refine("done", "refined"));
  // The first call has already overwritten the cleaned text with "Fine."; the spoken text is a
  // separate column that the update leaves alone, so "raw" still finds it.
  ASSERT_TRUE(refine("done", "raw"));
  EXPECT_EQ(asked(), (std::vector<std::string>{"Open the flow.", "open zeta flow"}));
}

TEST_F(RefineDictation, Errors) {
  struct Case {
    const char* what;
    std::string id, source, profile;
    std::string error;
  };
  // Each case has one wrong argument and is refused before the chat, which is why no request may
  // reach the server.
  const std::vector<Case> cases = {
      {"unknown source", "raw", "spoken", "p1", "Unknown refine source: spoken"},
      {"no such dictation", "gone", "raw", "p1", "Dictation not found"},
      {"no such profile", "raw", "raw", "p9", "LLM profile not found"},
  };
  for (const auto& c : cases) {
    auto done = refine(c.id, c.source, c.profile);
    ASSERT_FALSE(done) << c.what;
    EXPECT_EQ(done.error().message, c.error) << c.what;
  }
  EXPECT_TRUE(chat_.requests().empty());
  EXPECT_TRUE(invalidations().empty());
}

TEST_F(RefineDictation, AnEmptyReplyLeavesTheRowAsItWas) {
  // A reply of blanks only counts as no output, so the earlier cleanup and its profile name
  // survive.
  reply("  ");
  auto done = refine("done", "raw");
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message, "Refinement produced no output");
  EXPECT_EQ(rows("SELECT cleanedText, refinedWith FROM dictation WHERE id = 'done'"),
            "Open the flow.|Old");
  EXPECT_TRUE(invalidations().empty());
}

TEST_F(RefineDictation, AFailedUpdateNamesTheDictation) {
  reply("Fine.");
  // The trigger aborts updates but not reads, so the lookup and the chat succeed and only the
  // final write fails.
  exec("CREATE TRIGGER refuse BEFORE UPDATE ON dictation BEGIN SELECT RAISE(ABORT, 'locked'); "
       "END");
  auto done = refine("raw", "raw");
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message, "Failed to update dictation raw: locked");
}

TEST(RefineDictationWithoutState, IsRefused) {
  shell::testing::FakeShell shell;
  Runtime runtime(1, 1);
  AppHandle app(shell, runtime);
  auto done = refine_dictation(app, "d1", "raw", "p1");
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message, "App state unavailable");
  // The source is looked at before the state, so this error wins although both conditions hold.
  EXPECT_EQ(refine_dictation(app, "d1", "x", "p1").error().message, "Unknown refine source: x");
  runtime.shutdown();
}

} // namespace
} // namespace vorma::app::dictation
