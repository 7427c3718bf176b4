/*
 * Checks how an answer becomes next steps, and the helpers on the way. Two tables feed
 * read_next_steps: one of answers it must accept, with the titles it must store, and one of
 * answers it must refuse, with the message. Separate tests look at the built steps as a whole, the
 * parsing without trimming, the fence removal, the length check, the quoting, the command setting
 * and the summary line. The name in a table row shows up when that row fails.
 */
#include "app/agent_window/wrap/reply.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vorma::app::agent_window {
namespace {

// The wording is repeated here rather than shared, so a change to the prefix in the code shows up
// as a failing test.
constexpr std::string_view kNotJson = "The assistant's reply was not the JSON asked for: ";

std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i)
    out += piece;
  return out;
}

// The texts go into the JSON as they are, so a quote or a backslash in them would have to come
// already escaped.
std::string one(std::string_view title, std::string_view detail) {
  return R"({"proposals": [{"title": ")" + std::string(title) + R"(", "detail": ")" +
         std::string(detail) + R"("}]})";
}

// Two faults at once, a fourth proposal and an empty title, to show which of them is reported.
const std::string kFour = R"({"proposals": [{"title": "", "detail": "d"}, {"title": "b",
  "detail": "d"}, {"title": "c", "detail": "d"}, {"title": "e", "detail": "d"}]})";

struct Accepted {
  const char* name;
  std::string answer;
  std::vector<std::string> titles; // as stored
};

// The last rows sit on the limits. Eighty é are 160 bytes but 80 characters and pass, as do 80
// letters with spaces around them, since the count is taken after trimming. The row with white
// space uses a no-break space and an ideographic space, which plain ASCII trimming would leave in
// place.
const Accepted kAccepted[] = {
    {"plain object",
     R"({"proposals": [{"title": " Send the notes ", "detail": "At 00:14:03."},
      {"title": "Book a room", "detail": "At 00:20:00."}]})",
     {"Send the notes", "Book a room"}},
    {"nothing worth doing", R"({"proposals": []})", {}},
    {"fenced with json tag", "```json\n" + one("Send it", "At 00:01:00.") + "\n```", {"Send it"}},
    {"fenced without tag", "```\n" + one("Send it", "At 00:01:00.") + "\n```", {"Send it"}},
    {"fence and answer in white space",
     "\n\u00a0 ```json\n" + one("Send it", "d") + "\n```\u3000\n",
     {"Send it"}},
    {"one-element array form", R"([[{"title": "A", "detail": "B"}]])", {"A"}},
    {"two-element step form",
     R"({"proposals": [["A", "B"], {"detail": "D", "title": "C"}]})",
     {"A", "C"}},
    {"title of 80", one(repeated("a", 80), "d"), {repeated("a", 80)}},
    {"title of 80 within spaces", one("  " + repeated("a", 80) + "  ", "d"), {repeated("a", 80)}},
    {"title of 80 letters beyond ASCII", one(repeated("é", 80), "d"), {repeated("é", 80)}},
    {"detail of 300", one("t", repeated("d", 300)), {"t"}},
};

TEST(ReadNextSteps, AcceptsTheReplyAskedFor) {
  for (const Accepted& c : kAccepted) {
    SCOPED_TRACE(c.name);
    const auto steps = read_next_steps(c.answer, "turn-7", NextStepCommands::Ask);
    ASSERT_TRUE(steps) << steps.error().message;
    ASSERT_EQ(steps->size(), c.titles.size());
    for (std::size_t i = 0; i < steps->size(); ++i)
      EXPECT_EQ((*steps)[i].title, c.titles[i]);
  }
}

struct Refused {
  const char* name;
  std::string answer;
  std::string failure; // the whole text, or with `not_json` how it begins
  bool not_json;
  std::vector<std::string> names; // what the refusal must name (key, place)
};

Refused exactly(const char* name, std::string answer, std::string failure) {
  return {name, std::move(answer), std::move(failure), false, {}};
}

// Only the prefix and the given names are checked, so the rest of the wording may change without
// touching these rows.
Refused not_json(const char* name, std::string answer, std::vector<std::string> names = {}) {
  return {name, std::move(answer), std::string(kNotJson), true, std::move(names)};
}

