// The one JSON codec of the project: nlohmann::json, with `ordered_json`
// where the order of keys is part of a format.
//
//   vorma::Json j = vorma::Json::parse(text, nullptr, /*allow_exceptions=*/false);
#pragma once

#include <optional>

#include <nlohmann/json.hpp>

namespace vorma {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// The value types nlohmann's event parser (`Json::sax_parse`) asks of the
// handlers that read a text without building it whole; handlers derive from it.
struct JsonSaxTypes {
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;
};

// The value, or null when absent.
template <class T> OrderedJson optional_json(const std::optional<T>& value) {
  return value ? OrderedJson(*value) : OrderedJson(nullptr);
}

} // namespace vorma
