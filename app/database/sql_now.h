// The current wall-clock time as an SQL expression: seconds since the Unix epoch
// with fractions (millisecond resolution), the value the schema's triggers and
// the library's statements stamp rows with. The system's SQLite predates the
// 'subsec' modifier of unixepoch(), so the time is derived from julianday().
//
//   std::string sql = fmt::format("UPDATE t SET at = {} WHERE id = ?1", kSqlNowSeconds);
#pragma once

#include <string_view>

namespace vorma::app::database {

inline constexpr std::string_view kSqlNowSeconds = "(julianday('now') - 2440587.5) * 86400.0";

} // namespace vorma::app::database