const Refused kRefused[] = {
    not_json("fence tag with hyphen", "```json-x\n" + one("a", "b") + "\n```"),
    not_json("fence tag with space", "```json x\n" + one("a", "b") + "\n```"),
    not_json("fence holding another fence", "```json\n" + one("a", "```") + "\n```"),
    not_json("fence without line feed", "```" + one("a", "b") + "```"),
    not_json("sentence before the document", "Here you go: " + one("a", "b")),
    exactly("second document after the first", one("a", "b") + "\n" + one("c", "d"),
            std::string(kNotJson) + "trailing characters at line 2 column 1"),
    not_json("empty answer", ""),
    exactly("foreign top-level key", R"({"proposals": [], "summary": "x"})",
            std::string(kNotJson) +
                "unknown key `summary`, expected `proposals` at line 1 column 32"),
    exactly("foreign step key",
            "{\"proposals\": [\n  {\"title\": \"a\", \"detail\": \"b\", \"why\": 1}]}",
            std::string(kNotJson) +
                "unknown key `why`, expected `title` or `detail` at line 2 column 40"),
    not_json("repeated step key", R"({"proposals": [{"title": "a", "title": "b", "detail": "c"}]})",
             {"`title`", "line 1 column"}),
    not_json("repeated top-level key", R"({"proposals": [], "proposals": []})", {"`proposals`"}),
    exactly("missing detail", R"({"proposals": [{"title": "a"}]})",
            std::string(kNotJson) + "missing key `detail` at line 1 column 29"),
    not_json("missing proposals", R"({})", {"`proposals`"}),
    not_json("title of another type", R"({"proposals": [{"title": 3, "detail": "b"}]})",
             {"a number", "a string", "line 1 column"}),
    not_json("proposals not a list", R"({"proposals": {}})"),
    not_json("top level a list of two", R"([[], []])"),
    not_json("step array of three", R"({"proposals": [["a", "b", "c"]]})"),
    not_json("top level a string", R"("proposals")"),
    exactly("four proposals, the first without title", kFour,
            "The assistant proposed more than 3 next steps."),
    exactly("title only spaces", one("   ", "d"),
            "One of the assistant's next steps had no title."),
    exactly("detail empty", one("t", ""), "One of the assistant's next steps had no detail."),
    exactly("title of 81", one(repeated("a", 81), "d"),
            "A next step's title was longer than 80 characters."),
    exactly("title of 81 letters beyond ASCII", one(repeated("ß", 81), "d"),
            "A next step's title was longer than 80 characters."),
    exactly("detail of 301", one("t", repeated("d", 301)),
            "A next step's detail was longer than 300 characters."),
    exactly("first failing element decides",
            R"({"proposals": [{"title": "a", "detail": ")" + repeated("d", 301) +
                R"("}, {"title": "", "detail": "d"}]})",
            "A next step's detail was longer than 300 characters."),
};

TEST(ReadNextSteps, RefusesAnythingElseWithTheUsersSentence) {
  for (const Refused& c : kRefused) {
    SCOPED_TRACE(c.name);
    const auto steps = read_next_steps(c.answer, "turn-7", NextStepCommands::Ask);
    // error() may be read only when there is no value, so the test stops here if the answer was
    // accepted.
    ASSERT_FALSE(steps);
    const std::string& message = steps.error().message;
    if (c.not_json)
      EXPECT_TRUE(message.starts_with(c.failure)) << message;
    else
      EXPECT_EQ(message, c.failure);
    for (const std::string& name : c.names)
      EXPECT_NE(message.find(name), std::string::npos) << message << " lacks " << name;
  }
}

TEST(ReadNextSteps, MakesOpenStepsNumberedFromTheTurn) {
  // The raw string leaves the escapes to the JSON parser, which turns them into a no-break space
  // and a line feed; trimming then takes both off and leaves B. The third proposal uses the array
  // form and is numbered like the others.
  const auto steps = read_next_steps(R"({"proposals": [{"title": " A ", "detail": "\u00a0B\n"},
      {"title": "C", "detail": "D"}, ["E", "F"]]})",
                                     "turn-7", NextStepCommands::JustRun);
  ASSERT_TRUE(steps) << steps.error().message;
  const std::vector<TurnNextStep> expected = {
      {"turn-7-step-1", "A", "B", NextStepStatus::Open, std::nullopt, NextStepCommands::JustRun},
      {"turn-7-step-2", "C", "D", NextStepStatus::Open, std::nullopt, NextStepCommands::JustRun},
      {"turn-7-step-3", "E", "F", NextStepStatus::Open, std::nullopt, NextStepCommands::JustRun},
  };
  EXPECT_EQ(*steps, expected);
}

