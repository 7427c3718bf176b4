// The log excerpt a problem report carries: the tail of the current log, the
// panic of the previous run if it ended in one, and nothing that identifies a
// person or opens an account (addresses, query strings, tokens, web hooks).
//
//   std::string logs = problem_report_log_excerpt(log_file_path());
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorma::app {

inline constexpr std::size_t kReportTailLines = 500;
inline constexpr std::size_t kReportPanicSearchLines = 250;
inline constexpr std::string_view kLogNotAvailable = "[log file not available]";
inline constexpr std::string_view kLogNotReadable = "[could not read log file]";
inline constexpr std::string_view kPanicFollows =
    "[previous session log contains a panic; excerpt follows]";

// The text's lines: each ends at a line feed, a carriage return before it is
// dropped, and a line feed at the very end opens no further line.
std::vector<std::string_view> split_log_lines(std::string_view text);

// The last `count` lines joined with line feeds, without one at the end.
std::string log_tail(std::string_view text, std::size_t count);

// From the first line that contains "Panic on thread" among the last
// `search` lines to the end, joined with line feeds; nothing without one.
std::optional<std::string> panic_excerpt(std::string_view previous_log, std::size_t search);

// The redacted excerpt for the current log file `current` ("vorma.log"; the
// previous run's "vorma-prev.log" is read beside it). The fixed texts above
// stand in for a missing path or an unreadable (or non-UTF-8) file.
std::string problem_report_log_excerpt(const std::optional<std::filesystem::path>& current);

// Replaces, in valid UTF-8 text: web-hook URLs by "<webhook>"; a URL's user
// information by "<userinfo>", its query by "<query>" and its fragment by
// "<fragment>"; bearer tokens by "<token>"; e-mail addresses (also with the
// at-sign written "%40") by "<address>", except image scale suffixes such as
// "icon@2x.png". Everything else is copied unchanged.
std::string redact_log_text(std::string_view text);

} // namespace vorma::app
