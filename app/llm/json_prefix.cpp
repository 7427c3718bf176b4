/*
 * Runs JSON text through a small state machine one byte at a time, keeping between calls only
 * where it stands: the token being read, what may follow it, and a stack of open brackets. A byte
 * goes to the current token first; when a value ends, end_value() derives from the stack what may
 * come next, and later bytes are judged against that. No text is buffered, so a piece may stop in
 * the middle of an escape, a literal or a number.
 */
#include "app/llm/json_prefix.h"

namespace vorma::app::llm {

namespace {

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

} // namespace

JsonPrefix::State JsonPrefix::feed(std::string_view piece) {
  // The failing byte may have left the fields half changed, so nothing after it is read.
  if (state_ == State::Broken) return state_;
  for (char c : piece)
    if (!step(c)) return state_ = State::Broken;
  // A number at the outermost level is whole where it stands, though more
  // digits could follow.
  const bool number_ends =
      nesting_.empty() && (token_ == Token::Zero || token_ == Token::Digits ||
                           token_ == Token::Fraction || token_ == Token::ExponentDigits);
  const bool ended = token_ == Token::None && expect_ == Expect::Nothing;
  // Whole can fall back to Open: "1" is Whole, "1." is Open again, and "1.5" is Whole once more.
  return state_ = started_ && (ended || number_ends) ? State::Whole : State::Open;
}

bool JsonPrefix::step(char c) {
  switch (token_) {
  case Token::None: return outside_token(c);
  case Token::String:
    if (c == '"') {
      token_ = Token::None;
      if (key_)
        expect_ = Expect::Colon;
      else
        end_value();
    } else if (c == '\\') {
      token_ = Token::Escape;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      // Control characters must be escaped inside a string. The cast keeps bytes from 0x80 up,
      // negative where char is signed, from being refused here.
      return false;
    }
    return true;
  case Token::Escape:
    if (c == 'u') {
      token_ = Token::Hex;
      hex_left_ = 4;
      return true;
    }
    // A one-letter escape ends with this byte, so the string resumes whether or not the letter is
    // valid; a bad one breaks the text anyway.
    token_ = Token::String;
    return std::string_view("\"\\/bfnrt").find(c) != std::string_view::npos;
  case Token::Hex:
    if (!is_hex(c)) return false;
    if (--hex_left_ == 0) token_ = Token::String;
    return true;
  case Token::Literal:
    // front() is valid because outside_token() sets at least three characters and the token ends
    // as soon as the last one is taken.
    if (c != literal_.front()) return false;
    literal_.remove_prefix(1);
    if (literal_.empty()) {
      token_ = Token::None;
      end_value();
    }
    return true;
  default: return number(c);
  }
}

// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?, ended by the first
// character that cannot continue it.
bool JsonPrefix::number(char c) {
  const bool digit = is_digit(c);
  const bool exponent = c == 'e' || c == 'E';
  Token next = Token::None; // None: the number ends before `c`
  switch (token_) {
  case Token::Minus:
    if (!digit) return false;
    next = c == '0' ? Token::Zero : Token::Digits;
    break;
  // A digit after a leading zero ends the number, and outside_token() then refuses it; that is how
  // "01" breaks.
  case Token::Zero: next = c == '.' ? Token::Dot : exponent ? Token::Exponent : Token::None; break;
  case Token::Digits:
    next = digit ? Token::Digits : c == '.' ? Token::Dot : exponent ? Token::Exponent : Token::None;
    break;
  case Token::Dot:
    if (!digit) return false;
    next = Token::Fraction;
    break;
  case Token::Fraction:
    next = digit ? Token::Fraction : exponent ? Token::Exponent : Token::None;
    break;
  case Token::Exponent:
    if (c == '+' || c == '-')
      next = Token::ExponentSign;
    else if (digit)
      next = Token::ExponentDigits;
    else
      return false;
    break;
  case Token::ExponentSign:
    if (!digit) return false;
    next = Token::ExponentDigits;
    break;
  case Token::ExponentDigits: next = digit ? Token::ExponentDigits : Token::None; break;
  default: return false;
  }
  if (next != Token::None) {
    token_ = next;
    return true;
  }
  // Numbers have no closing mark, so `c` belongs to what follows. In "[12,", the comma first ends
  // 12, which makes expect_ CommaOrClose, and is then read as a separator. With the two calls
  // swapped, it would be judged by the expectation from before the number.
  token_ = Token::None;
  end_value();
  return outside_token(c);
}

bool JsonPrefix::outside_token(char c) {
  if (is_json_space(c)) return true;
  switch (expect_) {
  case Expect::ValueOrClose:
    // Only an array just opened may close here; after a comma expect_ is Value, so "[1,]" breaks.
    if (c == ']') return close(c);
    [[fallthrough]];
  case Expect::Value:
    started_ = true;
    switch (c) {
    case '{':
      nesting_.push_back('{');
      expect_ = Expect::KeyOrClose;
      return true;
    case '[':
      nesting_.push_back('[');
      expect_ = Expect::ValueOrClose;
      return true;
    case '"':
      token_ = Token::String;
      key_ = false;
      return true;
    case '-': token_ = Token::Minus; return true;
    case 't': literal_ = "rue"; break;
    case 'f': literal_ = "alse"; break;
    case 'n': literal_ = "ull"; break;
    default:
      if (!is_digit(c)) return false;
      token_ = c == '0' ? Token::Zero : Token::Digits;
      return true;
    }
    token_ = Token::Literal;
    return true;
  case Expect::KeyOrClose:
    if (c == '}') return close(c);
    [[fallthrough]];
  case Expect::Key:
    if (c != '"') return false;
    token_ = Token::String;
    key_ = true;
    return true;
  case Expect::Colon:
    if (c != ':') return false;
    expect_ = Expect::Value;
    return true;
  case Expect::CommaOrClose:
    if (c == ',') {
      // back() has an element: end_value() sets CommaOrClose only while a container is open.
      expect_ = nesting_.back() == '{' ? Expect::Key : Expect::Value;
      return true;
    }
    return close(c);
  case Expect::Nothing: return false;
  }
  return false;
}

bool JsonPrefix::close(char c) {
  const char opening = c == '}' ? '{' : c == ']' ? '[' : '\0';
  if (opening == '\0' || nesting_.empty() || nesting_.back() != opening) return false;
  nesting_.pop_back();
  // A closed container is itself a finished value, so the pop must come first. In "[[1]]" the
  // first "]" leaves one "[" and a comma or close may follow; the second empties the stack and
  // nothing but white space may.
  end_value();
  return true;
}

void JsonPrefix::end_value() {
  expect_ = nesting_.empty() ? Expect::Nothing : Expect::CommaOrClose;
}

} // namespace vorma::app::llm
