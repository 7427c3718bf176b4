/*
 * Prints a JSON tree as text in two layouts that share their printing of scalars. print_compact
 * and print_file are recursive: each first offers the value to print_scalar and handles a
 * container itself only when that returns false. Text is appended to one string passed down by
 * reference, which the public functions own and return. The templates serve both Json and
 * OrderedJson, which differ in the order they yield members.
 */
#include "app/settings/settings_json_print.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <fmt/format.h>

#include "vorma-core/json.h"

namespace vorma::app::settings {

namespace {

void print_string(std::string_view s, std::string& out) {
  out += '"';
  for (std::size_t i = 0; i < s.size();) {
    // A plain char may be signed and would then never compare as 0x80 or above.
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      std::size_t n = vorma::utf8_sequence_length(s, i);
      if (n == 0) {
        // U+FFFD in UTF-8. Only one byte is skipped, so a valid sequence starting right after the
        // bad byte is still kept.
        out += "\xEF\xBF\xBD";
        ++i;
      } else {
        out.append(s.substr(i, n));
        i += n;
      }
      continue;
    }
    switch (c) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\b': out += "\\b"; break;
    case '\f': out += "\\f"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default:
      if (c < 0x20)
        out += fmt::format("\\u{:04x}", c);
      else
        out += static_cast<char>(c);
    }
    ++i;
  }
  out += '"';
}

void print_float(double d, std::string& out) {
  if (!std::isfinite(d)) {
    out += "null"; // JSON has no such number
    return;
  }
  std::string text = fmt::format("{}", d);
  // fmt prints 1.0 as "1", which would read back as an integer. A text with a point or an
  // exponent, such as 5e-324, already reads back as a float.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  out += text;
}

// Returns false only for arrays and objects, with nothing written, so the caller can print them.
// Binary and discarded values have no JSON text and print as null.
template <class J> bool print_scalar(const J& value, std::string& out) {
  switch (value.type()) {
  case J::value_t::null: out += "null"; return true;
  case J::value_t::boolean: out += value.template get<bool>() ? "true" : "false"; return true;
  case J::value_t::number_integer:
    out += fmt::format("{}", value.template get<std::int64_t>());
    return true;
  case J::value_t::number_unsigned:
    out += fmt::format("{}", value.template get<std::uint64_t>());
    return true;
  case J::value_t::number_float: print_float(value.template get<double>(), out); return true;
  case J::value_t::string:
    print_string(value.template get_ref<const std::string&>(), out);
    return true;
  case J::value_t::array:
  case J::value_t::object: return false;
  default: out += "null"; return true;
  }
}

template <class J> void print_compact(const J& value, std::string& out) {
  if (print_scalar(value, out)) return;
  if (value.is_array()) {
    out += '[';
    bool first = true;
    for (const auto& element : value) {
      if (!first) out += ',';
      first = false;
      print_compact(element, out);
    }
    out += ']';
    return;
  }
  out += '{';
  bool first = true;
  for (const auto& [key, member] : value.items()) {
    if (!first) out += ',';
    first = false;
    print_string(key, out);
    out += ':';
    print_compact(member, out);
  }
  out += '}';
}

void newline(std::string& out, int level) {
  out += '\n';
  out.append(static_cast<std::size_t>(level) * 2, ' ');
}

template <class J> void print_file(const J& value, std::string& out, int level) {
  if (print_scalar(value, out)) return;
  if (value.is_array()) {
    // Tested before the bracket is written; otherwise the closing newline would split an empty
    // array over two lines.
    if (value.empty()) {
      out += "[]";
      return;
    }
    out += '[';
    bool first = true;
    for (const auto& element : value) {
      if (!first) out += ',';
      first = false;
      newline(out, level + 1);
      print_file(element, out, level + 1);
    }
    newline(out, level);
    out += ']';
    return;
  }
  if (value.empty()) {
    out += "{}";
    return;
  }
  // Ascending byte order, whatever order the tree holds.
  std::vector<std::pair<const std::string*, const J*>> members;
  // Pointers into the tree avoid copying subtrees. They hold because the tree is not changed while
  // it prints.
  for (auto it = value.begin(); it != value.end(); ++it)
    members.emplace_back(&it.key(), &*it);
  // Needed for OrderedJson, which yields insertion order; a Json tree is sorted already.
  std::stable_sort(members.begin(), members.end(),
                   [](const auto& a, const auto& b) { return *a.first < *b.first; });
  out += '{';
  bool first = true;
  for (const auto& [key, member] : members) {
    if (!first) out += ',';
    first = false;
    newline(out, level + 1);
    print_string(*key, out);
    out += ": ";
    print_file(*member, out, level + 1);
  }
  newline(out, level);
  out += '}';
}

} // namespace

std::string json_compact_text(const OrderedJson& value) {
  std::string out;
  out.reserve(128);
  print_compact(value, out);
  return out;
}

std::string json_compact_text(const Json& value) {
  std::string out;
  out.reserve(128);
  print_compact(value, out);
  return out;
}

std::string json_file_text(const OrderedJson& value) {
  std::string out;
  print_file(value, out, 0);
  return out;
}

std::string json_file_text(const Json& value) {
  std::string out;
  print_file(value, out, 0);
  return out;
}

} // namespace vorma::app::settings