TEST(ParseNextStepsReply, KeepsTheTextsAsGiven) {
  // The escaped quote is decoded but the spaces around the title stay, since trimming is left to
  // read_next_steps.
  const auto steps =
      parse_next_steps_reply(R"({"proposals": [{"title": " a\"b ", "detail": "c"}]})");
  ASSERT_TRUE(steps) << steps.error().message;
  ASSERT_EQ(steps->size(), 1u);
  EXPECT_EQ((*steps)[0].title, " a\"b ");
}

TEST(CleanReplyText, RemovesOneFenceAtMost) {
  struct Case {
    std::string answer;
    std::string cleaned;
  };
  // The third case holds a fence within a fence and comes back whole, not with one layer gone. A
  // fence with nothing in it gives an empty text. Two closing backticks, a space in the tag and a
  // carriage return after the fence each keep the text from counting as fenced.
  for (const Case& c : {
           Case{"  {}  ", "{}"},
           Case{"```json\n {} \n```", "{}"},
           Case{"```\n```\n{}\n```\n```", "```\n```\n{}\n```\n```"},
           Case{"```json\n```", ""},
           Case{"```json\n``", "```json\n``"},
           Case{"```js on\n{}\n```", "```js on\n{}\n```"},
           Case{"```\r\n{}\n```", "```\r\n{}\n```"},
       }) {
    EXPECT_EQ(clean_reply_text(c.answer), c.cleaned) << c.answer;
  }
}

TEST(CheckStepLength, CountsCharactersOfTheTrimmedValue) {
  // Three letters inside em spaces fit a limit of 3, and so do three Japanese characters that take
  // nine bytes.
  EXPECT_TRUE(check_step_length("title", " \u2003abc\u2003 ", 3));
  EXPECT_TRUE(check_step_length("title", "日本語", 3));
  const auto longer = check_step_length("detail", "abcd", 3);
  ASSERT_FALSE(longer);
  EXPECT_EQ(longer.error().message, "A next step's detail was longer than 3 characters.");
}

TEST(QuoteJsonText, WritesAStringLiteralWithoutRawLineBreaks) {
  struct Case {
    std::string text;
    std::string quoted;
  };
  // The NUL case gives its length of 6, because a plain literal would end the string at the NUL.
  // Letters beyond ASCII stay as they are, and an invalid byte is replaced before quoting.
  for (const Case& c : {
           Case{"plain", R"("plain")"},
           Case{"My \"big\" folder", R"("My \"big\" folder")"},
           Case{"back\\slash", R"("back\\slash")"},
           Case{"a\nb\tc\rd\be\ff", R"("a\nb\tc\rd\be\ff")"},
           Case{std::string("nul\0x\x1f", 6), R"("nul\u0000x\u001f")"},
           Case{"a\u2028b\u2029c\u0085d", R"("a\u2028b\u2029c\u0085d")"},
           Case{"Grüße — 日本", "\"Grüße — 日本\""},
           Case{"bad\xff", "\"bad\uFFFD\""},
           Case{"", R"("")"},
       }) {
    EXPECT_EQ(quote_json_text(c.text), c.quoted) << c.text;
  }
}

TEST(StepCommandsFor, FollowsTheShellToolAndItsConfirmation) {
  struct Case {
    bool bash;
    bool confirm;
    NextStepCommands commands;
  };
  // Without the shell tool the confirmation setting makes no difference.
  for (const Case& c : {
           Case{false, true, NextStepCommands::Off},
           Case{false, false, NextStepCommands::Off},
           Case{true, true, NextStepCommands::Ask},
           Case{true, false, NextStepCommands::JustRun},
       }) {
    settings::AgentProfile profile;
    if (c.bash) profile.tools = {settings::WorkspaceTool::Bash};
    profile.commands_need_confirmation = c.confirm;
    EXPECT_EQ(step_commands_for(profile), c.commands) << c.bash << c.confirm;
  }
}

TEST(NextStepsSummary, NamesTheCountWithoutAFullStop) {
  EXPECT_EQ(next_steps_summary(0), kNothingToFollowUp);
  EXPECT_EQ(next_steps_summary(1), "Next, I could do one thing");
  EXPECT_EQ(next_steps_summary(2), "Next, I could do two things");
  EXPECT_EQ(next_steps_summary(3), "Next, I could do three things");
  // From four on the number is written in digits.
  EXPECT_EQ(next_steps_summary(4), "Next, I could do 4 things");
}

} // namespace
} // namespace vorma::app::agent_window
