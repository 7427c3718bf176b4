/*
 * Turns the text of a reply into proposed steps, or into an error that says what was wrong and
 * where. The text is first parsed into a document that remembers positions; the reader then walks
 * down from the top value through the list to the single texts, carrying a JSON pointer beside the
 * value in hand. That pointer is what looks up the line and column when something is refused. The
 * first refusal ends the walk, so no partial list is returned.
 */
#include "app/agent_window/wrap/internal/proposals_reader.h"

#include <array>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "vorma-core/json.h"
#include "vorma-core/strict_json.h"

namespace vorma::app::agent_window::internal {
namespace {

// The order matters twice: messages list the expected keys in it, and missing keys are looked for
// in it.
constexpr std::array<std::string_view, 1> kReplyKeys = {"proposals"};
constexpr std::array<std::string_view, 2> kStepKeys = {"title", "detail"};

bool before(JsonPosition a, JsonPosition b) {
  return a.line < b.line || (a.line == b.line && a.column < b.column);
}

template <std::size_t N>
bool is_one_of(std::string_view key, const std::array<std::string_view, N>& keys) {
  for (const std::string_view known : keys)
    if (key == known) return true;
  return false;
}

// "`title` or `detail`".
template <std::size_t N> std::string key_list(const std::array<std::string_view, N>& keys) {
  std::string out;
  for (std::size_t i = 0; i < N; ++i) {
    // Three keys a, b and c would read "a, b or c": the comma goes before the second, the "or"
    // before the last.
    if (i > 0) out += i + 1 == N ? " or " : ", ";
    out += fmt::format("`{}`", keys[i]);
  }
  return out;
}

class ProposalsReader {
public:
  explicit ProposalsReader(const LocatedJson& document) : document_(document) {}

  Result<std::vector<ProposedStep>> reply() const {
    const Json& top = document_.value;
    if (top.is_object()) {
      // This check comes before at(), so the key is known to be there when it is fetched.
      VORMA_TRY(only_keys(top, "", kReplyKeys));
      return steps(top.at("proposals"), "/proposals");
    }
    if (top.is_array()) {
      // The array form holds the list itself as its one element, so [[]] is an empty list of
      // proposals, while [] and [[], []] are refused for their length.
      if (top.size() != 1)
        return fail("invalid length {}, expected an array holding only the proposals at {}",
                    top.size(), where(top, ""));
      return steps(top.at(0), "/0");
    }
    return invalid_type(top, "", "an object with the key `proposals`");
  }

private:
  Result<std::vector<ProposedStep>> steps(const Json& list, const std::string& at) const {
    if (!list.is_array()) return invalid_type(list, at, "an array of proposals");
    std::vector<ProposedStep> out;
    out.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
      VORMA_ASSIGN_OR_RETURN(auto step, this->step(list.at(i), at + "/" + std::to_string(i)));
      out.push_back(std::move(step));
    }
    return out;
  }

  Result<ProposedStep> step(const Json& value, const std::string& at) const {
    if (value.is_object()) {
      VORMA_TRY(only_keys(value, at, kStepKeys));
      VORMA_ASSIGN_OR_RETURN(auto title, text(value.at("title"), at + "/title"));
      VORMA_ASSIGN_OR_RETURN(auto detail, text(value.at("detail"), at + "/detail"));
      return ProposedStep{std::move(title), std::move(detail)};
    }
    // An array has no keys to check, so position decides: the title comes first and the detail
    // second.
    if (value.is_array()) {
      if (value.size() != 2)
        return fail("invalid length {}, expected an array of a title and a detail at {}",
                    value.size(), where(value, at));
      VORMA_ASSIGN_OR_RETURN(auto title, text(value.at(0), at + "/0"));
      VORMA_ASSIGN_OR_RETURN(auto detail, text(value.at(1), at + "/1"));
      return ProposedStep{std::move(title), std::move(detail)};
    }
    return invalid_type(value, at, "an object with the keys `title` and `detail`");
  }

  Result<std::string> text(const Json& value, const std::string& at) const {
    if (!value.is_string()) return invalid_type(value, at, "a string");
    return value.get<std::string>();
  }

  // The first foreign key in the text, then the first missing key in the
  // order asked for.
  template <std::size_t N>
  Status only_keys(const Json& object, const std::string& at,
                   const std::array<std::string_view, N>& keys) const {
    std::optional<std::pair<std::string, JsonPosition>> foreign;
    for (const auto& [key, value] : object.items()) {
      if (is_one_of(key, keys)) continue;
      // The key is made a pointer token because a slash in it would otherwise read as one more
      // level.
      const JsonPosition position = place(value, at + "/" + json_pointer_token(key));
      // The walk over the object need not follow the order of the text, so the earliest position
      // seen is kept.
      if (!foreign || before(position, foreign->second)) foreign.emplace(key, position);
    }
    if (foreign)
      return fail("unknown key `{}`, expected {} at {}", foreign->first, key_list(keys),
                  to_string(foreign->second));
    // A missing key has no place of its own and is blamed where its object ends: for {"proposals":
    // [{"title": "a"}]} that is the inner closing brace, column 29.
    for (const std::string_view key : keys)
      if (!object.contains(key))
        return fail("missing key `{}` at {}", key, to_string(document_.end_of(at)));
    return {};
  }

  // Objects and arrays are blamed where they open, other values where they end.
  JsonPosition place(const Json& value, const std::string& at) const {
    return value.is_structured() ? document_.start_of(at) : document_.end_of(at);
  }
  std::string where(const Json& value, const std::string& at) const {
    return to_string(place(value, at));
  }

  std::unexpected<Error> invalid_type(const Json& value, const std::string& at,
                                      std::string_view expected) const {
    return fail("invalid type: {}, expected {} at {}", json_type_name(value), expected,
                where(value, at));
  }

  // Held by reference, so the document must outlive the reader; the steps returned own their
  // strings and do not depend on it.
  const LocatedJson& document_;
};

} // namespace

Result<std::vector<ProposedStep>> read_proposals(std::string_view text) {
  auto document = parse_strict_json_located(text);
  if (!document) return fail(document.error().message);
  return ProposalsReader(*document).reply();
}

} // namespace vorma::app::agent_window::internal
