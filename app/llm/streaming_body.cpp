#include "app/llm/streaming_body.h"

#include <optional>
#include <utility>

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

// A JSON body is an event stream after all when, past a byte-order mark and
// white space, it opens with a field of one ("data:", "event:", "id:",
// "retry:") or a comment (":"). None while its first bytes cannot tell yet.
std::optional<bool> opens_event_stream(std::string_view body) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (kByteOrderMark.starts_with(body.substr(0, kByteOrderMark.size())) &&
      body.size() < kByteOrderMark.size())
    return std::nullopt;
  if (body.starts_with(kByteOrderMark)) body.remove_prefix(kByteOrderMark.size());
  const std::size_t first = body.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return std::nullopt;
  body.remove_prefix(first);
  for (std::string_view field : {"data:", "event:", "id:", "retry:", ":"}) {
    if (body.starts_with(field)) return true;
    if (field.starts_with(body)) return std::nullopt;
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
  bool sniffing = false; // a JSON body whose first bytes do not yet tell its form
  std::optional<std::string> too_long;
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
    sniffing = whole;
    return true;
  };
  const auto feed_lines = [&](std::string_view chunk) {
    if (auto fed = lines.feed(chunk, hand_over); !fed) {
      too_long = std::move(fed.error().message);
      return false;
    }
    return go_on;
  };
  handler.on_chunk = [&](std::string_view chunk) {
    if (failed_status) {
      end.body.append(chunk);
      return true;
    }
    if (!whole) return feed_lines(chunk);
    end.body.append(chunk);
    if (sniffing) {
      const auto stream = opens_event_stream(end.body);
      sniffing = !stream;
      if (stream == true) {
        // Some servers label their event streams JSON.
        whole = false;
        return feed_lines(std::exchange(end.body, {}));
      }
    }
    if (end.body.size() > kLongestStreamPart) {
      too_long = stream_part_too_long("an answer");
      return false;
    }
    return true;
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
  case http::StreamEnd::Stopped:
    end.kind = too_long ? BodyEnd::Kind::ReadError : BodyEnd::Kind::Stopped;
    if (too_long) end.message = std::move(*too_long);
    break;
  case http::StreamEnd::Cancelled:
    end.kind =
        cancelled || !deadline_passed ? BodyEnd::Kind::Cancelled : BodyEnd::Kind::DeadlinePassed;
    break;
  }
  return end;
}

} // namespace vorma::app::llm
