// Follows a JSON text as it grows, a piece at a time, and tells whether what
// it has read so far is one whole value, may still become one, or never can;
// each byte is looked at once, however many pieces the text comes in.
//
//   JsonPrefix prefix;
//   prefix.feed("{\"a\":");   // Open
//   prefix.feed(" [1]}");     // Whole
//   prefix.feed(" x");        // Broken
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vorma::app::llm {

class JsonPrefix {
public:
  enum class State {
    Open,   // nothing but white space yet, or a value not finished
    Whole,  // one value, then only white space
    Broken, // no continuation makes it JSON
  };
  State feed(std::string_view piece);
  State state() const { return state_; }

private:
  // What may come next outside a string, a number or a literal.
  enum class Expect : std::uint8_t {
    Value,
    ValueOrClose, // just after "["
    Key,
    KeyOrClose, // just after "{"
    Colon,
    CommaOrClose,
    Nothing, // the outermost value has ended
  };
  // Inside a token.
  enum class Token : std::uint8_t {
    None,
    String,
    Escape,
    Hex,
    Literal,
    Minus,  // "-"
    Zero,   // a leading "0"
    Digits, // integer digits
    Dot,    // "." with no fraction digit yet
    Fraction,
    Exponent, // "e" or "E"
    ExponentSign,
    ExponentDigits,
  };
  bool step(char c);
  bool number(char c);
  bool outside_token(char c);
  bool close(char c);
  void end_value();

  State state_ = State::Open;
  Expect expect_ = Expect::Value;
  Token token_ = Token::None;
  bool key_ = false;         // the string being read is an object's key
  bool started_ = false;     // the outermost value has begun
  std::string nesting_;      // the open containers, "{" or "["
  std::string_view literal_; // the rest of "true", "false" or "null" still to come
  int hex_left_ = 0;         // digits still to come in a "\u" escape
};

} // namespace vorma::app::llm
