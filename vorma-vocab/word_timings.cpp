/*
 * Converts between word timings and their JSON text. For reading, the parser calls the handlers of
 * WordTimingsReader token by token; shape_ tells where in the text it stands and field_ which
 * value comes next, and together they decide whether a token is stored, skipped or refused. A
 * handler that returns false stops the parse, and the reason left in problem becomes the error.
 * Writing builds the text by hand, which fixes the key order and the number form, and the list
 * writer checks an entry before appending it.
 */
#include "vorma-vocab/word_timings.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>

#include <fmt/format.h>

#include "vorma-core/json.h"
#include "vorma-core/utf8.h"

namespace vorma::vocab {

namespace {

// A streaming reader over the parser's events, so that a key given twice, the
// three-value array form and the exact value types can be checked (a parsed
// document would already have merged duplicate keys and lost number kinds).
class WordTimingsReader final : public nlohmann::json_sax<Json> {
public:
  // Holds the entries finished so far, even when a later one is refused, so it counts only after a
  // successful parse.
  std::vector<WordTimingEntry> entries;
  std::string problem;

  bool null() override { return scalar("null"); }
  bool boolean(bool) override { return scalar("a boolean"); }
  bool number_integer(number_integer_t value) override {
    return number(static_cast<double>(value));
  }
  bool number_unsigned(number_unsigned_t value) override {
    return number(static_cast<double>(value));
  }
  bool number_float(number_float_t value, const string_t&) override { return number(value); }
  bool binary(binary_t&) override { return scalar("binary"); }

  bool string(string_t& value) override {
    if (skipping()) return true;
    if (!in_entry()) return refuse("an element is a string, not an entry");
    // The value of an unknown key is dropped whatever its type; the reader then waits for the next
    // key.
    if (field_ == Field::Other) {
      field_ = Field::None;
      return true;
    }
    if (field_ != Field::Word) return refuse("a time is not a number");
    word_ = std::move(value);
    return field_done();
  }

  bool start_object(std::size_t) override {
    if (skipping()) return nest();
    if (shape_ == Shape::Outside) return refuse("the text is not an array");
    if (shape_ == Shape::InList) {
      begin_entry(Shape::InObject);
      return true;
    }
    // The first nest() turns skipping on, and from there every handler lets tokens pass until the
    // matching end.
    if (shape_ == Shape::InObject && field_ == Field::Other) return nest();
    return refuse("a value of an entry is an object");
  }

  bool key(string_t& name) override {
    // Keys inside a skipped value do not count, so a nested "word" is no repeat of the entry's
    // own.
    if (skipping()) return true;
    if (name == "word") return choose(Field::Word, seen_word_);
    if (name == "startTime") return choose(Field::Start, seen_start_);
    if (name == "endTime") return choose(Field::End, seen_end_);
    // Unknown keys leave no mark, so they may occur more than once.
    field_ = Field::Other;
    return true;
  }

  bool end_object() override {
    if (skipping()) return unnest();
    // A flag is set at the key, but a value of the wrong type has already stopped the parse, so
    // three flags mean three stored values.
    if (!seen_word_ || !seen_start_ || !seen_end_) return refuse("an entry lacks a key");
    return end_entry();
  }

  bool start_array(std::size_t) override {
    if (skipping()) return nest();
    switch (shape_) {
    case Shape::Outside: shape_ = Shape::InList; return true;
    case Shape::InList:
      begin_entry(Shape::InTriple);
      // An array entry has no keys, so the expected field is set here and moved on by
      // field_done().
      field_ = Field::Word;
      return true;
    case Shape::InObject:
      if (field_ == Field::Other) return nest();
      return refuse("a value of an entry is an array");
    case Shape::InTriple:
    case Shape::Done: break;
    }
    return refuse("a value of an entry is an array");
  }

  bool end_array() override {
    if (skipping()) return unnest();
    if (shape_ == Shape::InList) {
      shape_ = Shape::Done;
      return true;
    }
    // Arrays inside an entry were skipped or refused at their start, so this end can only belong
    // to a three-value entry.
    if (triple_count_ != 3) return refuse("an array entry does not hold three values");
    return end_entry();
  }

  // Reached for malformed text, for anything after the list and for numbers too large for a
  // double.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    if (problem.empty()) problem = e.what();
    return false;
  }

private:
  enum class Shape { Outside, InList, InObject, InTriple, Done };
  enum class Field { None, Word, Start, End, Other };

  bool skipping() const { return skip_depth_ > 0; }
  bool in_entry() const { return shape_ == Shape::InObject || shape_ == Shape::InTriple; }

  bool nest() {
    ++skip_depth_;
    return true;
  }
  // For {"y":[1,{"z":null}]} under an unknown key the depth climbs to 3 and falls back to 0, and
  // only then is the next key of the entry expected.
  bool unnest() {
    if (--skip_depth_ == 0) field_ = Field::None;
    return true;
  }

