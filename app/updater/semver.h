// Semantic versions as the release server announces them and this build names
// itself: "1.19.0", "1.19.0-beta.1", "1.19.0+build.7". Ordered by major, minor
// and patch, then by pre-release (a version without one ranks above the same
// version with one), then by build metadata (none ranks below some).
//
//   auto offered = parse_semver("1.19.0-beta.1");
//   if (offered && *offered > *parse_semver(VORMA_VERSION)) stage(*offered);
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vorma-core/error.h"

namespace vorma::app::updater {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;   // dot-separated identifiers after "-"
  std::vector<std::string> build; // dot-separated identifiers after "+"

  // The normal text: "1.19.0-beta.1+build.7".
  std::string text() const;

  std::strong_ordering operator<=>(const SemVer& other) const;
  bool operator==(const SemVer& other) const { return (*this <=> other) == 0; }
};

// Exactly one version; numbers without leading zeros, identifiers of ASCII
// letters, digits and '-'. The error names what is wrong.
Result<SemVer> parse_semver(std::string_view text);

} // namespace vorma::app::updater
