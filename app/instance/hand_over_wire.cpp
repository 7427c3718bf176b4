#include "app/instance/hand_over_wire.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <system_error>

#include "vorma-core/json.h"
#include "vorma-core/strict_json.h"

namespace vorma::app::instance {

namespace {
std::string errno_text(int code) { return std::system_category().message(code); }

std::string json_line(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

Result<Json> read_object(std::string_view line, std::string_view what) {
  auto value = parse_strict_json(line, {.max_depth = 8, .max_bytes = kMaxHandOverLine});
  if (!value) return fail("Malformed {}: {}", what, value.error().message);
  if (!value->is_object()) return fail("Malformed {}: not an object", what);
  return std::move(*value);
}
} // namespace

std::string write_second_launch(const SecondLaunch& launch) {
  return json_line(
      {{"arguments", launch.arguments}, {"workingFolder", launch.working_folder.string()}});
}

Result<SecondLaunch> read_second_launch(std::string_view line) {
  VORMA_ASSIGN_OR_RETURN(Json value, read_object(line, "second launch"));
  const auto arguments = value.find("arguments");
  const auto folder = value.find("workingFolder");
  if (arguments == value.end() || !arguments->is_array())
    return fail("Malformed second launch: no list of arguments");
  if (folder == value.end() || !folder->is_string())
    return fail("Malformed second launch: no working folder");
  SecondLaunch launch;
  for (const Json& argument : *arguments) {
    if (!argument.is_string()) return fail("Malformed second launch: an argument is not text");
    launch.arguments.push_back(argument.get<std::string>());
  }
  launch.working_folder = folder->get<std::string>();
  return launch;
}

std::string write_hand_over_reply(const HandOverReply& reply) {
  Json line{{"page", reply.page ? Json(*reply.page) : Json(nullptr)}};
  if (reply.exiting) line["exiting"] = true;
  return json_line(line);
}

Result<HandOverReply> read_hand_over_reply(std::string_view line) {
  VORMA_ASSIGN_OR_RETURN(Json value, read_object(line, "answer"));
  const auto page = value.find("page");
  if (page == value.end() || !(page->is_string() || page->is_null()))
    return fail("Malformed answer: no page");
  HandOverReply reply;
  if (page->is_string()) reply.page = page->get<std::string>();
  if (const auto exiting = value.find("exiting"); exiting != value.end()) {
    if (!exiting->is_boolean()) return fail("Malformed answer: exiting is not true or false");
    reply.exiting = exiting->get<bool>();
  }
  return reply;
}

Status limit_socket_waits(int fd, std::chrono::milliseconds limit) {
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(limit).count();
  const timeval timeout{static_cast<time_t>(micros / 1'000'000),
                        static_cast<suseconds_t>(micros % 1'000'000)};
  for (const int option : {SO_RCVTIMEO, SO_SNDTIMEO})
    if (::setsockopt(fd, SOL_SOCKET, option, &timeout, sizeof timeout) != 0)
      return fail("Cannot limit the socket's waits: {}", errno_text(errno));
  return {};
}

Status send_line(int fd, std::string_view line) {
  while (!line.empty()) {
    const ssize_t sent = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      line.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
      return fail("Cannot send: the other side does not read");
    return fail("Cannot send: {}", errno_text(errno));
  }
  return {};
}

Result<std::string> receive_line(int fd) {
  std::string line;
  char buffer[4096];
  while (true) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got > 0) {
      const std::string_view chunk(buffer, static_cast<std::size_t>(got));
      const auto end = chunk.find('\n');
      line.append(chunk.substr(0, end));
      if (line.size() > kMaxHandOverLine)
        return fail("The line is over {} bytes", kMaxHandOverLine);
      if (end != std::string_view::npos) return line;
      continue;
    }
    if (got == 0) return fail("The other side closed before a whole line");
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return fail("No answer in time");
    return fail("Cannot receive: {}", errno_text(errno));
  }
}

} // namespace vorma::app::instance
