// Compile-time expansion of shared SQL fragments inside migration scripts.
//
// A script names a fragment by placeholder ("{now}" for the current time in
// seconds, "{uuid}" for a new identifier) and is expanded when the program is
// compiled, so each fragment's text is written in one place only.
//
//   constexpr std::string_view kRaw = "INSERT INTO t (id, at) VALUES ({uuid}, {now})";
//   constexpr Migration kStep{"v9-example", migration_sql::expanded<kRaw>};
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "app/database/sql_now.h"

namespace vorma::app::database::migration_sql {

// A new random identifier in lowercase version-4 UUID form (8-4-4-4-12 hex
// digits): the third group starts with the version digit 4, the fourth with a
// variant digit from 8 to b. `random() & 3` stays in 0..3 for negative values too.
inline constexpr std::string_view kSqlNewUuid =
    "(lower(hex(randomblob(4))) || '-' || lower(hex(randomblob(2))) || '-4' || "
    "substr(lower(hex(randomblob(2))), 2) || '-' || substr('89ab', 1 + (random() & 3), 1) || "
    "substr(lower(hex(randomblob(2))), 2) || '-' || lower(hex(randomblob(6))))";

struct Fragment {
  std::string_view placeholder;
  std::string_view text;
};

inline constexpr std::array kFragments{Fragment{"{now}", kSqlNowSeconds},
                                       Fragment{"{uuid}", kSqlNewUuid}};

// Hands the expanded script to `emit` piece by piece, in order.
template <class Emit> constexpr void expand(std::string_view script, Emit&& emit) {
  std::size_t start = 0;
  std::size_t at = 0;
  while (at < script.size()) {
    // An index, not a pointer: GCC's UBSan checks on a pointer compared with
    // null make the comparison no constant expression.
    std::size_t found = kFragments.size();
    for (std::size_t i = 0; i < kFragments.size(); ++i)
      if (script.substr(at).starts_with(kFragments[i].placeholder)) found = i;
    if (found == kFragments.size()) {
      ++at;
      continue;
    }
    emit(script.substr(start, at - start));
    emit(kFragments[found].text);
    at += kFragments[found].placeholder.size();
    start = at;
  }
  emit(script.substr(start));
}

consteval std::size_t expanded_size(std::string_view script) {
  std::size_t size = 0;
  expand(script, [&](std::string_view piece) { size += piece.size(); });
  return size;
}

template <const std::string_view& Script> struct Expanded {
  static constexpr std::array<char, expanded_size(Script)> storage = [] {
    std::array<char, expanded_size(Script)> out{};
    std::size_t at = 0;
    expand(Script, [&](std::string_view piece) {
      for (char c : piece)
        out[at++] = c;
    });
    return out;
  }();
  static constexpr std::string_view text{storage.data(), storage.size()};
};

// The script with every placeholder replaced by its fragment.
template <const std::string_view& Script>
inline constexpr std::string_view expanded = Expanded<Script>::text;

} // namespace vorma::app::database::migration_sql
