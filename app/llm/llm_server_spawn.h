// Starting the llama-server child and watching its port: where the pack puts
// the program, the argument list, the trust check the program must pass, the
// probe for a free port, the port-owner check, and the child with the pump
// that copies its standard error into the log.
//
//   VORMA_TRY(check_server_binary(exe, ::geteuid()));
//   VORMA_ASSIGN_OR_RETURN(auto running, spawn_server_child(exe, args));
//   bool ours = process_owns_listener(running->child.pid(), "127.0.0.1", 8847);
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process/spawn.h"
#include "vorma-core/error.h"
#include "vorma-core/thread.h"

namespace vorma::app::llm {

// The server's pack below the models root and the program inside it.
inline constexpr std::string_view kServerPack = "llama-server-win-b9594";
inline constexpr std::string_view kServerProgram = "llama-server";

// The prompt-cache budget in MiB for a machine with `total_memory_mib`.
std::uint32_t cache_ram_mib(std::uint64_t total_memory_mib);

// The child's arguments after the program, in the order the server takes them.
std::vector<std::string> llama_server_args(const std::filesystem::path& model,
                                           std::string_view host, std::uint16_t port,
                                           std::uint64_t total_memory_mib);

// Refuses a program that someone other than `owner` could have put or changed:
// it must be a regular file (no link) owned by `owner` and not writable by
// group or others, in a folder that is no link and meets the same rule. The
// error is the user's sentence.
Status check_server_binary(const std::filesystem::path& program, uid_t owner);

// Whether a listener can be bound to `host`:`port` now (it is closed again at once).
Status probe_port(std::string_view host, std::uint16_t port);

// The inodes of the listening sockets on `host`:`port` (an IPv4 address) in a
// /proc/net/tcp table.
std::vector<std::uint64_t> listening_socket_inodes(std::string_view tcp_table,
                                                   std::string_view host, std::uint16_t port);

// Whether process `pid` itself holds the socket listening on `host`:`port`.
bool process_owns_listener(pid_t pid, std::string_view host, std::uint16_t port);

// A started server: the child in its own job (ended with this value) and the
// thread "llama-server-stderr" that logs its standard error.
struct RunningServer {
  explicit RunningServer(process::ChildInJob started) : child(std::move(started)) {}
  // Ends the child's group first, so that the pump sees the end of its stream.
  ~RunningServer();

  process::ChildInJob child;
  NamedThread stderr_pump;
  // The pipe's read end when the pump could not start.
  process::OwnedFd unread_stderr;
};

// Starts `program` with `args`: standard input and output to nothing, standard
// error into the log. The error is the operating system's text.
Result<std::unique_ptr<RunningServer>> spawn_server_child(const std::filesystem::path& program,
                                                          const std::vector<std::string>& args);

} // namespace vorma::app::llm
