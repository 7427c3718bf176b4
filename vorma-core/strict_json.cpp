/*
 * Parses JSON text into a Json tree from nlohmann's SAX events, refusing repeated keys, too deep
 * nesting and text over a size limit. StrictBuilder receives the events, and its first false
 * return ends the parse with the fault stored for the caller to report. The plain entry point
 * returns the value or a message. The located one reads through a cursor that counts bytes, from
 * which ValueLocator records a span for each value by JSON pointer. LocatedJson later turns those
 * byte counts into lines and columns.
 */
#include "vorma-core/strict_json.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorma {

// Fills the parts of a LocatedJson that only the parse knows.
class LocatedJsonParts {
public:
  static auto& spans(LocatedJson& located) { return located.spans_; }
  // Records the offset at which each line begins, in rising order as the binary search in
  // position_at needs. The leading 0 gives even an empty text a first line; "a\nbc" gives {0, 2}.
  static void set_text(LocatedJson& located, std::string_view text) {
    located.size_ = text.size();
    located.line_starts_ = {0};
    for (std::size_t i = 0; i < text.size(); ++i)
      if (text[i] == '\n') located.line_starts_.push_back(i + 1);
  }
};

namespace {

using Spans = std::map<std::string, std::pair<std::size_t, std::size_t>, std::less<>>;

// Notes where each value starts and ends, by JSON pointer, from the cursor.
class ValueLocator {
public:
  // Keeps references to both, so the cursor and the map must outlive the locator.
  ValueLocator(const JsonReadCursor& cursor, Spans& spans) : cursor_(cursor), spans_(spans) {}

  // Escaped at once, so that a slash inside a name cannot pass for a pointer level.
  void key(const std::string& name) { key_ = json_pointer_token(name); }

  // A number is only known to end when the byte after it has been read.
  void scalar(bool number) {
    // In `[12,3]` the comma has been read when 12 is reported, so 4 bytes consumed give an end of
    // 3. A number that closes the text has no byte after it, and nothing is taken off.
    const std::size_t end =
        number && !cursor_.reached_end ? cursor_.consumed - 1 : cursor_.consumed;
    // The start of a scalar is not tracked, so both ends of its span are the same and start_of
    // gives its last byte.
    spans_[child_pointer()] = {end, end};
  }

  // The pointer is built while the parent is still the last frame. The count already includes the
  // bracket: in `{"a":[` the array gets the pointer /a and the start 6.
  void open(bool array) { frames_.push_back({child_pointer(), array, 0, cursor_.consumed}); }

  // The span is written before the pop, which destroys the frame holding its pointer and start.
  void close() {
    spans_[frames_.back().pointer] = {frames_.back().start, cursor_.consumed};
    frames_.pop_back();
  }

private:
  struct Frame {
    std::string pointer;
    bool array;
    std::size_t next_index;
    std::size_t start;
  };

  // Call this once for each value: it advances the parent's index or uses up the pending key. A
  // third element in the array /a gets /a/2, and the root gets the empty pointer.
  std::string child_pointer() {
    if (frames_.empty()) return {};
    Frame& parent = frames_.back();
    return parent.pointer + '/' +
           (parent.array ? std::to_string(parent.next_index++) : std::move(key_));
  }

  const JsonReadCursor& cursor_;
  Spans& spans_;
  std::vector<Frame> frames_;
  std::string key_;
};

// Builds the value from the parser's events, as nlohmann's own builder does,
// and stops the parse at the first repeated key or too deep a nesting, before
// anything below that point is read. Given a cursor, it also notes where each
// value lies.
class StrictBuilder : public JsonSaxTypes {
public:
  // Without a cursor no spans are noted, and the faults raised for repeated keys and nesting carry
  // position 0.
  StrictBuilder(Json& root, std::size_t max_depth) : root_(root), max_depth_(max_depth) {}
  StrictBuilder(Json& root, std::size_t max_depth, const JsonReadCursor& cursor, Spans& spans)
      : root_(root), max_depth_(max_depth), cursor_(&cursor),
        locator_(std::in_place, cursor, spans) {}

  // The first fault, without its place; where it is: how far the text had
  // been read (located builds only), and what kind it is.
  const std::string& error() const { return error_; }
  std::size_t error_consumed() const { return error_consumed_; }
  StrictJsonError::Kind error_kind() const { return error_kind_; }
  const std::string& repeated_key() const { return repeated_key_; }

  bool null() { return place(nullptr); }
  bool boolean(bool value) { return place(value); }
  bool number_integer(number_integer_t value) { return place(value, /*number=*/true); }
  bool number_unsigned(number_unsigned_t value) { return place(value, /*number=*/true); }
  bool number_float(number_float_t value, const string_t&) { return place(value, /*number=*/true); }
  bool string(string_t& value) { return place(std::move(value)); }
  // JSON text has no binary values, but the SAX interface requires the handler.
  bool binary(binary_t& value) { return place(std::move(value)); }

