// Forward declarations of the project's JSON types for headers that name them
// without needing the codec itself (the codec is vorma-core/json.h).
//
//   vorma::OrderedJson to_json(const Thing&);   // in a header
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace vorma {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

namespace app::settings {
// A forgiving read in progress (unread_parts.h); readers given none read strictly.
class LenientRead;
} // namespace app::settings

} // namespace vorma
