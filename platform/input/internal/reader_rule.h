// Which programs a promised clipboard text is handed to. The target of the
// paste is always served; the remote-desktop and shared-keyboard bridges that
// copy every clipboard change to another machine never are; anyone else only
// once the paste keystroke is about to go out (the promise is armed).
//
//   auto verdict = decide_reader({.target_pid = 42, .reader_pid = pid,
//                                 .reader_name = reader_name_of_exe(exe), .armed = false});
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorma::input::internal {

enum class ReaderVerdict { Serve, Decline };

struct ReaderRequest {
  std::optional<std::uint32_t> target_pid;
  std::optional<std::uint32_t> reader_pid;
  // The lower-cased file name of the reader's executable; none when unknown.
  std::optional<std::string> reader_name;
  bool armed = false;
};

// The lower-cased file name after the last '/'; none when it is empty.
std::optional<std::string> reader_name_of_exe(std::string_view exe_path);

// Whether two program names are the same application: ASCII letter case and a
// trailing ".exe" on either side do not count.
bool same_app_name(std::string_view a, std::string_view b);

ReaderVerdict decide_reader(const ReaderRequest& request);

} // namespace vorma::input::internal
