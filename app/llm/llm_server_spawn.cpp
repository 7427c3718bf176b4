/*
 * Builds the server's command line, checks who could alter the program, and starts it as a child
 * whose standard error a thread copies into the log. Port ownership is worked out from /proc: the
 * TCP table gives the inodes listening on an address, and the process's open descriptors are
 * searched for one of them. The pipe's read end moves from the child to the pump thread, or stays
 * in RunningServer when no thread starts. spawn_server_child does not run check_server_binary
 * itself, so a caller has to do that first.
 */
#include "app/llm/llm_server_spawn.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fmt/core.h>

#include "vorma-core/log.h"
#include "vorma-core/utf8.h"

namespace vorma::app::llm {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "vorma_app::llm::llm_server";
constexpr std::size_t kPumpBuffer = 8192;
// The state column of /proc/net/tcp is hexadecimal text, and this is its value for a listening
// socket.
constexpr std::string_view kListenState = "0A";

// Takes dotted IPv4 text only, so a name such as localhost gives nullopt. The copy into a string
// supplies the terminating zero that a string_view may lack.
std::optional<in_addr> ipv4(std::string_view host) {
  in_addr address{};
  if (::inet_pton(AF_INET, std::string(host).c_str(), &address) != 1) return std::nullopt;
  return address;
}

// Why an entry fails the trust rule, or empty when it passes.
std::string distrust(const fs::path& path, bool folder, uid_t owner) {
  struct stat info {};
  // lstat describes the entry itself; stat would follow a link, and the S_ISLNK test below could
  // never succeed.
  if (::lstat(path.c_str(), &info) != 0) return fmt::format("{}", std::strerror(errno));
  const std::string_view what = folder ? "its folder" : "it";
  if (S_ISLNK(info.st_mode)) return fmt::format("{} is a link", what);
  if (folder ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode))
    return folder ? "its folder is not a folder" : "it is not a regular file";
  if (info.st_uid != owner) return fmt::format("{} belongs to another user", what);
  // Either write bit is enough: 0775 fails through the group's and 0757 through the others', while
  // 0755 passes.
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return fmt::format("{} can be changed by other users", what);
  return {};
}

// Logs the child's standard error line by line until it ends, fails or stops
// being UTF-8 text.
void pump_stderr(int fd) {
  // Takes over the descriptor, so that it is closed on the early return inside the loop as well as
  // at the end.
  process::OwnedFd owned(fd);
  std::string pending;
  char buffer[kPumpBuffer];
  const auto emit = [](std::string_view line) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!is_valid_utf8(line)) return false;
    log::info(kTarget, "[llama-server] {}", line);
    return true;
  };
  for (;;) {
    const ssize_t got = ::read(owned.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(got));
    std::size_t start = 0;
    // One read may bring several lines or a piece of one: from "ab\ncd" this logs "ab" and leaves
    // "cd" in pending for the next read to complete.
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n', start)) {
      if (!emit(std::string_view(pending).substr(start, end - start))) return;
      start = end + 1;
    }
    pending.erase(0, start);
  }
  // A last line without a newline is still logged when the stream ends.
  if (!pending.empty()) (void)emit(pending);
}

} // namespace

std::uint32_t cache_ram_mib(std::uint64_t total_memory_mib) {
  if (total_memory_mib <= 20480) return 1024;
  if (total_memory_mib <= 36864) return 2048;
  return 4096;
}

std::vector<std::string> llama_server_args(const fs::path& model, std::string_view host,
                                           std::uint16_t port, std::uint64_t total_memory_mib) {
  // clang-format off
  return {"--model", model.string(),
          "--port", std::to_string(port),
          "--host", std::string(host), // loopback only
          "--parallel", "1",           // one request slot
          "--jinja",
          "--prio", "-1",              // below normal priority
          "--cache-ram", std::to_string(cache_ram_mib(total_memory_mib)),
          "--gpu-layers", "auto",
          "--fit-ctx", "32768"};
  // clang-format on
}

Status check_server_binary(const fs::path& program, uid_t owner) {
  // The folder is judged first, because whoever can write to it can replace the program whatever
  // the file's own mode is. Only the first reason found is reported.
  std::string reason = distrust(program.parent_path(), true, owner);
  if (reason.empty()) reason = distrust(program, false, owner);
  if (reason.empty()) return {};
  return fail("llama-server at {} can't be trusted: {}", program.string(), reason);
}

