/*
 * Runs a download on its own thread and hands the body to the caller as a blocking reader.
 * `open_answer_stream` starts the transfer and waits for the response head: a success status gives
 * the reader at once, anything else is collected to its end and returned as a refusal. Both
 * threads meet in one `StreamState`, guarded by its mutex, with a single condition variable
 * signalling every change. The transfer adds chunks and waits when too many are unread; the reader
 * takes them out and makes room. Destroying the reader abandons the transfer and joins its thread.
 */
#include "app/sync/mailbox/message_stream.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "vorma-core/thread.h"

namespace vorma::app::sync {

namespace {

// How far the transfer may run ahead of the reader.
constexpr std::size_t kBufferedBytes = 1 << 20;

// What the transfer thread and the reader share.
struct StreamState {
  StreamState(std::uint64_t limit, std::function<void()> waiting_for_room)
      : limit(limit), waiting_for_room(std::move(waiting_for_room)) {}

  const std::uint64_t limit;
  const std::function<void()> waiting_for_room;
  std::mutex mutex;
  std::condition_variable changed;
  bool head_in = false;
  long status = 0;
  LimitedBody error_body{kAnswerLimit};
  std::deque<std::string> chunks;
  std::size_t front_offset = 0; // bytes of chunks.front() already read
  // Equals the unread bytes in `chunks`: all sizes added up, less `front_offset`. No empty chunk
  // is queued, so zero means nothing is left to read.
  std::size_t buffered = 0;
  std::uint64_t delivered = 0;
  bool finished = false;
  std::optional<std::string> failure;
  bool abandoned = false; // the reader went away

  bool on_head(const http::ResponseHead& head) {
    std::lock_guard lock(mutex);
    head_in = true;
    status = head.status;
    // A success is accepted whatever length it declares, since `on_chunk` cuts it at `limit`.
    const bool accepted =
        is_success_status(status) || error_body.accept_declared(head.content_length);
    changed.notify_all();
    return accepted;
  }

  bool on_chunk(std::string_view chunk) {
    std::unique_lock lock(mutex);
    // Error bodies skip the wait for room: no reader exists yet to drain them, and the opener is
    // waiting for the end.
    if (!is_success_status(status)) return error_body.append(chunk);
    // Runs on the transfer thread with the mutex held, so the callback must not touch the reader.
    if (waiting_for_room && !abandoned && buffered >= kBufferedBytes) waiting_for_room();
    // The chunk is then queued whole, so the buffer can pass the mark by up to one chunk:
    // 1,048,575 unread bytes plus 16,384 make 1,064,959.
    changed.wait(lock, [&] { return abandoned || buffered < kBufferedBytes; });
    if (abandoned) return false;
    const std::uint64_t room = limit - delivered;
    if (chunk.size() > room) chunk = chunk.substr(0, static_cast<std::size_t>(room));
    if (!chunk.empty()) {
      chunks.emplace_back(chunk);
      buffered += chunk.size();
      delivered += chunk.size();
    }
    changed.notify_all();
    // At the limit the rest of the answer is not wanted.
    return delivered < limit;
  }

  bool is_abandoned() {
    std::lock_guard lock(mutex);
    return abandoned;
  }

  void finish(std::optional<std::string> error) {
    std::lock_guard lock(mutex);
    finished = true;
    failure = std::move(error);
    changed.notify_all();
  }
};

class StreamReader final : public vorma::sync::ByteReader {
public:
  StreamReader(std::shared_ptr<StreamState> state, NamedThread transfer)
      : state_(std::move(state)), transfer_(std::move(transfer)) {}
  StreamReader(const StreamReader&) = delete;
  StreamReader& operator=(const StreamReader&) = delete;

  ~StreamReader() override {
    {
      std::lock_guard lock(state_->mutex);
      // Wakes a transfer that is waiting for room; one waiting on the network learns of it through
      // `cancelled`.
      state_->abandoned = true;
      state_->changed.notify_all();
    }
    // Joined after the lock is released, because `finish` needs the mutex before the thread can
    // end.
    transfer_.join();
  }

  vorma::sync::ReadResult read(std::span<std::uint8_t> buffer) override {
    if (buffer.empty()) return 0;
    std::unique_lock lock(state_->mutex);
    StreamState& s = *state_;
    // Any unread byte is enough to return, so a read may fill only part of the buffer.
    s.changed.wait(lock, [&] { return s.buffered > 0 || s.finished; });
    // A failure is reported only once the bytes that arrived before it have been read; 0 marks the
    // end.
    if (s.buffered == 0) {
      if (s.failure)
        return std::unexpected(
            vorma::sync::ReadFailure{vorma::sync::ReadFailureKind::Other, *s.failure});
      return 0;
    }
    std::size_t copied = 0;
    while (copied < buffer.size() && !s.chunks.empty()) {
      const std::string& front = s.chunks.front();
      const std::size_t n = std::min(buffer.size() - copied, front.size() - s.front_offset);
      std::copy_n(front.data() + s.front_offset, n, buffer.data() + copied);
      copied += n;
      s.front_offset += n;
      // With "abcde" and "fg" queued, a 3-byte read leaves `front_offset` at 3; the next takes
      // "de", drops that chunk and goes on with "f".
      if (s.front_offset == front.size()) {
        s.chunks.pop_front();
        s.front_offset = 0;
      }
    }
    s.buffered -= copied;
    s.changed.notify_all();
    return copied;
  }

private:
  std::shared_ptr<StreamState> state_;
  NamedThread transfer_;
};

} // namespace

std::expected<std::unique_ptr<vorma::sync::ByteReader>, Refusal>
open_answer_stream(const http::HttpClient& client, http::Request request, std::uint64_t limit,
                   std::function<void()> waiting_for_room) {
  auto state = std::make_shared<StreamState>(limit, std::move(waiting_for_room));
  // The thread owns copies of the client and the state pointer, so it does not depend on this
  // call's arguments.
  auto transfer = NamedThread::spawn("sync-fetch", [client, request = std::move(request), state] {
    http::StreamHandler handler;
    handler.on_head = [&](const http::ResponseHead& head) { return state->on_head(head); };
    handler.on_chunk = [&](std::string_view chunk) { return state->on_chunk(chunk); };
    handler.cancelled = [&] { return state->is_abandoned(); };
    auto ended = client.stream(request, handler);
    state->finish(ended ? std::nullopt : std::optional(std::move(ended.error().message)));
  });
  if (!transfer) return std::unexpected(Refusal{MailboxError::other(transfer.error().message)});
  // Declared before the lock so that an error return releases the mutex first; the reader's
  // destructor takes it again and joins.
  auto reader = std::make_unique<StreamReader>(state, std::move(*transfer));

  std::unique_lock lock(state->mutex);
  // `finished` without a head covers a transfer that ended before any answer came.
  state->changed.wait(lock, [&] { return state->head_in || state->finished; });
  if (state->head_in && is_success_status(state->status)) return reader;
  // An error answer is read whole before it is judged.
  state->changed.wait(lock, [&] { return state->finished; });
  // Tested before `failure`, since refusing an oversized body also cuts the transfer short and
  // that may leave an error of its own.
  if (state->error_body.too_large())
    return std::unexpected(Refusal{MailboxError::other("response too large")});
  if (state->failure) return std::unexpected(Refusal{MailboxError::other(*state->failure)});
  if (!state->head_in) return std::unexpected(Refusal{MailboxError::other("no answer")});
  return std::unexpected(parse_error_body(state->status, state->error_body.take()));
}

} // namespace vorma::app::sync
