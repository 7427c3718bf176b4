/*
 * Reads semantic versions from text, writes them back and ranks them. The parser cuts the build
 * metadata and then the pre-release off the text, reads three numbers from what remains and sends
 * each cut piece through one identifier splitter; a refusal ends as an error that quotes the whole
 * input. Ranking goes field by field and stops at the first difference. For numeric pre-release
 * identifiers it looks at the digit count first, which works because the parser refuses leading
 * zeros there.
 */
#include "app/updater/semver.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include <fmt/format.h>

namespace vorma::app::updater {

namespace {

// Empty text is refused explicitly, because all_of alone is true for it.
bool digits_only(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Gives nothing for "", "01" or a value beyond 64 bits: 18446744073709551615 is read,
// 18446744073709551616 is out of range. A lone "0" passes.
std::optional<std::uint64_t> number(std::string_view text) {
  if (!digits_only(text) || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Dot-separated identifiers, none empty. In a pre-release, a numeric one has no
// leading zero.
Result<std::vector<std::string>> identifiers(std::string_view text, bool pre_release) {
  std::vector<std::string> out;
  for (;;) {
    const auto dot = text.find('.');
    // Without a further dot, the count is npos and the part is all the remaining text.
    const std::string_view part = text.substr(0, dot);
    if (part.empty()) return fail("empty identifier");
    if (!std::all_of(part.begin(), part.end(), identifier_char))
      return fail("unexpected character in \"{}\"", std::string(part));
    if (pre_release && digits_only(part) && part.size() > 1 && part[0] == '0')
      return fail("leading zero in \"{}\"", std::string(part));
    out.emplace_back(part);
    if (dot == std::string_view::npos) return out;
    // After a trailing dot this leaves empty text, so "a." fails in the next round as an empty
    // identifier.
    text.remove_prefix(dot + 1);
  }
}

// Identifier by identifier: numeric ones by value and below alphanumeric ones,
// those in ASCII order; a shorter list that is a prefix ranks first.
std::strong_ordering compare_identifiers(const std::vector<std::string>& a,
                                         const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const bool a_numeric = digits_only(a[i]);
    const bool b_numeric = digits_only(b[i]);
    if (a_numeric && b_numeric) {
      // Without leading zeros, a longer digit string is the larger number.
      if (auto by_length = a[i].size() <=> b[i].size(); by_length != 0) return by_length;
    } else if (a_numeric != b_numeric) {
      return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    // Digit strings reaching this line have equal length, so text order is also numeric order:
    // "beta.2" and "beta.11" were already settled by length, while "11" and "12" are settled here.
    if (auto by_text = a[i].compare(b[i]) <=> 0; by_text != 0) return by_text;
  }
  return a.size() <=> b.size();
}

} // namespace

std::string SemVer::text() const {
  std::string out = fmt::format("{}.{}.{}", major, minor, patch);
  if (!pre.empty()) out += "-" + fmt::format("{}", fmt::join(pre, "."));
  if (!build.empty()) out += "+" + fmt::format("{}", fmt::join(build, "."));
  return out;
}

std::strong_ordering SemVer::operator<=>(const SemVer& other) const {
  if (auto c = major <=> other.major; c != 0) return c;
  if (auto c = minor <=> other.minor; c != 0) return c;
  if (auto c = patch <=> other.patch; c != 0) return c;
  // Decided before the lists are compared, since compare_identifiers would rank the empty list
  // first and put 1.0.0 below 1.0.0-rc.1.
  if (pre.empty() != other.pre.empty())
    return pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  if (auto c = compare_identifiers(pre, other.pre); c != 0) return c;
  // Unlike the pre-release, no build metadata ranks below some.
  if (build.empty() != other.build.empty())
    return build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
  return compare_identifiers(build, other.build);
}

Result<SemVer> parse_semver(std::string_view text) {
  const auto invalid = [&](std::string_view why) {
    return fail("invalid semantic version \"{}\": {}", std::string(text), why);
  };
  std::string_view rest = text;
  std::string_view build_text, pre_text;
  // The flags keep "1.2.3-" apart from "1.2.3": both leave pre_text empty, but only the first must
  // be refused.
  bool has_build = false, has_pre = false;
  // The plus is cut first because build metadata may itself contain '-': "1.0.0+a-b" has no
  // pre-release.
  if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
    build_text = rest.substr(plus + 1);
    rest = rest.substr(0, plus);
    has_build = true;
  }
  if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
    pre_text = rest.substr(dash + 1);
    rest = rest.substr(0, dash);
    has_pre = true;
  }

  SemVer version;
  std::uint64_t* const parts[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto dot = rest.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return invalid("expected major.minor.patch");
    auto value = number(rest.substr(0, dot));
    if (!value) return invalid("a version number is not a plain number");
    *parts[i] = *value;
    rest = dot == std::string_view::npos ? std::string_view{} : rest.substr(dot + 1);
  }
  if (has_pre) {
    auto pre = identifiers(pre_text, true);
    if (!pre) return invalid(fmt::format("pre-release: {}", pre.error().message));
    version.pre = std::move(*pre);
  }
  if (has_build) {
    auto build = identifiers(build_text, false);
    if (!build) return invalid(fmt::format("build metadata: {}", build.error().message));
    version.build = std::move(*build);
  }
  return version;
}

} // namespace vorma::app::updater
