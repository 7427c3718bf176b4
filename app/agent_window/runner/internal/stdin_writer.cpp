/*
 * Writes a first message and then queued replies to a child's standard input on a thread of its
 * own, so a slow reader doesn't hold up the caller. Caller and thread share one block: an abort
 * flag the thread looks at between writes and waits, a done flag and a failure text. The failure
 * text has no lock, so it may be read only after the join.
 */
#include "app/agent_window/runner/internal/stdin_writer.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

#include <fmt/format.h>

namespace vorma::app::agent_window::internal {

namespace {

// How often a blocked write or a quiet channel looks at the abort flag.
constexpr int kAbortLookMs = 50;

enum class Written { Done, Aborted, Failed };

// Writes all the bytes or says why not; `error` is set only for Failed. It relies on a
// non-blocking `fd`, since a write that blocked would keep the abort flag from being looked at.
Written write_all(int fd, std::string_view bytes, const std::atomic<bool>& abort,
                  std::string& error) {
  while (!bytes.empty()) {
    if (abort.load()) return Written::Aborted;
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written >= 0) {
      // A pipe may take only part: if 60 of 100 bytes went in, the next round offers the last 40.
      bytes.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // Full pipe: wait for room, but at most 50 ms. A timeout returns 0 and goes round to the
      // abort check.
      pollfd entry{fd, POLLOUT, 0};
      if (::poll(&entry, 1, kAbortLookMs) < 0 && errno != EINTR) {
        error = std::strerror(errno);
        return Written::Failed;
      }
      continue;
    }
    error = std::strerror(errno);
    return Written::Failed;
  }
  return Written::Done;
}

void feed(process::OwnedFd pipe, const std::string& message,
          std::optional<channel::Receiver<std::string>> replies, const std::atomic<bool>& abort,
          std::optional<std::string>& failure) {
  // A child that went away makes a write fail with EPIPE; the signal, blocked
  // on this thread only, is dropped with the thread.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  if (const int flags = ::fcntl(pipe.get(), F_GETFL); flags >= 0)
    ::fcntl(pipe.get(), F_SETFL, flags | O_NONBLOCK);

  std::string error;
  switch (write_all(pipe.get(), message, abort, error)) {
  case Written::Done: break;
  // An abort leaves `failure` empty, so the join reports no error for it.
  case Written::Aborted: return;
  case Written::Failed: failure = fmt::format(fmt::runtime(kPromptNotRead), error); return;
  }
  if (!replies) return;
  while (!abort.load()) {
    auto line = replies->recv_for(std::chrono::milliseconds(kAbortLookMs));
    if (!line) {
      // Looked at only after an empty receive: while a sender remains, silence just means another
      // wait.
      if (replies->disconnected()) return;
      continue;
    }
    switch (write_all(pipe.get(), *line, abort, error)) {
    case Written::Done: break;
    case Written::Aborted: return;
    case Written::Failed: failure = fmt::format(fmt::runtime(kAnswerNotRead), error); return;
    }
  }
}

} // namespace

Result<StdinWriter> StdinWriter::start(process::OwnedFd pipe, std::string message,
                                       std::optional<channel::Receiver<std::string>> replies) {
  StdinWriter writer;
  writer.shared_ = std::make_shared<Shared>();
  // The pipe, the message and the receiver belong to the thread: the pipe
  // closes when the thread's body ends.
  struct Work {
    process::OwnedFd pipe;
    std::string message;
    std::optional<channel::Receiver<std::string>> replies;
  };
  auto work = std::make_shared<Work>(Work{std::move(pipe), std::move(message), std::move(replies)});
  auto thread = NamedThread::spawn("agent-stdin", [shared = writer.shared_, work] {
    feed(std::move(work->pipe), work->message, std::move(work->replies), shared->abort,
         shared->failure);
    // Set last, after the failure is stored and the pipe given to `feed` is closed.
    shared->done.store(true);
  });
  if (!thread) return fail("The assistant couldn't start: {}", thread.error().message);
  writer.thread_ = std::move(*thread);
  return writer;
}

StdinWriter::~StdinWriter() {
  // A moved-from writer has no shared block, so there is nothing to stop or join.
  if (!shared_) return;
  abort();
  (void)join();
}

bool StdinWriter::running() const { return shared_ && !shared_->done.load(); }

void StdinWriter::abort() {
  if (shared_) shared_->abort.store(true);
}

std::optional<std::string> StdinWriter::join() {
  if (!shared_) return std::nullopt;
  // The joinable check lets `join` be called again, as the destructor does after the run's own
  // join; the later call gives the same failure.
  if (thread_.joinable()) thread_.join();
  return shared_->failure;
}

} // namespace vorma::app::agent_window::internal
