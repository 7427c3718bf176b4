#include "app/llm/streaming_body.h"

#include "app/llm/stream_lines.h"
#include "app/llm/streaming.h"
#include "vorma-core/ascii.h"

namespace vorma::app::llm {

namespace {

// "application/json", parameters and letter case aside.
bool names_json(const std::vector<http::Header>& headers) {
  for (const auto& header : headers) {
    if (ascii_lower(header.name) != "content-type") continue;
    const std::string_view value = header.value;
    return ascii_lower(trim_ascii_space(value.substr(0, value.find(';')))) == "application/json";
  }
  return false;
}

} // namespace

BodyEnd read_body(const http::HttpClient& client, const http::Request& request,
                  const CancelWatch* cancel, BodyReader& reader) {
  BodyEnd end;
  bool head_seen = false;
  bool failed_status = false;
  bool whole = false;
  bool cancelled = false;
  bool deadline_passed = false;
  LineBuffer lines;
  bool go_on = true;
  const LineBuffer::OnLine hand_over = [&](std::string_view line) {
    if (go_on) go_on = reader.on_line(line);
  };

  http::StreamHandler handler;
  handler.on_head = [&](const http::ResponseHead& head) {
    head_seen = true;
    end.status = head.status;
    failed_status = head.status < 200 || head.status > 299;
    whole = !failed_status && reader.whole_json && names_json(head.headers);
    return true;
  };
  handler.on_chunk = [&](std::string_view chunk) {
    if (failed_status || whole) {
      end.body.append(chunk);
      return true;
    }
    lines.feed(chunk, hand_over);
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
  case http::StreamEnd::Complete:
    if (whole) {
      end.kind = BodyEnd::Kind::WholeJson;
      break;
    }
    // A last line without its line end still counts.
    lines.finish(hand_over);
    end.kind = go_on ? BodyEnd::Kind::Complete : BodyEnd::Kind::Stopped;
    break;
  case http::StreamEnd::Stopped: end.kind = BodyEnd::Kind::Stopped; break;
  case http::StreamEnd::Cancelled:
    end.kind =
        cancelled || !deadline_passed ? BodyEnd::Kind::Cancelled : BodyEnd::Kind::DeadlinePassed;
    break;
  }
  return end;
}

} // namespace vorma::app::llm
