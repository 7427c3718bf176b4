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

// The value, or null when absent.
template <class T> OrderedJson optional_json(const std::optional<T>& value) {
  return value ? OrderedJson(*value) : OrderedJson(nullptr);
}

} // namespace vorma
