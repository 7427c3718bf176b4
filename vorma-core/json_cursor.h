// Where nlohmann's SAX parser is in a text: an input iterator that counts the
// bytes the parser takes, so a reader's own refusals (a wrong type, a missing
// or repeated key) can name the line and column they happened at.
//
//   JsonReadCursor cursor;
//   Json::sax_parse(CountingJsonInput(text, cursor, false), CountingJsonInput(text, cursor, true),
//                   &reader);  // the reader looks at cursor.consumed in its callbacks
//   error += " at " + to_string(json_position_at(text, cursor.consumed));
#pragma once

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

namespace vorma {

// How far the parser has read, shared by its input and the reader.
struct JsonReadCursor {
  std::size_t consumed = 0;
  // The parser has asked for a byte past the last one.
  bool reached_end = false;
};

class CountingJsonInput {
public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  // The begin (`is_end` false) or end iterator over `text`.
  CountingJsonInput(std::string_view text, JsonReadCursor& cursor, bool is_end)
      : text_(text), cursor_(&cursor), is_end_(is_end) {}

  reference operator*() const { return text_[cursor_->consumed]; }
  CountingJsonInput& operator++() {
    ++cursor_->consumed;
    return *this;
  }
  CountingJsonInput operator++(int) {
    CountingJsonInput before = *this;
    ++*this;
    return before;
  }
  friend bool operator==(const CountingJsonInput& a, const CountingJsonInput& b) {
    const bool equal = a.place() == b.place();
    if (equal && a.place() == a.text_.size()) a.cursor_->reached_end = true;
    return equal;
  }

private:
  std::size_t place() const { return is_end_ ? text_.size() : cursor_->consumed; }

  std::string_view text_;
  JsonReadCursor* cursor_;
  bool is_end_;
};

// A place in a text, counted in bytes: the line (1-based) and how many bytes of
// it have been read, so the column of the last byte read (0 when none).
struct JsonPosition {
  std::size_t line = 1;
  std::size_t column = 0;

  bool operator==(const JsonPosition&) const = default;
};

// "line 3 column 15".
std::string to_string(JsonPosition position);

// The position after the first `consumed` bytes of `text`.
JsonPosition json_position_at(std::string_view text, std::size_t consumed);

} // namespace vorma
