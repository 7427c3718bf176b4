/*
 * Checks how a streamed reply is put together and passed on. Reasoning and content pieces go into
 * one reply text, with think marks around the reasoning, while a recording sink keeps each push in
 * order, so both the final text and the exact sequence can be compared. Further tests take the
 * think span off a finished text and drive the summary sink, which passes a piece on only while
 * its run id is the current one.
 */
#include "app/llm/streaming_tokens.h"

#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "app/activity/testing/activity_fixture.h"
#include "app/llm/think_tags.h"

namespace vorma::app::llm {
namespace {

struct RecordingSink final : TokenSink {
  std::vector<std::string> pieces;
  void push(std::string_view piece) override { pieces.emplace_back(piece); }
};

TEST(ReplyMarks, ReasoningIsWrappedAndEveryPieceIsPushed) {
  ReplyState reply;
  RecordingSink sink;
  append_reasoning(reply, "weigh", sink);
  append_reasoning(reply, "ing", sink);
  append_content(reply, "A", sink);
  append_content(reply, "B", sink);
  // Reasoning that resumes after content opens a second span, so one reply can hold two pairs of
  // marks.
  append_reasoning(reply, "again", sink);
  // Even an empty content piece closes the open span and is pushed itself, which leaves
  // `close_reasoning` nothing to add.
  append_content(reply, "", sink);
  close_reasoning(reply, sink);
  EXPECT_EQ(reply.text, "<think>weighing</think>AB<think>again</think>");
  EXPECT_EQ(sink.pieces, (std::vector<std::string>{"<think>", "weigh", "ing", "</think>", "A", "B",
                                                   "<think>", "again", "</think>", ""}));
  EXPECT_FALSE(reply.in_reasoning);
}

TEST(ReplyMarks, OllamaEndRuleMakesALoneReasoningSpanTheReply) {
  struct Case {
    const char* what;
    std::vector<std::string> reasoning;
    bool got_content;
    std::optional<std::string> finish;
    std::string text;
    std::vector<std::string> last_pushes;
  };
  // Only "stop" without content turns " word " into the bare "word"; the sink then gets the
  // closing mark and the word once more. The other rows with reasoning keep the marks and push the
  // closing mark alone.
  const Case cases[] = {
      {"reasoning only, stop", {" word "}, false, "stop", "word", {"</think>", "word"}},
      {"stopped at the limit", {" word "}, false, "length", "<think> word </think>", {"</think>"}},
      {"no finish reason", {"w"}, false, std::nullopt, "<think>w</think>", {"</think>"}},
      {"content arrived", {"w"}, true, "stop", "<think>w</think>", {"</think>"}},
      {"nothing at all", {}, false, "stop", "", {}},
  };
  for (const Case& c : cases) {
    ReplyState reply;
    RecordingSink sink;
    for (const auto& piece : c.reasoning)
      append_reasoning(reply, piece, sink);
    reply.got_content = c.got_content;
    // Counted after the reasoning went in, so the comparison below sees only what
    // `finish_reasoning_text` pushes.
    const auto before = sink.pieces.size();
    EXPECT_EQ(finish_reasoning_text(reply, c.finish, sink), c.text) << c.what;
    EXPECT_EQ(std::vector<std::string>(sink.pieces.begin() + static_cast<long>(before),
                                       sink.pieces.end()),
              c.last_pushes)
        << c.what;
  }
}

TEST(StripThinkTags, RemovesThroughTheFirstClosingMark) {
  // Text in front of the opening mark goes with the span, and what remains is trimmed, including
  // U+00A0 and U+2003. Where no span is removed the text stays as it is, outer spaces too.
  const std::pair<const char*, const char*> cases[] = {
      {"lead <think>why</think> answer ", "answer"},
      {"<think>a</think> mid <think>b</think> end", "mid <think>b</think> end"},
      {"<think>never closed ", "<think>never closed "},
      {" plain text ", " plain text "},
      {"</think> no opening ", "</think> no opening "},
      {"<THINK>x</THINK> y", "<THINK>x</THINK> y"},
      {"<think>x</think>\u00a0y\u2003", "y"},
  };
  for (const auto& [text, stripped] : cases)
    EXPECT_EQ(strip_think_tags(text), stripped) << text;
}

// The summary state as far as the sink sees it: one run in progress.
struct FakeRuns final : SummaryRuns {
  std::mutex mutex;
  std::optional<std::uint64_t> current;
  std::string streamed;
  bool append_if_current(std::uint64_t run_id, std::string_view piece) override {
    std::lock_guard lock(mutex);
    // An empty `current` equals no id, so a piece is also refused when no run is in progress.
    if (current != run_id) return false;
    streamed += piece;
    return true;
  }
};

class SummarySinkTest : public activity::testing::ActivityTest {
protected:
  std::vector<std::string> tokens() const {
    std::vector<std::string> out;
    for (const auto& e : shell_.emitted())
      if (e.event == "llm:token") out.push_back(e.payload.dump());
    return out;
  }
};

TEST_F(SummarySinkTest, PiecesOfTheCurrentRunReachItsTextAndTheWindows) {
  auto runs = std::make_shared<FakeRuns>();
  runs->current = 7;
  app_.manage<SummaryRuns>(runs);
  SummarySink sink(app_, "m1", 7);
  sink.push("Hel");
  // An empty piece adds nothing to the text but is still sent to the windows.
  sink.push("");
  EXPECT_EQ(runs->streamed, "Hel");
  EXPECT_EQ(tokens(), (std::vector<std::string>{R"({"meetingId":"m1","token":"Hel"})",
                                                R"({"meetingId":"m1","token":""})"}));
}

TEST_F(SummarySinkTest, PiecesOfAReplacedRunOrWithoutSummaryStateAreDropped) {
  SummarySink sink(app_, "m1", 7);
  sink.push("before the state exists");
  auto runs = std::make_shared<FakeRuns>();
  // The sink belongs to run 7, so with run 8 current the late piece must not mix into the new
  // text.
  runs->current = 8;
  runs->streamed = "new run";
  app_.manage<SummaryRuns>(runs);
  sink.push("late");
  EXPECT_EQ(runs->streamed, "new run");
  EXPECT_TRUE(tokens().empty());
}

} // namespace
} // namespace vorma::app::llm