  // Returns false so that a handler can record the reason and stop the parser in one statement.
  bool refuse(const char* why) {
    if (problem.empty()) problem = why;
    return false;
  }

  bool choose(Field field, bool& seen) {
    if (seen) return refuse("an entry repeats a key");
    seen = true;
    field_ = field;
    return true;
  }

  // Clears everything the previous entry left, including the word_ that end_entry() moved from.
  void begin_entry(Shape shape) {
    shape_ = shape;
    field_ = Field::None;
    seen_word_ = seen_start_ = seen_end_ = false;
    triple_count_ = 0;
    word_.clear();
    start_ = end_ = 0.0;
  }

  bool end_entry() {
    entries.push_back({std::move(word_), start_, end_});
    shape_ = Shape::InList;
    field_ = Field::None;
    return true;
  }

  // The next value of a three-value entry is of the field after this one.
  bool field_done() {
    if (shape_ == Shape::InTriple) {
      ++triple_count_;
      // After the third value no field is expected, which is how a fourth one gets refused.
      field_ = triple_count_ == 1 ? Field::Start : triple_count_ == 2 ? Field::End : Field::None;
    } else {
      field_ = Field::None;
    }
    return true;
  }

  // Handles the kinds that fit no field: they pass under an unknown key and fail everywhere else.
  bool scalar(const char* kind) {
    if (skipping()) return true;
    if (shape_ == Shape::InObject && field_ == Field::Other) {
      field_ = Field::None;
      return true;
    }
    if (!in_entry()) return refuse("an element is not an entry");
    if (shape_ == Shape::InTriple && triple_count_ >= 3) {
      return refuse("an array entry holds more than three values");
    }
    problem = fmt::format("a value of an entry is {}", kind);
    return false;
  }

  bool number(double value) {
    if (skipping()) return true;
    if (shape_ == Shape::InObject && field_ == Field::Other) {
      field_ = Field::None;
      return true;
    }
    if (!in_entry()) return refuse("an element is a number, not an entry");
    switch (field_) {
    case Field::Start: start_ = value; return field_done();
    case Field::End: end_ = value; return field_done();
    case Field::Word: return refuse("a word is a number");
    // In an object a key always comes before its value, so None here means an array entry that is
    // already full.
    case Field::None:
    case Field::Other: break;
    }
    return refuse("an array entry holds more than three values");
  }

  Shape shape_ = Shape::Outside;
  Field field_ = Field::None;
  std::size_t skip_depth_ = 0; // inside a skipped value of another key
  bool seen_word_ = false;
  bool seen_start_ = false;
  bool seen_end_ = false;
  int triple_count_ = 0;
  std::string word_;
  double start_ = 0.0;
  double end_ = 0.0;
};

void write_time(double seconds, std::string& out) {
  if (!std::isfinite(seconds)) {
    out += "null";
    return;
  }
  // fmt's shortest round-trip form; a whole number gets ".0" so that it stays a float.
  const std::string text = fmt::format("{}", seconds);
  out += text;
  // 2 becomes "2.0", while 1e-07 is left alone because of its exponent. Negative zero keeps its
  // sign this way, since "-0" would be read as an integer.
  if (text.find_first_of(".eE") == std::string::npos) out += ".0";
}

} // namespace

vorma::Result<std::vector<WordTimingEntry>> read_word_timings(std::string_view json_text) {
  WordTimingsReader reader;
  const bool read = Json::sax_parse(json_text, &reader);
  if (!read) {
    return vorma::fail("word timings do not read: {}",
                       reader.problem.empty() ? "malformed JSON" : reader.problem);
  }
  // The explicit move is needed because a member of a local is not moved on return by itself.
  return std::move(reader.entries);
}

void write_word_timing(const WordTimingEntry& entry, std::string& out) {
  out += R"({"word":)";
  // Compact output with non-ASCII characters left unescaped. The replace handler matters because
  // dump() throws on invalid UTF-8 by default.
  out += Json(entry.word).dump(-1, ' ', false, Json::error_handler_t::replace);
  out += R"(,"startTime":)";
  write_time(entry.start_time, out);
  out += R"(,"endTime":)";
  write_time(entry.end_time, out);
  out += '}';
}

vorma::Result<std::string>
serialize_relabel_word_timings(const std::vector<WordTimingEntry>& entries) {
  std::string out = "[";
  // A refusal part way drops the text built so far, so the caller gets the whole list or an error.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& entry = entries[i];
    // null would make the whole list unreadable, and a replaced byte would change the word.
    if (!std::isfinite(entry.start_time) || !std::isfinite(entry.end_time)) {
      return vorma::fail("word timing of '{}' is not a finite number", entry.word);
    }
    if (!is_valid_utf8(entry.word)) return vorma::fail("a timed word is not valid UTF-8");
    if (i > 0) out += ',';
    write_word_timing(entry, out);
  }
  out += ']';
  return out;
}

} // namespace vorma::vocab
