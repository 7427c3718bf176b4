/*
 * Grows damaged inputs from seed texts, each kept beside its parsed form under the same index.
 * next() picks an index, then edits the bytes, the parsed value or both, or wraps the text in deep
 * nesting. Every choice is drawn from state_, so an added draw, a reordered one or a longer table
 * changes the inputs that follow, and an index noted from an earlier failure then points to
 * another input.
 */
#include "app/mcp_server/fuzz/input_mutator.h"

#include <array>
#include <fmt/core.h>
#include <iterator>
#include <limits>

namespace vorma::app::mcp_server::fuzz {
namespace {

using namespace std::string_view_literals;

// Byte strings that break readers: invalid and overlong UTF-8, encoded
// surrogates, lone surrogate escapes, edge numbers, stray structure.
constexpr std::array kFragments = {
    "\x80"sv,
    "\xC0\xAF"sv,
    "\xC3"sv,
    "\xE2\x82"sv,
    "\xED\xA0\x80"sv,
    "\xED\xBF\xBF"sv,
    "\xF4\x90\x80\x80"sv,
    "\xF8\x88\x80\x80\x80"sv,
    "\xFE"sv,
    "\xFF"sv,
    "\\ud800"sv,
    "\\udbff"sv,
    "\\udc00"sv,
    "\\udfff"sv,
    "\\ud800\\u0041"sv,
    "\\udc00\\ud800"sv,
    "\\uD83D"sv,
    "\\u0000"sv,
    std::string_view("\0", 1),
    "null"sv,
    "true"sv,
    "-0"sv,
    "1.5"sv,
    "1e999"sv,
    "-1e999"sv,
    "1e-400"sv,
    "18446744073709551615"sv,
    "18446744073709551616"sv,
    "9223372036854775807"sv,
    "-9223372036854775808"sv,
    "-9223372036854775809"sv,
    "0x10"sv,
    "01"sv,
    "\"\""sv,
    "{}"sv,
    "[]"sv,
    ","sv,
    ":"sv,
    "\""sv,
    "\\"sv,
    "{"sv,
    "}"sv,
    "["sv,
    "]"sv,
    "\n"sv,
    "\r"sv,
    "\t"sv,
    " "sv,
    "T"sv,
    "Z"sv,
    "+"sv,
    "-"sv,
    "."sv,
    "+99:99"sv,
    "24:00:00"sv,
    "99999999999999999999"sv,
};

constexpr std::array<unsigned char, 14> kInterestingBytes = {
    0x00, 0x01, 0x0A, 0x20, 0x22, 0x2C, 0x3A, 0x5B, 0x5C, 0x5D, 0x7B, 0x7D, 0x7F, 0xFF};

// Keys the readers look for, and some they should not choke on.
constexpr std::array kKeys = {
    "jsonrpc"sv,   "id"sv,          "method"sv,  "params"sv,    "result"sv,     "error"sv,
    "kind"sv,      "bootId"sv,      "name"sv,    "args"sv,      "client"sv,     "version"sv,
    "mode"sv,      "writes"sv,      "uri"sv,     "message"sv,   "isError"sv,    "value"sv,
    "text"sv,      "description"sv, "entries"sv, "tools"sv,     "prompts"sv,    "meetingId"sv,
    "rejection"sv, "reason"sv,      "t"sv,       "s"sv,         "m"sv,          "code"sv,
    "apps"sv,      "linkedAt"sv,    "key"sv,     "arguments"sv, "meeting_id"sv, "since"sv,
    "limit"sv,     "wait_ms"sv,     ""sv,        "filePath"sv,
};

// Picks 0 to 21 give one value each, while 22 and 23 share the nested arrays. Strings here must
// stay valid UTF-8, since mutate_value dumps them and dump throws on anything else.
Json odd_value(std::size_t pick, std::size_t depth) {
  switch (pick % 24) {
  case 0: return nullptr;
  case 1: return true;
  case 2: return false;
  case 3: return 0;
  case 4: return -1;
  case 5: return 2.5;
  case 6: return 1e308;
  case 7: return std::numeric_limits<std::uint64_t>::max();
  case 8: return std::numeric_limits<std::int64_t>::min();
  case 9: return "";
  case 10: return " ";
  case 11: return std::string(5000, 'x');
  case 12: return "line\nbreak";
  case 13: return "2026-04-23T12:34:56.789Z";
  case 14: return "9223372036854775807";
  case 15: return std::string("\0", 1);
  case 16: return "\xC3\xA9\xF0\x9F\x92\xAC"; // valid text outside ASCII
  case 17: return Json::array();
  case 18: return Json::object();
  case 19: return Json::array({1, "2", nullptr});
  case 20: return Json{{"kind", "owner"}};
  case 21: return "remote";
  default: {
    // Arrays nested around the reader's depth cap.
    Json nested = Json::array();
    // The innermost array is level one, so a depth of 120 wraps it 119 times.
    for (std::size_t level = 1; level < depth; ++level)
      nested = Json::array({std::move(nested)});
    return nested;
  }
  }
}

} // namespace

InputMutator::InputMutator(std::span<const std::string_view> seeds, std::uint64_t seed)
    : seeds_(seeds.begin(), seeds.end()), state_(seed) {
  // Keeps below(seeds_.size()) from giving an index into an empty list.
  if (seeds_.empty()) seeds_.emplace_back("{}");
  // Texts that fail to parse still get an entry, or the two lists would fall out of step.
  for (const std::string& text : seeds_)
    parsed_seeds_.push_back(Json::parse(text, nullptr, /*allow_exceptions=*/false));
}

// SplitMix64: small, fast and the same on every platform, unlike the
// standard distributions.
std::uint64_t InputMutator::random() {
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Gives 0 to bound - 1; a bound of 0 gives 0 without drawing, so state_ stays put.
std::size_t InputMutator::below(std::size_t bound) {
  return bound == 0 ? 0 : static_cast<std::size_t>(random() % bound);
}

std::string InputMutator::next() {
  const std::size_t seed = below(seeds_.size());
  std::string text = seeds_[seed];
  if (one_in(20)) return text;
  if (one_in(2000)) {
    nest_deeply(text);
    return text;
  }
  // Mostly bytes; a value mutation costs a copy of the parsed seed.
  const std::size_t plan = below(10);
  // Plans 0 to 5 edit bytes, 6 and 7 the value, 8 and 9 both. The value goes first because
  // mutate_value writes text anew from the parsed seed and would wipe out earlier byte edits.
  if (plan >= 6) mutate_value(seed, text);
  if (plan < 6 || plan >= 8) {
    const std::size_t rounds = 1 + below(4);
    for (std::size_t i = 0; i < rounds; ++i)
      mutate_bytes(text);
  }
  return text;
}

void InputMutator::mutate_bytes(std::string& text) {
  // May equal the size, so an insertion can land at the very end, and an empty text gives 0.
  const std::size_t at = below(text.size() + 1);
  switch (below(8)) {
  case 0: // flip one bit
    if (!text.empty()) text[below(text.size())] ^= static_cast<char>(1u << below(8));
    break;
  case 1:
    if (!text.empty())
      text[below(text.size())] =
          static_cast<char>(kInterestingBytes[below(kInterestingBytes.size())]);
    break;
  case 2: // cut a short range out
    // erase stops at the end of the text, so a range reaching past it is cut short.
    text.erase(at, 1 + below(16));
    break;
  case 3: // cut off the end
    text.resize(at);
    break;
  case 4: { // splice: this text's start, another seed's end
    const std::string& other = any_seed();
    text = text.substr(0, at) + other.substr(below(other.size() + 1));
    break;
  }
  case 5: { // repeat a range elsewhere
    const std::size_t from = below(text.size() + 1);
    const std::string copy = text.substr(from, 1 + below(32));
    text.insert(below(text.size() + 1), copy);
    break;
  }
  // Draws 6 and 7 both land here, so a fragment goes in one time in four.
  default: text.insert(at, kFragments[below(kFragments.size())]); break;
  }
}

void InputMutator::mutate_value(std::size_t seed, std::string& text) {
  if (parsed_seeds_[seed].is_discarded()) return mutate_bytes(text);
  Json value = parsed_seeds_[seed];

  // Lists the root and everything below it, so {"a":[1,2]} gives four nodes with equal odds. The
  // vector grows while it is walked, hence the index; the pointers hold because value is not
  // changed until one is picked.
  std::vector<Json*> nodes{&value};
  for (std::size_t i = 0; i < nodes.size(); ++i)
    if (nodes[i]->is_structured())
      for (Json& child : *nodes[i])
        nodes.push_back(&child);
  Json& node = *nodes[below(nodes.size())];

  const std::size_t depth = 120 + below(16);
  // Case 0 drops a member, case 1 adds or overwrites one, the rest replace the node. A node that
  // does not fit falls through: an empty object gains a member, an array an element, and a number
  // is replaced whatever the draw.
  switch (below(4)) {
  case 0:
    if (node.is_object() && !node.empty()) {
      auto member = node.begin();
      std::advance(member, static_cast<std::ptrdiff_t>(below(node.size())));
      node.erase(member);
      break;
    }
    [[fallthrough]];
  case 1:
    if (node.is_object()) {
      node[std::string(kKeys[below(kKeys.size())])] = odd_value(random(), depth);
      break;
    }
    if (node.is_array()) {
      node.push_back(odd_value(random(), depth));
      break;
    }
    [[fallthrough]];
  default: node = odd_value(random(), depth); break;
  }
  text = value.dump();

  // A member written twice, which the parsed value cannot hold.
  if (value.is_object() && !value.empty() && one_in(4)) {
    auto member = value.begin();
    std::advance(member, static_cast<std::ptrdiff_t>(below(value.size())));
    // Goes in right after the opening brace: {"a":1} becomes {"a":1,"a":1}. The key is dumped too,
    // so that its quotes and escapes are written as JSON.
    text.insert(1, Json(member.key()).dump() + ":" + member.value().dump() + ",");
  }
}

void InputMutator::nest_deeply(std::string& text) {
  const bool objects = one_in(2);
  const std::string_view open = objects ? R"({"a":)" : "[";
  const std::string_view close = objects ? "}" : "]";
  std::string deep;
  // With objects this is 600,000 bytes plus the text, six for each level.
  deep.reserve(kDeepNesting * (open.size() + close.size()) + text.size());
  for (std::size_t i = 0; i < kDeepNesting; ++i)
    deep += open;
  deep += one_in(2) ? std::string_view("1") : std::string_view(text);
  // One time in four the levels stay open, as in a body cut off midway.
  if (!one_in(4))
    for (std::size_t i = 0; i < kDeepNesting; ++i)
      deep += close;
  // Half the time the deep value sits inside the seed's own object, where a
  // decoder meets it after the outer reader has let the line through.
  if (!text.empty() && text.front() == '{' && one_in(2))
    text.insert(1, R"("deep":)" + deep + ",");
  else
    text = std::move(deep);
}

std::string printable(std::string_view input, std::size_t limit) {
  std::string out;
  for (std::size_t i = 0; i < input.size() && i < limit; ++i) {
    const auto byte = static_cast<unsigned char>(input[i]);
    // A backslash is escaped as well, so \x in the output always starts an escaped byte. The limit
    // counts input bytes: 300 of them can take 1,200 characters.
    if (byte >= 0x20 && byte < 0x7F && byte != '\\')
      out += static_cast<char>(byte);
    else
      out += fmt::format("\\x{:02X}", byte);
  }
  if (input.size() > limit) out += fmt::format("... ({} bytes)", input.size());
  return out;
}

} // namespace vorma::app::mcp_server::fuzz
