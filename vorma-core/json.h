// The one JSON codec of the project: nlohmann::json, with `ordered_json`
// where the order of keys is part of a format.
//
//   vorma::Json j = vorma::Json::parse(text, nullptr, /*allow_exceptions=*/false);
#pragma once

#include <nlohmann/json.hpp>

namespace vorma {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

} // namespace vorma
