/*
 * Hands clean_spoken_text() a buffer and a list of tags and checks the text given on, the tag
 * found and what stays in the buffer. One table covers single calls, and a second test carries a
 * held-back end over into the next call.
 */
#include "app/agent_window/answer/spoken_text.h"

#include <gtest/gtest.h>

namespace vorma::app::agent_window {
namespace {

// `pending` is the buffer before the call and `left` the buffer after it. In every row text, tag
// and left joined together give pending again, because a cut drops nothing.
struct ScanCase {
  std::string name;
  std::string pending;
  std::vector<std::string_view> tags;
  std::string text;
  std::optional<std::string> tag;
  std::string left;
};

TEST(CleanSpokenText, CutsAtTheEarliestTagOrHoldsBackAPossibleTagStart) {
  // In "ab</spok" the last 6 of 8 bytes begin "</spoken>", so 2 bytes are given on. "a<b" ends
  // with no beginning of the tag, so the bracket goes out with the rest.
  const std::vector<ScanCase> cases = {
      {"word and a tag start", "Hello <spo", {"<spoken>"}, "Hello ", std::nullopt, "<spo"},
      {"the rest of the tag arrived", "<spoken>Hi", {"<spoken>"}, "", "<spoken>", "Hi"},
      {"a lone opening bracket before a closing tag", "a<", {"</spoken>"}, "a", std::nullopt, "<"},
      {"the earliest of two tags wins",
       "a</spoken>b<declined>c",
       {"<spoken>", "<declined>"},
       "a</spoken>b",
       "<declined>",
       "c"},
      {"earliest by position, not by list order",
       "x<declined>y<spoken>z",
       {"<spoken>", "<declined>"},
       "x",
       "<declined>",
       "y<spoken>z"},
      {"only a possible tag start", "<", {"<spoken>"}, "", std::nullopt, "<"},
      {"no bracket at all",
       "plain text",
       {"<spoken>", "<declined>"},
       "plain text",
       std::nullopt,
       ""},
      {"ends with a whole tag", "done</spoken>", {"</spoken>"}, "done", "</spoken>", ""},
      {"empty buffer", "", {"<spoken>"}, "", std::nullopt, ""},
      {"all but the last byte of a tag", "x<spoken", {"<spoken>"}, "x", std::nullopt, "<spoken"},
      {"the longest start over all tags is held",
       "ab</spok",
       {"<spoken>", "</spoken>"},
       "ab",
       std::nullopt,
       "</spok"},
      {"a bracket that cannot start the tag is given on",
       "a<b",
       {"<spoken>"},
       "a<b",
       std::nullopt,
       ""},
      {"equal starts: the shorter of a tag and its beginning",
       "a<spoken>b",
       {"<spoken>", "<sp"},
       "a",
       "<sp",
       "oken>b"},
      {"multi-byte text before a tag start",
       "Grüße <",
       {"<declined>"},
       "Grüße ",
       std::nullopt,
       "<"},
      {"an empty tag in the list is ignored", "a<", {"", "<spoken>"}, "a", std::nullopt, "<"},
      {"the start of the second tag of the list is held",
       "ok <decl",
       {"<spoken>", "<declined>"},
       "ok ",
       std::nullopt,
       "<decl"},
      {"only the awaited tag cuts",
       "no<spoken>yes<declined>",
       {"<declined>"},
       "no<spoken>yes",
       "<declined>",
       ""},
  };
  for (const ScanCase& c : cases) {
    // The call shortens its buffer, so it works on a copy of the constant case.
    std::string pending = c.pending;
    const SpokenCut cut = clean_spoken_text(pending, c.tags);
    EXPECT_EQ(cut.text, c.text) << c.name;
    EXPECT_EQ(cut.tag, c.tag) << c.name;
    EXPECT_EQ(pending, c.left) << c.name;
  }
}

TEST(CleanSpokenText, HeldTagStartCompletesWithTheNextPiece) {
  // Of these 9 bytes the last 4 may begin the tag, so 5 are given on and "<spo" waits.
  std::string pending = "Note <spo";
  EXPECT_EQ(clean_spoken_text(pending, {"<spoken>"}).text, "Note ");
  pending += "ken>Said.";
  // The buffer now reads "<spoken>Said.", so the tag is found at position 0 and the text before it
  // is empty.
  const SpokenCut cut = clean_spoken_text(pending, {"<spoken>"});
  EXPECT_EQ(cut.text, "");
  EXPECT_EQ(cut.tag, "<spoken>");
  EXPECT_EQ(pending, "Said.");
}

} // namespace
} // namespace vorma::app::agent_window