Status probe_port(std::string_view host, std::uint16_t port) {
  const auto address = ipv4(host);
  if (!address) return fail("not an IPv4 address: {}", host);
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail("{}", std::strerror(errno));
  // Owned before the bind, so the socket is closed on failure and success alike. Nothing stays
  // reserved: the answer describes the port at the moment of the call.
  process::OwnedFd listener(fd);
  // As a server binds: a port held only by connections in TIME_WAIT counts as free.
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in socket_address{};
  socket_address.sin_family = AF_INET;
  socket_address.sin_port = htons(port);
  socket_address.sin_addr = *address;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&socket_address), sizeof socket_address) != 0)
    return fail("{}", std::strerror(errno));
  return {};
}

std::vector<std::uint64_t> listening_socket_inodes(std::string_view table, std::string_view host,
                                                   std::uint16_t port) {
  std::vector<std::uint64_t> inodes;
  const auto address = ipv4(host);
  if (!address) return inodes;
  // The table prints the address as the raw 32-bit value in host order, so it
  // compares with in_addr's own bits on any byte order; the port is plain.
  const std::string wanted = fmt::format("{:08X}:{:04X}", address->s_addr, port);
  std::istringstream lines{std::string(table)};
  std::string line;
  std::getline(lines, line); // the heading
  while (std::getline(lines, line)) {
    // sl local rem st tx:rx tr:when retrnsmt uid timeout inode
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    // A row with fewer than ten fields is passed over, and the rows after it are still read.
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> inode))
      continue;
    if (local != wanted || state != kListenState) continue;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(inode.data(), inode.data() + inode.size(), value);
    if (error == std::errc() && end == inode.data() + inode.size()) inodes.push_back(value);
  }
  return inodes;
}

bool process_owns_listener(pid_t pid, std::string_view host, std::uint16_t port) {
  std::ifstream in("/proc/net/tcp");
  if (!in) return false;
  std::stringstream table;
  table << in.rdbuf();
  const auto inodes = listening_socket_inodes(table.str(), host, port);
  if (inodes.empty()) return false;
  const std::string folder = fmt::format("/proc/{}/fd", pid);
  DIR* dir = ::opendir(folder.c_str());
  // A process that has gone, or whose descriptors this user may not list, counts as not owning the
  // port.
  if (dir == nullptr) return false;
  bool owns = false;
  while (const dirent* entry = ::readdir(dir)) {
    char target[64];
    const std::string link = folder + "/" + entry->d_name;
    // readlink adds no terminating zero, so the returned length bounds the view. The longest text
    // sought, "socket:[" with twenty digits and "]", has 29 characters, so a target cut at 63
    // cannot match by mistake.
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    // The entries "." and ".." are not links, so readlink fails on them and they drop out here.
    if (length <= 0) continue;
    const std::string_view text(target, static_cast<std::size_t>(length));
    for (const auto inode : inodes)
      if (text == fmt::format("socket:[{}]", inode)) owns = true;
    if (owns) break;
  }
  ::closedir(dir);
  return owns;
}

RunningServer::~RunningServer() {
  child.job().end();
  (void)child.wait(); // fails only when the child was reaped already
  // Joining before the child has ended could block for as long as it keeps its standard error
  // open. A pump that never started is not joinable.
  if (stderr_pump.joinable()) stderr_pump.join();
}

Result<std::unique_ptr<RunningServer>> spawn_server_child(const fs::path& program,
                                                          const std::vector<std::string>& args) {
  process::Command command{.program = program.string(),
                           .args = args,
                           .stdin_mode = process::Stdio::Null,
                           .stdout_mode = process::Stdio::Null,
                           .stderr_mode = process::Stdio::Piped};
  VORMA_ASSIGN_OR_RETURN(auto child, process::spawn_child_in_job(command));
  auto running = std::make_unique<RunningServer>(std::move(child));
  // After the release no object owns the descriptor until the pump or the else branch below wraps
  // it, so an early return in between would leak it.
  const int fd = running->child.stderr_fd.release();
  auto pump = NamedThread::spawn("llama-server-stderr", [fd] { pump_stderr(fd); });
  if (pump) {
    running->stderr_pump = std::move(*pump);
  } else {
    // Keeping the read end open spares the child a broken pipe on its next line.
    running->unread_stderr = process::OwnedFd(fd);
    log::warn(kTarget, "llama-server stderr pump not spawned (non-fatal): {}",
              pump.error().message);
  }
  return running;
}

} // namespace vorma::app::llm
