// The remote MCP sessions of the relay link: the MCP server handler of each,
// with the surface the relay gave it, runs on a thread of its own over an
// in-memory input queue, and what it writes goes upstream as `Msg` messages
// of the connection it was opened on. The relay link is the only user; a
// connection's end closes all of them.
//
//   RemoteSessions sessions(data_dir, link_stop);
//   sessions.open(down::Open{"s1", "Claude", false}, upstream);
//   sessions.feed(down::Msg{"s1", request});
//   sessions.close("s1");
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "app/remote_mcp/relay_wire.h"
#include "app/remote_mcp/up_sink.h"

namespace vorma::app::remote_mcp {

// Sessions (each a thread) that may run at once, counting closed ones whose
// threads are still finishing: a faulty relay cannot open threads without end.
inline constexpr std::size_t kMaxRemoteSessions = 32;

class RemoteSessions {
public:
  // `library_folder` is the application's data directory, the folder whose
  // bridge the sessions' tool calls go to; none drops every `Open`.
  // Cancelling `link` cancels every session at once.
  RemoteSessions(std::optional<std::filesystem::path> library_folder, std::stop_token link);
  // Cancels every session and waits for their threads.
  ~RemoteSessions();
  RemoteSessions(const RemoteSessions&) = delete;
  RemoteSessions& operator=(const RemoteSessions&) = delete;

  // Starts a session whose output goes to `upstream`; one already open under
  // the same id is cancelled first. Refused (logged, nothing opened) while
  // kMaxRemoteSessions threads are running.
  void open(const down::Open& open, std::shared_ptr<UpSink> upstream);
  // Hands the message to its session as one line. A session whose input is
  // full is closed; an unknown id is dropped.
  void feed(const down::Msg& message);
  // Cancels the session; an unknown id changes nothing.
  void close(std::string_view session_id);
  // Cancels every session (the connection ended).
  void close_all();

  std::size_t open_count() const { return open_.size(); }
  // Waits for the threads of sessions that have ended; never blocks on one still running.
  void reap();

private:
  struct Session;

  void retire(std::map<std::string, std::unique_ptr<Session>, std::less<>>::iterator it);

  const std::optional<std::filesystem::path> library_folder_;
  const std::stop_token link_;
  std::map<std::string, std::unique_ptr<Session>, std::less<>> open_;
  // Cancelled sessions whose threads may still be finishing their last requests.
  std::vector<std::unique_ptr<Session>> retired_;
};

} // namespace vorma::app::remote_mcp
