/*
 * Plays replies through StreamedAnswer piece by piece and checks both what came out while
 * streaming and the parts composed at the end. The table in answer_cases() serves two tests: one
 * feeds the pieces as written, the other cuts the same text at every byte and expects equal
 * results. The remaining tests cover the open and close flags, the reset between messages and runs
 * that gave no answer.
 */
#include "app/agent_window/answer/streamed_answer.h"

#include <gtest/gtest.h>

#include <vector>

namespace vorma::app::agent_window {
namespace {

// What one stream gave while it streamed, and the parts composed at its end.
struct Streamed {
  std::string visible;
  std::string spoken;
  // Counted and not just noted, so a part reported as opened or closed twice shows up.
  int opened = 0;
  int closed = 0;
  TurnAnswer parts;
};

// Feeds the pieces to a fresh answer, adds up what each call gives and composes the parts as for a
// run that ended Answered.
Streamed stream(bool speak, bool may_decline, const std::vector<std::string>& pieces) {
  StreamedAnswer answer(speak, may_decline);
  Streamed out;
  std::string raw;
  for (const std::string& piece : pieces) {
    const FedPiece fed = answer.feed(piece);
    out.visible += fed.visible;
    out.spoken += fed.spoken;
    out.opened += fed.spoken_opened ? 1 : 0;
    out.closed += fed.spoken_closed ? 1 : 0;
    raw += piece;
  }
  // compose_turn_answer() takes the answer by value, so it is moved in here and not used again.
  out.parts = compose_turn_answer(std::move(answer), TurnOutcome::answered(raw));
  return out;
}

// The streamed columns and the kept ones may differ: a spoken part alone shows nothing while
// streaming, yet its text becomes the body.
struct AnswerCase {
  std::string name;
  bool speak;
  bool may_decline;
  std::vector<std::string> pieces;
  std::string visible; // shown while streaming
  std::string spoken;  // said while streaming
  std::string body;
  std::optional<std::string> spoken_part;
  // No value means that nothing was declined, while an empty string means a declined line without
  // text, as "<declined> </declined>" gives.
  std::optional<std::string> declined;
  bool written_is_spoken;
};

const std::vector<AnswerCase>& answer_cases() {
  // Where the stream ends inside the spoken part, "Cut off </sp" streams just "Cut off " because
  // "</sp" may still become the closing tag. Composing gives those 4 bytes back to the spoken
  // part, and the body joins the lead "Before." to it with an empty line between.
  static const std::vector<AnswerCase> cases = {
      {"a tag cut across pieces",
       true,
       false,
       {"Hello <spo", "ken>Hi there.</spoken>The answer."},
       "Hello The answer.",
       "Hi there.",
       "Hello The answer.",
       "Hi there.",
       std::nullopt,
       false},
      {"written repeats the spoken part",
       true,
       false,
       {"<spoken>Done.</spoken>Done."},
       "Done.",
       "Done.",
       "Done.",
       "Done.",
       std::nullopt,
       true},
      {"written repeats the spoken words across other white space",
       true,
       false,
       {"<spoken>Two  words</spoken>\nTwo\u00a0words\u2003"},
       "\nTwo\u00a0words\u2003",
       "Two  words",
       "Two  words",
       "Two  words",
       std::nullopt,
       true},
      {"written differs from the spoken part by a word",
       true,
       false,
       {"<spoken>Yes.</spoken> Yes, done. "},
       " Yes, done. ",
       "Yes.",
       "Yes, done.",
       "Yes.",
       std::nullopt,
       false},
      {"only a spoken part",
       true,
       false,
       {"<spoken>It is three.</spoken>"},
       "",
       "It is three.",
       "It is three.",
       "It is three.",
       std::nullopt,
       true},
      {"no spoken tag ever comes",
       true,
       false,
       {"  The plain answer <s"},
       "  The plain answer ",
       "",
       "The plain answer <s",
       std::nullopt,
       std::nullopt,
       false},
      {"the stream ends inside the spoken part",
       true,
       false,
       {"Before. <spoken>Cut off </sp"},
       "Before. ",
       "Cut off ",
       "Before.\n\nCut off </sp",
       "Cut off </sp",
       std::nullopt,
       true},
      {"a blank spoken part is no spoken part",
       true,
       false,
       {"<spoken> \n</spoken>Text"},
       "Text",
       " \n",
       "Text",
       std::nullopt,
       std::nullopt,
       false},
      {"lead and written joined directly",
       true,
       false,
       {"Note: <spoken>Hi.</spoken> More. "},
       "Note:  More. ",
       "Hi.",
       "Note:  More.",
       "Hi.",
       std::nullopt,
       false},
      {"a declined line",
       false,
       true,
       {"<declined>It was a remark to a colleague.</declined>"},
       "",
       "",
       "",
       std::nullopt,
       "It was a remark to a colleague.",
       false},
      {"declined after text that was shown",
       false,
       true,
       {"Sure. <declined>Not for me."},
       "Sure. ",
       "",
       "",
       std::nullopt,
       "Not for me.",
       false},
      {"declined after the spoken and written parts",
       true,
       true,
       {"<spoken>Yes.</spoken>Written. <declined> later </declined>tail"},
       "Written. ",
       "Yes.",
       "",
       std::nullopt,
       "later",
       false},
      {"an empty declined line is still a declined line",
       true,
       true,
       {"<declined> </declined>"},
       "",
       "",
       "",
       std::nullopt,
       "",
       false},
      {"may decline only: a spoken tag is plain text",
       false,
       true,
       {"<spoken>Hi</spoken>"},
       "<spoken>Hi</spoken>",
       "",
       "<spoken>Hi</spoken>",
       std::nullopt,
       std::nullopt,
       false},
      {"speak only: a later declined tag is plain text",
       true,
       false,
       {"<spoken>Hi.</spoken>Text <declined>x"},
       "Text <declined>x",
       "Hi.",
       "Text <declined>x",
       "Hi.",
       std::nullopt,
       false},
      {"no flags: shown as it comes and kept untrimmed",
       false,
       false,
       {"  <spoken>x</spo", "ken> y <declined>  "},
       "  <spoken>x</spoken> y <declined>  ",
       "",
       "  <spoken>x</spoken> y <declined>  ",
       std::nullopt,
       std::nullopt,
       false},
      {"multi-byte text in every part",
       true,
       false,
       {"Grüße <spoken>Schön.</spoken>Ça va."},
       "Grüße Ça va.",
       "Schön.",
       "Grüße Ça va.",
       "Schön.",
       std::nullopt,
       false},
  };
  return cases;
}

// `how` is added to the failure text to tell which way of cutting the pieces went wrong.
void expect_case(const AnswerCase& c, const Streamed& got, const std::string& how) {
  EXPECT_EQ(got.visible, c.visible) << c.name << how;
  EXPECT_EQ(got.spoken, c.spoken) << c.name << how;
  // Stops this helper before the body is read through the optional; the calling loop goes on with
  // its next case.
  ASSERT_TRUE(got.parts.body) << c.name << how;
  EXPECT_EQ(*got.parts.body, c.body) << c.name << how;
  EXPECT_EQ(got.parts.spoken, c.spoken_part) << c.name << how;
  EXPECT_EQ(got.parts.declined, c.declined) << c.name << how;
  EXPECT_EQ(got.parts.written_is_spoken, c.written_is_spoken) << c.name << how;
  // Composing leaves the next steps untouched, so they must come out empty.
  EXPECT_TRUE(got.parts.next_steps.empty()) << c.name << how;
}

TEST(StreamedAnswer, SplitsAndComposesTheParts) {
  for (const AnswerCase& c : answer_cases())
    expect_case(c, stream(c.speak, c.may_decline, c.pieces), "");
}

// Where the back end cuts its pieces must change nothing the user sees or hears.
TEST(StreamedAnswer, OutputDoesNotDependOnWhereThePiecesAreCut) {
  for (const AnswerCase& c : answer_cases()) {
    std::string whole;
    for (const std::string& piece : c.pieces)
      whole += piece;
    // The table has no columns for the open and close counts, so the run with the whole text in
    // one piece supplies the expected ones.
    const Streamed at_once = stream(c.speak, c.may_decline, {whole});
    // Cutting at 0 and at the full size gives an empty first or second piece, so feeding nothing
    // is covered too.
    for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
      // A cut may fall inside a multi-byte character such as the "ü" of "Grüße", which is why the
      // joined totals are compared and not the single pieces.
      const Streamed two =
          stream(c.speak, c.may_decline, {whole.substr(0, cut), whole.substr(cut)});
      expect_case(c, two, " cut at " + std::to_string(cut));
      EXPECT_EQ(two.opened, at_once.opened) << c.name << " cut at " << cut;
      EXPECT_EQ(two.closed, at_once.closed) << c.name << " cut at " << cut;
    }
    std::vector<std::string> bytes;
    for (char ch : whole)
      bytes.emplace_back(1, ch);
    // The hardest cut: "<spoken>" arrives in eight calls, of which the first seven must hold
    // everything back and the eighth opens the part.
    const Streamed byte_by_byte = stream(c.speak, c.may_decline, bytes);
    expect_case(c, byte_by_byte, " byte by byte");
    EXPECT_EQ(byte_by_byte.opened, at_once.opened) << c.name;
    EXPECT_EQ(byte_by_byte.closed, at_once.closed) << c.name;
  }
}

TEST(StreamedAnswer, ReportsTheSpokenPartOpeningAndClosingOnce) {
  StreamedAnswer answer(true, false);
  // "<spok" is just a possible tag start, so nothing may be reported as opened yet.
  const FedPiece first = answer.feed("<spok");
  EXPECT_FALSE(first.spoken_opened);
  const FedPiece second = answer.feed("en>Hi</spoken>");
  EXPECT_TRUE(second.spoken_opened);
  EXPECT_TRUE(second.spoken_closed);
  EXPECT_EQ(second.spoken, "Hi");
  // The spoken part has closed and no declined tag is awaited, so this second pair of tags is
  // ordinary written text and raises no flag.
  const FedPiece third = answer.feed("<spoken>again</spoken>");
  EXPECT_FALSE(third.spoken_opened);
  EXPECT_FALSE(third.spoken_closed);
  EXPECT_EQ(third.visible, "<spoken>again</spoken>");
}

TEST(StreamedAnswer, ANewMessageDropsTheEarlierTextButKeepsTheFlags) {
  StreamedAnswer answer(true, true);
  // Leaves text in the lead, the spoken part and the written part, and "<decl" waiting in the
  // buffer, so that reset() has something to empty in each of them.
  answer.feed("Let me look. <spoken>Looking.</spoken>Old text <decl");
  answer.set_muted();
  answer.set_voice_opened();
  answer.reset();
  // These flags belong to the whole answer and not to one message, so they outlast the reset.
  EXPECT_TRUE(answer.muted());
  EXPECT_TRUE(answer.voice_opened());
  EXPECT_TRUE(answer.speak());
  EXPECT_TRUE(answer.may_decline());
  // The held-back "<decl" is gone too: it does not join the new message.
  const FedPiece fed = answer.feed("ined>x<spoken>New.</spoken>New answer.");
  // Had "<decl" survived, the buffer would read "<declined>x..." and the new message would vanish
  // into a declined line.
  EXPECT_EQ(fed.visible, "ined>xNew answer.");
  EXPECT_TRUE(fed.spoken_opened);
  // The outcome carries "raw", yet the body checked below is built from the text that was fed.
  const TurnAnswer parts = compose_turn_answer(std::move(answer), TurnOutcome::answered("raw"));
  ASSERT_TRUE(parts.body);
  EXPECT_EQ(*parts.body, "ined>xNew answer.");
  EXPECT_EQ(parts.spoken, "New.");
  EXPECT_EQ(parts.declined, std::nullopt);
}

// Half of a spoken part and half of a written one are fed first, so the missing parts come from
// the outcome's kind and not from a lack of text.
TEST(StreamedAnswer, ARunThatDidNotAnswerHasNoBodyAndKeepsItsOutcome) {
  for (OutcomeKind kind :
       {OutcomeKind::Unready, OutcomeKind::Busy, OutcomeKind::Stopped, OutcomeKind::ExitTimedOut,
        OutcomeKind::Failed, OutcomeKind::NoOutput, OutcomeKind::Notice, OutcomeKind::Superseded}) {
    StreamedAnswer answer(true, true);
    answer.feed("<spoken>Half said.</spoken>Half written");
    TurnOutcome outcome{kind, "The assistant couldn't finish: boom", BackendStatus{}};
    // The outcome is passed as a copy, which leaves the local one intact for the comparison below.
    const TurnAnswer parts = compose_turn_answer(std::move(answer), outcome);
    EXPECT_FALSE(parts.body) << static_cast<int>(kind);
    EXPECT_EQ(parts.spoken, std::nullopt) << static_cast<int>(kind);
    EXPECT_EQ(parts.declined, std::nullopt) << static_cast<int>(kind);
    EXPECT_FALSE(parts.written_is_spoken) << static_cast<int>(kind);
    EXPECT_EQ(parts.outcome.kind, kind);
    EXPECT_EQ(parts.outcome.text, outcome.text);
    EXPECT_TRUE(parts.outcome.cause.has_value());
  }
}

} // namespace
} // namespace vorma::app::agent_window
