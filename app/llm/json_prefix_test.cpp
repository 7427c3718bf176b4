/*
 * Checks the prefix reader against a table of texts and the state each must end in, with
 * nlohmann::json as a second judge of which texts are whole. Each text is fed in two pieces at
 * every possible cut, and a second test checks that Broken is never left.
 */
#include "app/llm/json_prefix.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vorma::app::llm {
namespace {

using State = JsonPrefix::State;

TEST(JsonPrefix, TellsWholeOpenAndBrokenText) {
  struct Case {
    const char* text;
    State state;
  };
  const Case cases[] = {
      {"", State::Open},
      {" \n\t\r", State::Open},
      {"{", State::Open},
      {R"({"a":)", State::Open},
      {R"({"a":[1,2.5e-3,-0,"x\u00e9\n",true,false,null,{}]})", State::Whole},
      {"[] \n", State::Whole},
      {"12", State::Whole},
      {"-", State::Open},
      {"\"\\u12", State::Open},
      {"[1,", State::Open},
      {"[1 2", State::Broken},
      {"[1,]", State::Broken},
      {"{\"a\" 1}", State::Broken},
      {"{1:2}", State::Broken},
      {"[}", State::Broken},
      {"01", State::Broken},
      {"1.", State::Open},
      {"1.e", State::Broken},
      {"tru", State::Open},
      {"trux", State::Broken},
      {"\"a\nb\"", State::Broken},
      {"\"\\x\"", State::Broken},
      {"{} {}", State::Broken},
      {"[DONE]", State::Broken},
      {"keep-alive", State::Broken},
  };
  for (const Case& c : cases) {
    const std::string text = c.text;
    // Whole only where the JSON reader reads it.
    EXPECT_EQ(c.state == State::Whole, !nlohmann::json::parse(text, nullptr, false).is_discarded())
        << text;
    // Both ends are included, so one piece is empty at the first and last cut. The cuts between
    // fall inside tokens, as in "tr" and "ux", and show that the state carries across the seam.
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      JsonPrefix prefix;
      prefix.feed(text.substr(0, cut));
      EXPECT_EQ(prefix.feed(text.substr(cut)), c.state) << text << " cut at " << cut;
    }
  }
}

TEST(JsonPrefix, StaysBroken) {
  JsonPrefix prefix;
  EXPECT_EQ(prefix.feed("]"), State::Broken);
  // "[]" alone would be Whole; it is Broken here only because of the piece before it.
  EXPECT_EQ(prefix.feed("[]"), State::Broken);
  EXPECT_EQ(prefix.state(), State::Broken);
}

} // namespace
} // namespace vorma::app::llm
