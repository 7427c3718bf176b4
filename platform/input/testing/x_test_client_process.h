// Runs vorma_x_test_client for a test and talks to it line by line (its
// protocol is described at the top of x_test_client.cpp).
//
//   XTestClient client({"--title", "Editor", "--text", "before"});
//   ASSERT_TRUE(client.started()) << client.failure();
//   client.send("clipboard-text");
//   auto line = client.wait_line("clipboard-text ");   // "clipboard-text YmVmb3Jl"
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorma::input::testing {

class XTestClient {
public:
  explicit XTestClient(std::vector<std::string> args);
  ~XTestClient();
  XTestClient(const XTestClient&) = delete;
  XTestClient& operator=(const XTestClient&) = delete;

  // Whether it printed "ready"; otherwise why not.
  bool started() const { return window_ != 0; }
  const std::string& failure() const { return failure_; }
  pid_t pid() const { return pid_; }
  std::uint64_t window() const { return window_; }

  void send(const std::string& line);
  // The next line that starts with `prefix` (earlier lines are dropped);
  // none when the client ends or nothing comes for `limit`. The limit only
  // keeps a broken test from hanging.
  std::optional<std::string> wait_line(const std::string& prefix,
                                       std::chrono::milliseconds limit = std::chrono::seconds(10));

private:
  pid_t pid_ = -1;
  int to_client_ = -1;
  int from_client_ = -1;
  std::string buffered_;
  std::uint64_t window_ = 0;
  std::string failure_;
};

// Standard Base64 (the client's encoding of bytes).
std::string base64_decode(const std::string& text);

} // namespace vorma::input::testing
