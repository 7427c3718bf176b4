#include "app/llm/streaming_body.h"

#include "app/llm/stream_lines.h"
#include "app/llm/streaming.h"

namespace vorma::app::llm {

BodyEnd read_body(const http::HttpClient& client, const http::Request& request,
                  const CancelWatch* cancel, BodyReader& reader) {
  BodyEnd end;
  bool head_seen = false;
  bool failed_status = false;
  bool cancelled = false;
  bool deadline_passed = false;
  LineBuffer lines;

  http::StreamHandler handler;
  handler.on_head = [&](const http::ResponseHead& head) {
    head_seen = true;
    end.status = head.status;
    failed_status = head.status < 200 || head.status > 299;
    return true;
  };
  handler.on_chunk = [&](std::string_view chunk) {
    if (failed_status) {
      end.body.append(chunk);
      return true;
    }
    bool go_on = true;
    lines.feed(chunk, [&](std::string_view line) {
      if (go_on) go_on = reader.on_line(line);
    });
    return go_on;
  };
  // The cancel watch first, then the deadline; an error body is read whole.
  handler.cancelled = [&] {
    if (failed_status) return false;
    if (cancel != nullptr && cancel->cancelled()) return cancelled = true;
    if (reader.deadline && std::chrono::steady_clock::now() >= *reader.deadline)
      return deadline_passed = true;
    return false;
  };

  auto outcome = client.stream_classified(request, handler);
  if (failed_status) {
    end.kind = BodyEnd::Kind::FailedStatus;
    if (!outcome) end.body = "unknown";
    return end;
  }
  if (!outcome) {
    end.kind = head_seen ? BodyEnd::Kind::ReadError : BodyEnd::Kind::SendFailed;
    end.failure = outcome.error().kind;
    end.message = std::move(outcome.error().message);
    return end;
  }
  switch (*outcome) {
  case http::StreamEnd::Complete: end.kind = BodyEnd::Kind::Complete; break;
  case http::StreamEnd::Stopped: end.kind = BodyEnd::Kind::Stopped; break;
  case http::StreamEnd::Cancelled:
    end.kind =
        cancelled || !deadline_passed ? BodyEnd::Kind::Cancelled : BodyEnd::Kind::DeadlinePassed;
    break;
  }
  return end;
}

} // namespace vorma::app::llm
