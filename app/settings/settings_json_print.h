// The two printed forms of settings JSON. Compact: no whitespace, keys in the
// tree's own order. File form: keys of every object in ascending byte order,
// a line break before each member, two spaces per level, ": " between key and
// value, empty containers as [] and {}, no line break after the last brace.
// Both print a float in the shortest form that reads back the same, a whole
// float with ".0"; invalid UTF-8 in a text prints as U+FFFD.
//
//   std::string body = json_file_text(tree);
#pragma once

#include <string>
#include <string_view>

#include "app/settings/settings_json_fwd.h"
#include "vorma-core/utf8.h"

namespace vorma::app::settings {

std::string json_compact_text(const OrderedJson& value);
std::string json_compact_text(const Json& value);
// Sorts the keys of an ordered tree as it prints.
std::string json_file_text(const OrderedJson& value);
std::string json_file_text(const Json& value);

// Whether `text` is well-formed UTF-8.
using vorma::is_valid_utf8;

} // namespace vorma::app::settings
