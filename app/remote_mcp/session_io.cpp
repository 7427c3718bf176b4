/*
 * Carries lines between the relay link and a session's server. Input is a byte-bounded queue that
 * refuses instead of blocking the pusher, while its reader sleeps until a line, a close or a stop;
 * output checks each line before passing it upstream.
 */
#include "app/remote_mcp/session_io.h"

#include <utility>

#include "vorma-core/strict_json.h"
#include "vorma-core/utf8.h"

namespace vorma::app::remote_mcp {

namespace {

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

} // namespace

SessionInput::Push SessionInput::push(std::string line) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return Push::Closed;
    const std::size_t bytes = line.size() + 1;
    // `queued_bytes_` never exceeds `capacity_`, so the subtraction cannot wrap; adding to the
    // queued count instead could overflow.
    if (bytes > capacity_ - queued_bytes_) return Push::Overflow;
    queued_bytes_ += bytes;
    lines_.push_back(std::move(line));
  }
  arrived_.notify_one();
  return Push::Queued;
}

void SessionInput::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  arrived_.notify_all();
}

std::optional<mcp_server::InboundLine> SessionInput::next(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  // False only when a stop was requested with nothing queued and input open; a line already
  // waiting is still handed out after a stop.
  if (!arrived_.wait(lock, stop, [this] { return closed_ || !lines_.empty(); }))
    return std::nullopt;
  if (lines_.empty()) return std::nullopt;
  std::string line = std::move(lines_.front());
  lines_.pop_front();
  // Must come before the move below, which leaves `line.size()` unspecified.
  queued_bytes_ -= line.size() + 1;
  return mcp_server::InboundLine{std::move(line)};
}

bool SessionOutput::write(std::string_view line) {
  if (ended_) return false;
  // One line feed goes first, then one carriage return, so both "\r\n" and a lone "\r" ending are
  // removed.
  if (line.ends_with('\n')) line.remove_suffix(1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (!is_valid_utf8(line)) {
    ended_ = true;
    return false;
  }
  // What is not JSON is not forwarded; the session goes on.
  if (!parse_strict_json(line)) return true;
  if (!upstream_->push_up(up::Msg{session_id_, std::string(trimmed(line))})) {
    ended_ = true;
    return false;
  }
  return true;
}

} // namespace vorma::app::remote_mcp
