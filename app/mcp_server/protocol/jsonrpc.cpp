#include "app/mcp_server/protocol/jsonrpc.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "app/mcp_server/protocol/internal/rpc_message.h"
#include "vorma-core/log.h"
#include "vorma-core/thread.h"

namespace vorma::app::mcp_server {
namespace {

using namespace internal;

constexpr std::string_view kTarget = "vorma_app::mcp_server";

// The session's writes, one at a time. Once a write fails or the session is
// closed every later one is dropped; a failed write also stops the session.
class SessionOutput final : public RpcPeer {
public:
  SessionOutput(std::shared_ptr<LineSink> sink, std::stop_source on_failure)
      : sink_(std::move(sink)), on_failure_(std::move(on_failure)) {}

  bool write(const std::string& line) {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    if (sink_->write(line)) return true;
    closed_ = true;
    on_failure_.request_stop();
    return false;
  }

  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }

  void notify(std::string_view method, Json params) override {
    write(notification_line(method, params));
  }

private:
  std::mutex mutex_;
  const std::shared_ptr<LineSink> sink_;
  std::stop_source on_failure_;
  bool closed_ = false;
};

// The requests still running, by id, so that the client can cancel one. A
// request leaves when its answer is ready; a cancel that finds no running
// request of its id (unknown, or already answered) does nothing.
class RunningRequests {
public:
  // Registers a request; its token is requested when the client cancels it.
  std::stop_token enter(const Json& id) {
    std::lock_guard lock(mutex_);
    running_.push_back({id, std::stop_source()});
    return running_.back().cancel.get_token();
  }

  // Unregisters the request of `token`; true when it was cancelled first, so
  // its answer must not go out.
  bool leave(const std::stop_token& token) {
    std::lock_guard lock(mutex_);
    const auto found = std::ranges::find_if(
        running_, [&](const Entry& entry) { return entry.cancel.get_token() == token; });
    if (found == running_.end()) return true;
    const bool cancelled = found->cancel.stop_requested();
    running_.erase(found);
    return cancelled;
  }

  // Json equality, so the string "4" never names the request 4.
  void cancel(const Json& id) {
    std::lock_guard lock(mutex_);
    for (auto& entry : running_)
      if (entry.id == id) entry.cancel.request_stop();
  }

  void cancel_all() {
    std::lock_guard lock(mutex_);
    for (auto& entry : running_)
      entry.cancel.request_stop();
  }

private:
  struct Entry {
    Json id;
    std::stop_source cancel;
  };
  std::mutex mutex_;
  std::vector<Entry> running_;
};

// What one request's handler sees of the session.
class RequestPeer final : public RpcPeer {
public:
  RequestPeer(RpcPeer& session, std::stop_token cancelled)
      : session_(session), cancelled_(std::move(cancelled)) {}

  void notify(std::string_view method, Json params) override {
    session_.notify(method, std::move(params));
  }
  std::stop_token cancellation() const override { return cancelled_; }

private:
  RpcPeer& session_;
  const std::stop_token cancelled_;
};

// The request a `notifications/cancelled` names; nothing when it names none.
std::optional<Json> cancelled_request(const NotificationMessage& notification) {
  if (notification.method != "notifications/cancelled") return std::nullopt;
  const auto id = notification.params.find("requestId");
  if (id == notification.params.end() || !(id->is_string() || id->is_number())) return std::nullopt;
  return *id;
}

// Runs a session's requests on at most `limit` threads, started as they are
// needed and kept until the session ends.
class RequestPool : public std::enable_shared_from_this<RequestPool> {
public:
  explicit RequestPool(std::size_t limit) : limit_(std::max<std::size_t>(limit, 1)) {}

  // Waits for a free slot, then queues `job`; false when `stop` came first.
  bool submit(std::function<void()> job, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait(lock, stop, [&] { return in_flight_ < limit_; })) return false;
    ++in_flight_;
    jobs_.push_back(std::move(job));
    if (idle_ < jobs_.size() && threads_.size() < limit_ && !start_thread_locked()) {
      if (threads_.empty()) run_inline_locked(lock);
    }
    changed_.notify_all();
    return true;
  }

  // Waits for every queued and running job, then joins the threads.
  void drain() {
    std::vector<NamedThread> threads;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return in_flight_ == 0; });
      closing_ = true;
      threads = std::move(threads_);
    }
    changed_.notify_all();
    for (auto& thread : threads)
      thread.join();
  }

  // Drops the queued jobs; the running ones finish on threads that are let go.
  void abandon() {
    std::vector<NamedThread> threads;
    {
      std::lock_guard lock(mutex_);
      in_flight_ -= jobs_.size();
      jobs_.clear();
      closing_ = true;
      threads = std::move(threads_);
    }
    changed_.notify_all();
    for (auto& thread : threads)
      thread.detach();
  }

private:
  bool start_thread_locked() {
    auto thread = NamedThread::spawn("mcp-request", [self = shared_from_this()] { self->work(); });
    if (!thread) {
      log::error(kTarget, "Failed to start a request thread: {}", thread.error().message);
      return false;
    }
    ++idle_;
    threads_.push_back(*std::move(thread));
    return true;
  }

  // Without any thread the reader runs the job itself rather than lose it.
  void run_inline_locked(std::unique_lock<std::mutex>& lock) {
    auto job = std::move(jobs_.back());
    jobs_.pop_back();
    lock.unlock();
    job();
    lock.lock();
    --in_flight_;
  }

  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return !jobs_.empty() || closing_; });
      if (jobs_.empty()) return;
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      --idle_;
      lock.unlock();
      job();
      lock.lock();
      --in_flight_;
      ++idle_;
      changed_.notify_all();
    }
  }

  const std::size_t limit_;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::deque<std::function<void()>> jobs_;
  std::size_t in_flight_ = 0; // queued and running
  std::size_t idle_ = 0;      // threads free for a job
  bool closing_ = false;
  std::vector<NamedThread> threads_;
};