  bool start_object(std::size_t) { return open(Json::value_t::object); }
  bool start_array(std::size_t) { return open(Json::value_t::array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  // Inserts the member as null first and lets the next value event fill it through member_.
  // try_emplace leaves an existing entry alone, so a second `a` in `{"a":1,"a":2}` is caught
  // before its value is read.
  bool key(string_t& key) {
    auto& object = open_.back()->get_ref<Json::object_t&>();
    auto [slot, inserted] = object.try_emplace(key, nullptr);
    if (!inserted) {
      repeated_key_ = key;
      return fault(StrictJsonError::Kind::RepeatedKey, "repeated key `" + key + "`" + where(),
                   consumed());
    }
    if (locator_) locator_->key(key);
    member_ = &slot->second;
    return true;
  }

  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& ex) {
    // nlohmann's text reads "[json.exception.parse_error.101] parse error at
    // line 1, column 5: syntax error while parsing value - …": keep the reason.
    std::string reason = ex.what();
    // Cuts at the first colon only, so later colons in the reason survive. A message without one,
    // such as a number overflow, stays whole.
    if (const auto colon = reason.find(": "); colon != std::string::npos)
      reason.erase(0, colon + 2);
    constexpr std::string_view kSyntaxError = "syntax error ";
    if (reason.starts_with(kSyntaxError)) reason.erase(0, kSyntaxError.size());
    if (!cursor_)
      return fault(StrictJsonError::Kind::Syntax,
                   "syntax error at byte " + std::to_string(position) + ": " + reason, position);
    // The located form names the line and column after the reason instead,
    // and drops the tag of faults that are no syntax error ("[json.exception.
    // out_of_range.406] number overflow parsing '1e400'").
    if (const auto tag_end = reason.find("] "); reason.starts_with('[') && tag_end != reason.npos)
      return fault(StrictJsonError::Kind::Syntax, reason.substr(tag_end + 2), position);
    return fault(StrictJsonError::Kind::Syntax, "syntax error " + reason, position);
  }

private:
  // Stores a finished scalar or a new empty container in the innermost open container and returns
  // its address, which open() keeps while children are added.
  template <class Value> Json* put(Value&& value) {
    if (open_.empty()) {
      root_ = Json(std::forward<Value>(value));
      return &root_;
    }
    Json* parent = open_.back();
    if (parent->is_array()) {
      auto& array = parent->get_ref<Json::array_t&>();
      array.emplace_back(std::forward<Value>(value));
      return &array.back();
    }
    *member_ = Json(std::forward<Value>(value));
    // In an object a key event comes before each value, so member_ points to the slot made for
    // this value.
    return member_;
  }

  // The number flag is passed on because the locator must allow for the byte read past a number.
  template <class Value> bool place(Value&& value, bool number = false) {
    put(std::forward<Value>(value));
    if (locator_) locator_->scalar(number);
    return true;
  }

  // The limit is tested before anything is stored: with a limit of 2, `[[[` fails at the third
  // bracket. A limit of 0 still admits a scalar as the whole text.
  bool open(Json::value_t type) {
    if (open_.size() >= max_depth_)
      return fault(StrictJsonError::Kind::TooDeep,
                   "nesting deeper than " + std::to_string(max_depth_) + " levels", consumed());
    // put() must run before the push, because it looks up the parent as the last open entry.
    open_.push_back(put(type));
    if (locator_) locator_->open(type == Json::value_t::array);
    return true;
  }

  bool close() {
    open_.pop_back();
    if (locator_) locator_->close();
    return true;
  }

  // Returns false so that a handler can pass it straight on, which tells the parser to stop.
  bool fault(StrictJsonError::Kind kind, std::string message, std::size_t at) {
    error_kind_ = kind;
    error_ = std::move(message);
    error_consumed_ = at;
    return false;
  }

  std::size_t consumed() const { return cursor_ ? cursor_->consumed : 0; }

  // " in /a/0/b": the JSON pointer of the innermost open object; nothing at the top.
  std::string where() const {
    std::string pointer;
    // Starts at 1 because the root adds nothing to a pointer. For a repeated `b` in
    // `{"x":[{"b":1,"b":2}]}` the levels add /x and then /0.
    for (std::size_t level = 1; level < open_.size(); ++level) {
      const Json* parent = open_[level - 1];
      const Json* child = open_[level];
      pointer += '/';
      if (parent->is_array()) {
        // Array elements lie next to each other in memory, so the distance from the first one is
        // the index.
        pointer += std::to_string(child - &parent->get_ref<const Json::array_t&>().front());
        continue;
      }
      // Open containers are known by address alone, so the name is found by comparing addresses.
      // This search runs only when a repeated key is reported.
      for (const auto& [name, value] : parent->get_ref<const Json::object_t&>()) {
        if (&value != child) continue;
        pointer += json_pointer_token(name);
        break;
      }
    }
    return pointer.empty() ? std::string() : " in " + pointer;
  }

  Json& root_;
  const std::size_t max_depth_;
  const JsonReadCursor* cursor_ = nullptr;
  std::optional<ValueLocator> locator_;
  // Addresses inside the root's tree, outermost first. They stay valid because an array grows only
  // when its last element is closed and no longer listed here.
  std::vector<Json*> open_;
  Json* member_ = nullptr;
  std::string error_;
  std::size_t error_consumed_ = 0;
  StrictJsonError::Kind error_kind_ = StrictJsonError::Kind::Syntax;
  std::string repeated_key_;
};

// These four are the whitespace JSON allows; std::isspace would accept more.
bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

} // namespace

// A max_bytes of 0 means no size limit. Strict mode makes the parser treat text after the value as
// a syntax error, so this form needs no check of its own for it.
Result<Json> parse_strict_json(std::string_view text, StrictJsonLimits limits) {
  if (limits.max_bytes != 0 && text.size() > limits.max_bytes)
    return fail("JSON text of {} bytes is over the limit of {} bytes", text.size(),
                limits.max_bytes);
  Json value;
  StrictBuilder builder(value, limits.max_depth);
  try {
    if (!Json::sax_parse(text, &builder, Json::input_format_t::json, /*strict=*/true))
      return fail(builder.error().empty() ? std::string("invalid JSON") : builder.error());
  } catch (const std::exception& ex) {
    // Only allocation can throw here; the parser reports its own faults through the builder.
    return fail("cannot read JSON: {}", ex.what());
  }
  return value;
}

// Escapes in one pass, so the tilde of an inserted ~1 is not escaped again: `a/b~c` becomes
// `a~1b~0c`.
std::string json_pointer_token(std::string_view key) {
  std::string token;
  for (const char c : key)
    token += c == '~' ? "~0" : c == '/' ? "~1" : std::string(1, c);
  return token;
}

JsonPosition LocatedJson::position_at(std::size_t consumed) const {
  consumed = std::min(consumed, size_);
  const auto after = std::upper_bound(line_starts_.begin(), line_starts_.end(), consumed);
  const auto line = static_cast<std::size_t>(after - line_starts_.begin());
  return {line, consumed - line_starts_[line - 1]};
}

// The empty pointer names the root. A pointer that was not recorded gives the end of the text
// instead of an error.
JsonPosition LocatedJson::end_of(std::string_view pointer) const {
  const auto span = spans_.find(pointer);
  return position_at(span == spans_.end() ? size_ : span->second.second);
}

JsonPosition LocatedJson::start_of(std::string_view pointer) const {
  const auto span = spans_.find(pointer);
  return position_at(span == spans_.end() ? size_ : span->second.first);
}

std::expected<LocatedJson, StrictJsonError> parse_strict_json_located(std::string_view text,
                                                                      StrictJsonLimits limits) {
  using Kind = StrictJsonError::Kind;
  // This error carries a default position, as the line table has not been built yet.
  if (limits.max_bytes != 0 && text.size() > limits.max_bytes)
    return std::unexpected(StrictJsonError{Kind::TooLong,
                                           "JSON text of " + std::to_string(text.size()) +
                                               " bytes is over the limit of " +
                                               std::to_string(limits.max_bytes) + " bytes",
                                           {},
                                           {}});
  LocatedJson located;
  // Must come before the parse, because located_error needs the size and line starts to place a
  // fault.
  LocatedJsonParts::set_text(located, text);
  const auto located_error = [&](Kind kind, std::string message, std::size_t consumed,
                                 std::string key = {}) {
    const JsonPosition position = located.position_at(consumed);
    return std::unexpected(StrictJsonError{kind, std::move(message) + " at " + to_string(position),
                                           std::move(key), position});
  };

  JsonReadCursor cursor;
  // The builder writes straight into the result's value and spans; after a fault the half-filled
  // result is dropped and the error returned.
  StrictBuilder builder(located.value, limits.max_depth, cursor, LocatedJsonParts::spans(located));
  try {
    // Not strict: the parse stops after the value, and what follows it is
    // judged here, at its first byte.
    if (!Json::sax_parse(CountingJsonInput(text, cursor, false),
                         CountingJsonInput(text, cursor, true), &builder,
                         Json::input_format_t::json,
                         /*strict=*/false))
      return located_error(builder.error_kind(),
                           builder.error().empty() ? std::string("invalid JSON") : builder.error(),
                           builder.error_consumed(), builder.repeated_key());
  } catch (const std::exception& ex) {
    return std::unexpected(
        StrictJsonError{Kind::Syntax, std::string("cannot read JSON: ") + ex.what(), {}, {}});
  }
  // A successful parse has recorded the root under the empty pointer. In `12 x` its end is 2, so
  // the scan looks again at the space the parser had read, finds x at index 3 and reports column
  // 4.
  const std::size_t end = LocatedJsonParts::spans(located).at("").second;
  for (std::size_t i = end; i < text.size(); ++i)
    if (!is_json_space(text[i]))
      return located_error(Kind::TrailingCharacters, "trailing characters", i + 1);
  return located;
}

// The names carry their article so that they fit into a sentence. Signed, unsigned and
// floating-point values share the default text.
std::string_view json_type_name(const Json& value) {
  switch (value.type()) {
  case Json::value_t::null: return "null";
  case Json::value_t::boolean: return "a boolean";
  case Json::value_t::string: return "a string";
  case Json::value_t::array: return "an array";
  case Json::value_t::object: return "an object";
  default: return "a number";
  }
}

} // namespace vorma
