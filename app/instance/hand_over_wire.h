// What a later launch of the program says to the running one, and the answer:
// one JSON line each way over the instance's socket.
//
//   VORMA_TRY(send_line(fd, write_second_launch({argv, cwd})));
//   VORMA_ASSIGN_OR_RETURN(std::string line, receive_line(fd));
//   VORMA_ASSIGN_OR_RETURN(HandOverReply reply, read_hand_over_reply(line));
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorma-core/error.h"

namespace vorma::app::instance {

// A later launch: its command line (the program name first) and its folder.
struct SecondLaunch {
  std::vector<std::string> arguments;
  std::filesystem::path working_folder;
  bool operator==(const SecondLaunch&) const = default;
};

// The running instance's answer: where its page is, when its windows are
// pages served on the loopback rather than windows on a screen; or that it is
// ending, so the later launch waits for the lock and runs itself.
struct HandOverReply {
  std::optional<std::string> page;
  bool exiting = false;
  bool operator==(const HandOverReply&) const = default;
};

// Longer lines are refused: a command line is never that long.
inline constexpr std::size_t kMaxHandOverLine = 64 * 1024;

// {"arguments":[…],"workingFolder":"…"} and a line feed. Bytes that are not
// UTF-8 are replaced, as the running instance only looks at them.
std::string write_second_launch(const SecondLaunch& launch);
Result<SecondLaunch> read_second_launch(std::string_view line);

// {"page":"…"} or {"page":null}, with "exiting":true when ending, and a line
// feed. A reply without "exiting" is not ending.
std::string write_hand_over_reply(const HandOverReply& reply);
Result<HandOverReply> read_hand_over_reply(std::string_view line);

// Gives every later read and write on the blocking socket `fd` at most `limit`.
Status limit_socket_waits(int fd, std::chrono::milliseconds limit);
// Sends all of `line`; a peer that went away is an error, not a signal.
Status send_line(int fd, std::string_view line);
// Bytes up to the first line feed (left out); an error when the peer ends
// first, the wait runs out, or the line grows past kMaxHandOverLine.
Result<std::string> receive_line(int fd);

} // namespace vorma::app::instance
