#include "vorma-core/strict_json.h"

#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace vorma {

namespace {

// Builds the value from the parser's events, as nlohmann's own builder does,
// and stops the parse at the first repeated key or too deep a nesting, before
// anything below that point is read.
class StrictBuilder {
public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  StrictBuilder(Json& root, std::size_t max_depth) : root_(root), max_depth_(max_depth) {}

  const std::string& error() const { return error_; }

  bool null() { return place(nullptr); }
  bool boolean(bool value) { return place(value); }
  bool number_integer(number_integer_t value) { return place(value); }
  bool number_unsigned(number_unsigned_t value) { return place(value); }
  bool number_float(number_float_t value, const string_t&) { return place(value); }
  bool string(string_t& value) { return place(std::move(value)); }
  bool binary(binary_t& value) { return place(std::move(value)); }

  bool start_object(std::size_t) { return open(Json::value_t::object); }
  bool start_array(std::size_t) { return open(Json::value_t::array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& key) {
    auto& object = open_.back()->get_ref<Json::object_t&>();
    auto [slot, inserted] = object.try_emplace(key, nullptr);
    if (!inserted) {
      error_ = "repeated key `" + key + "`" + where();
      return false;
    }
    member_ = &slot->second;
    return true;
  }

  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& ex) {
    // nlohmann's text reads "[json.exception.parse_error.101] parse error at
    // line 1, column 5: syntax error while parsing value - …": keep the reason.
    std::string reason = ex.what();
    if (const auto colon = reason.find(": "); colon != std::string::npos)
      reason.erase(0, colon + 2);
    constexpr std::string_view kSyntaxError = "syntax error ";
    if (reason.starts_with(kSyntaxError)) reason.erase(0, kSyntaxError.size());
    error_ = "syntax error at byte " + std::to_string(position) + ": " + reason;
    return false;
  }

private:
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
    return member_;
  }

  template <class Value> bool place(Value&& value) {
    put(std::forward<Value>(value));
    return true;
  }

  bool open(Json::value_t type) {
    if (open_.size() >= max_depth_) {
      error_ = "nesting deeper than " + std::to_string(max_depth_) + " levels";
      return false;
    }
    open_.push_back(put(type));
    return true;
  }

  bool close() {
    open_.pop_back();
    return true;
  }

  // " in /a/0/b": the JSON pointer of the innermost open object; nothing at the top.
  std::string where() const {
    std::string pointer;
    for (std::size_t level = 1; level < open_.size(); ++level) {
      const Json* parent = open_[level - 1];
      const Json* child = open_[level];
      pointer += '/';
      if (parent->is_array()) {
        pointer += std::to_string(child - &parent->get_ref<const Json::array_t&>().front());
        continue;
      }
      for (const auto& [name, value] : parent->get_ref<const Json::object_t&>()) {
        if (&value != child) continue;
        for (const char c : name)
          pointer += c == '~' ? "~0" : c == '/' ? "~1" : std::string(1, c);
        break;
      }
    }
    return pointer.empty() ? std::string() : " in " + pointer;
  }

  Json& root_;
  const std::size_t max_depth_;
  std::vector<Json*> open_;
  Json* member_ = nullptr;
  std::string error_;
};

} // namespace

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

} // namespace vorma