// A handler's answer; what escapes it becomes an internal error, not a crash.
RpcResult run_request(RpcHandler& handler, const RequestMessage& request, RpcPeer& peer) {
  try {
    return handler.handle_request(request.method, request.params, peer);
  } catch (const std::exception& e) {
    log::error(kTarget, "[mcp] `{}` failed: {}", request.method, e.what());
    return std::unexpected(
        RpcError{rpc_code::kInternalError, std::string("Internal error: ") + e.what()});
  }
}

void run_notification(RpcHandler& handler, const NotificationMessage& notification) {
  try {
    handler.handle_notification(notification.method, notification.params);
  } catch (const std::exception& e) {
    log::error(kTarget, "[mcp] notification `{}` failed: {}", notification.method, e.what());
  }
}

// An empty line carries no message; one over the cap still gets its answer.
bool is_blank(const InboundLine& line) {
  return !line.too_long && line.text.size() <= kMaxMessageBytes &&
         line.text.find_first_not_of(" \t\r") == std::string::npos;
}

// The handshake: the first request other than `ping` must be `initialize`,
// answered before anything else is read; notifications are skipped.
Status open_session(LineSource& source, SessionOutput& output, RpcHandler& handler,
                    std::stop_token stop) {
  for (;;) {
    auto line = source.next(stop);
    if (!line) {
      if (stop.stop_requested()) return fail("the session ended before the client initialized it");
      return fail("the input ended before an initialize request");
    }
    if (is_blank(*line)) continue;
    auto message = read_rpc_message(*line);
    if (auto* request = std::get_if<RequestMessage>(&message)) {
      // A client may check that the server is alive before it introduces itself.
      if (request->method == "ping") {
        if (!output.write(answer_line(request->id, run_request(handler, *request, output))))
          return fail("the output closed during the handshake");
        continue;
      }
      if (request->method != "initialize") {
        output.write(
            error_line(request->id, {rpc_code::kInvalidRequest,
                                     "Invalid Request: the session begins with initialize"}));
        return fail("expected an initialize request, got `{}`", request->method);
      }
      auto answer = run_request(handler, *request, output);
      const bool sent = output.write(answer_line(request->id, answer));
      if (!answer) return fail("initialize failed: {}", answer.error().message);
      if (!sent) return fail("the output closed during the handshake");
      return {};
    }
    if (auto* bad = std::get_if<UnreadableMessage>(&message)) {
      output.write(error_line(bad->id, bad->error));
      return fail("expected an initialize request: {}", bad->error.message);
    }
    // A client may cancel its early ping or send a stray notification: as
    // after the handshake, nothing answers a notification.
    if (auto* notification = std::get_if<NotificationMessage>(&message)) {
      log::debug(kTarget, "[mcp] notification `{}` before initialize, ignored",
                 notification->method);
      continue;
    }
    return fail("expected an initialize request");
  }
}

} // namespace

Status serve_jsonrpc(std::shared_ptr<LineSource> source, std::shared_ptr<LineSink> sink,
                     std::shared_ptr<RpcHandler> handler, ServeOptions options) {
  std::stop_source session_stop; // the caller's stop, or a failed write
  const std::stop_callback forward_stop(options.stop, [&] { session_stop.request_stop(); });
  const std::stop_token stop = session_stop.get_token();
  auto output = std::make_shared<SessionOutput>(std::move(sink), session_stop);

  VORMA_TRY(open_session(*source, *output, *handler, stop));

  auto pool = std::make_shared<RequestPool>(options.max_in_flight);
  auto running = std::make_shared<RunningRequests>();
  while (auto line = source->next(stop)) {
    if (is_blank(*line)) continue;
    auto message = read_rpc_message(*line);
    if (auto* request = std::get_if<RequestMessage>(&message)) {
      // Registered before it is queued, so a cancel read next finds it.
      auto cancelled = running->enter(request->id);
      auto job = [handler, output, running, cancelled, request = std::move(*request)] {
        RequestPeer peer(*output, cancelled);
        auto answer = run_request(*handler, request, peer);
        if (!running->leave(cancelled)) output->write(answer_line(request.id, answer));
      };
      if (!pool->submit(std::move(job), stop)) break;
    } else if (auto* notification = std::get_if<NotificationMessage>(&message)) {
      if (auto id = cancelled_request(*notification)) running->cancel(*id);
      run_notification(*handler, *notification);
    } else if (auto* bad = std::get_if<UnreadableMessage>(&message)) {
      log::debug(kTarget, "[mcp] unreadable message: {}", bad->error.message);
      output->write(error_line(bad->id, bad->error));
    }
  }

  if (stop.stop_requested()) {
    output->close();
    // Nobody takes their answers: let the running requests stop early.
    running->cancel_all();
    pool->abandon();
  } else {
    pool->drain();
  }
  return {};
}

} // namespace vorma::app::mcp_server
