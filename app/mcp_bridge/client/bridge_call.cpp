#include "app/mcp_bridge/client/bridge_call.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

#include "app/mcp_bridge/wire/bridge_socket.h"
#include "vorma-core/json_number.h"

namespace vorma::app::mcp_bridge {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kNoReply = "app did not reply";
constexpr std::string_view kCancelled = "the request was cancelled";
// No reply is that long; a longer one is a fault, not something to keep reading.
constexpr std::size_t kMaxReplyBytes = std::size_t{64} << 20;

std::string errno_text(int code) { return std::system_category().message(code); }

// When the call gives up; none when the limit runs past the clock's end.
class Deadline {
public:
  explicit Deadline(std::chrono::milliseconds limit) {
    const auto now = Clock::now();
    if (limit < std::chrono::milliseconds::zero()) limit = std::chrono::milliseconds::zero();
    if (limit <
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now))
      at_ = now + limit;
  }

  // What is left, in whole milliseconds rounded up; -1 for no deadline (poll's "forever").
  int poll_timeout() const {
    if (!at_) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*at_ - Clock::now()).count();
    if (left <= 0) return 0;
    return left > INT32_MAX ? INT32_MAX : static_cast<int>(left);
  }

  // What is left as a socket timeout; zero means none.
  timeval socket_timeout() const {
    if (!at_) return {};
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(*at_ - Clock::now()).count();
    if (left < 1) left = 1;
    return {static_cast<time_t>(left / 1'000'000), static_cast<suseconds_t>(left % 1'000'000)};
  }

  bool passed() const { return at_ && Clock::now() >= *at_; }

private:
  std::optional<Clock::time_point> at_;
};

class Socket {
public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

private:
  int fd_;
};

// Waits until `fd` is ready for `events`; false once the deadline passes.
Result<bool> wait_for(int fd, short events, const Deadline& deadline) {
  while (true) {
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, deadline.poll_timeout());
    if (ready > 0) return true;
    if (ready == 0) {
      if (deadline.passed()) return false;
      continue;
    }
    if (errno != EINTR) return fail("cannot wait on the bridge socket: {}", errno_text(errno));
  }
}

// Connects, waiting while the application's queue of new connections is full.
Status connect_to(int fd, const std::filesystem::path& path, const Deadline& deadline) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.native().size() >= sizeof(address.sun_path))
    return fail("The bridge socket's path is too long: {}", path.string());
  std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
  // A blocking connect of a Unix socket waits for room in the listener's
  // queue as long as the send timeout allows, which is the deadline's rest.
  while (true) {
    const timeval timeout = deadline.socket_timeout();
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) break;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (deadline.passed()) return fail(std::string(kNoReply));
      continue;
    }
    if (errno == ENOENT || errno == ECONNREFUSED)
      return fail("No application serves this library: {}", errno_text(errno));
    return fail("Cannot connect to the app: {}", errno_text(errno));
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
    return fail("Cannot set up the bridge socket: {}", errno_text(errno));
  return {};
}

Status send_all(int fd, std::string_view bytes, const Deadline& deadline) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (wrote > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(wrote));
      continue;
    }
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      VORMA_ASSIGN_OR_RETURN(bool ready, wait_for(fd, POLLOUT, deadline));
      if (!ready) return fail(std::string(kNoReply));
      continue;
    }
    return fail("Cannot send the request to the app: {}", errno_text(errno));
  }
  return {};
}

// Bytes up to and including the first line feed, or to the end of the stream.
Result<std::string> read_line(int fd, const Deadline& deadline) {
  std::string line;
  char buffer[8192];
  while (true) {
    const ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
    if (got == 0) return line;
    if (got > 0) {
      const std::string_view chunk(buffer, static_cast<std::size_t>(got));
      if (const auto end = chunk.find('\n'); end != std::string_view::npos) {
        line.append(chunk.substr(0, end + 1));
        return line;
      }
      line.append(chunk);
      if (line.size() > kMaxReplyBytes) return fail("The app's reply is over 64 MiB");
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      VORMA_ASSIGN_OR_RETURN(bool ready, wait_for(fd, POLLIN, deadline));
      if (!ready) return fail(std::string(kNoReply));
      continue;
    }
    return fail("Cannot read the app's reply: {}", errno_text(errno));
  }
}

