// The console program's log: every record of level info and above goes to
// standard error as one line (time stamp, level, target, message), in colour
// unless NO_COLOR is set to a non-empty value. Standard output stays for
// protocol lines alone.
//
//   install_console_log(colour_wanted(std::getenv("NO_COLOR")), STDERR_FILENO);
#pragma once

#include <string>

#include "vorma-core/log.h"

namespace vorma::app::mcp_server {

// Whether log lines are coloured, given the value of NO_COLOR (null when unset).
bool colour_wanted(const char* no_color);

// "2026-01-02T03:04:05.678901Z  INFO vorma_app::mcp_server: message", with
// colour escapes around the level and target when `colour`.
std::string console_log_line(const log::Record& record, bool colour);

// Installs the process's sink, writing to `fd`.
void install_console_log(bool colour, int fd);

} // namespace vorma::app::mcp_server
