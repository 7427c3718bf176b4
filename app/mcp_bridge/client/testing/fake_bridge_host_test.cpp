#include "app/mcp_bridge/client/testing/fake_bridge_host.h"

#include <gtest/gtest.h>

namespace vorma::app::mcp_bridge::testing {
namespace {

// One raw round trip: what a client of the fake host sees.
std::string round_trip(const std::filesystem::path& socket, const std::string& request) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socket.c_str());
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  EXPECT_EQ(::write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
  std::string reply;
  char buffer[256];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof(buffer))) > 0;)
    reply.append(buffer, static_cast<std::size_t>(got));
  ::close(fd);
  return reply;
}

TEST(FakeBridgeHost, RecordsRequestsAndAnswersOrClosesAsTold) {
  ScopedRuntimeDir runtime;
  FakeBridgeHost host("/library", [](const std::string& line) { return "echo " + line + "\n"; });
  EXPECT_EQ(host.socket_path(), bridge_socket_path("/library").value());
  EXPECT_EQ(round_trip(host.socket_path(), "{\"kind\":\"mcpResourceList\"}\n"),
            "echo {\"kind\":\"mcpResourceList\"}\n");
  host.set_answer(FakeBridgeHost::Answer::Close);
  EXPECT_EQ(round_trip(host.socket_path(), "second\n"), "");
  EXPECT_TRUE(host.wait_for_requests(2, std::chrono::seconds(5)));
  EXPECT_EQ(host.requests(),
            (std::vector<std::string>{"{\"kind\":\"mcpResourceList\"}", "second"}));
}

} // namespace
} // namespace vorma::app::mcp_bridge::testing