// One connection: the request line out, the reply line back, undecoded.
Result<std::string> round_trip(const BridgeContext& context, const BridgeMessage& message,
                               std::chrono::milliseconds limit, const std::stop_token& cancel) {
  const BridgeRequest request{context.client(), message};
  const Deadline deadline(limit);
  if (!context.library_folder()) return fail("This session has no library to reach");
  VORMA_ASSIGN_OR_RETURN(std::filesystem::path path, bridge_socket_path(*context.library_folder()));
  VORMA_ASSIGN_OR_RETURN(std::string line, write_bridge_request(request));
  if (cancel.stop_requested()) return fail(std::string(kCancelled));
  Socket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket.fd() < 0) return fail("Cannot open a socket: {}", errno_text(errno));
  VORMA_TRY(connect_to(socket.fd(), path, deadline));
  // Shutting the connection down wakes the wait below and shows the
  // application the hang-up; the socket outlives this callback.
  const std::stop_callback hang_up(cancel, [fd = socket.fd()] { ::shutdown(fd, SHUT_RDWR); });
  auto reply = [&]() -> Result<std::string> {
    VORMA_TRY(send_all(socket.fd(), line, deadline));
    return read_line(socket.fd(), deadline);
  }();
  if (cancel.stop_requested()) return fail(std::string(kCancelled));
  return reply;
}

} // namespace

Result<McpReply> bridge_call(BridgeContext& context, const BridgeMessage& message,
                             std::chrono::milliseconds limit, std::stop_token cancel) {
  VORMA_ASSIGN_OR_RETURN(std::string line, round_trip(context, message, limit, cancel));
  VORMA_ASSIGN_OR_RETURN(Stamped<McpReply> reply, read_mcp_reply(line));
  if (reply.boot_id) context.record_boot_id(std::move(*reply.boot_id));
  return std::move(reply.payload);
}

Result<Stamped<Surface>> bridge_list_surface(BridgeContext& context,
                                             std::chrono::milliseconds limit) {
  VORMA_ASSIGN_OR_RETURN(std::string line,
                         round_trip(context, msg::ListSurface{context.mode()}, limit, {}));
  return read_surface_reply(line);
}

std::chrono::milliseconds tool_call_limit(const Json& args) {
  constexpr std::chrono::milliseconds kBase = std::chrono::seconds(30);
  constexpr std::uint64_t kMaxWaitMs = 20'000;
  if (!args.is_object()) return kBase;
  const auto found = args.find("wait_ms");
  if (found == args.end()) return kBase;
  // `5000.0` waits as 5000 does: the tool reads a whole float as its integer.
  const Json wait = whole_number_as_integer(*found);
  if (!wait.is_number_integer()) return kBase;
  if (wait.is_number_unsigned())
    return kBase + std::chrono::milliseconds(std::min(wait.get<std::uint64_t>(), kMaxWaitMs));
  const auto signed_wait = wait.get<std::int64_t>();
  if (signed_wait < 0) return kBase;
  return kBase + std::chrono::milliseconds(std::min<std::uint64_t>(signed_wait, kMaxWaitMs));
}

std::string_view resource_mime_type(std::string_view uri) {
  const bool markdown =
      uri.starts_with("meeting://") && (uri.ends_with("/transcript") || uri.ends_with("/summary"));
  return markdown ? "text/markdown" : "application/json";
}

Json resources_from_entries(const std::vector<ResourceEntry>& entries) {
  Json resources = Json::array();
  for (const ResourceEntry& entry : entries)
    resources.push_back({{"uri", entry.uri},
                         {"name", entry.name},
                         {"description", entry.description},
                         {"mimeType", resource_mime_type(entry.uri)}});
  return resources;
}

} // namespace vorma::app::mcp_bridge
