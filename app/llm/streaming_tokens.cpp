#include "app/llm/streaming_tokens.h"

#include <nlohmann/json.hpp>

#include "app/database/invalidation.h"
#include "app/frame/app_handle.h"
#include "app/llm/think_tags.h"
#include "app/text/unicode.h"

namespace vorma::app::llm {

void SummarySink::push(std::string_view piece) {
  const auto runs = app_.managed<SummaryRuns>();
  if (!runs || !runs->append_if_current(run_id_, piece)) return;
  nlohmann::ordered_json payload;
  payload["meetingId"] = meeting_id_;
  payload["token"] = std::string(piece);
  (void)database::emit_to_windows(app_, "llm:token", payload);
}

void append_piece(ReplyState& reply, std::string_view piece, TokenSink& sink) {
  reply.text += piece;
  sink.push(piece);
}

void close_reasoning(ReplyState& reply, TokenSink& sink) {
  if (!reply.in_reasoning) return;
  reply.in_reasoning = false;
  append_piece(reply, kThinkClose, sink);
}

void append_content(ReplyState& reply, std::string_view piece, TokenSink& sink) {
  close_reasoning(reply, sink);
  append_piece(reply, piece, sink);
}

void append_reasoning(ReplyState& reply, std::string_view piece, TokenSink& sink) {
  if (!reply.in_reasoning) {
    reply.in_reasoning = true;
    append_piece(reply, kThinkOpen, sink);
  }
  append_piece(reply, piece, sink);
}

std::string finish_reasoning_text(ReplyState& reply, const std::optional<std::string>& finish,
                                  TokenSink& sink) {
  close_reasoning(reply, sink);
  const std::string_view text = reply.text;
  const std::size_t marks = kThinkOpen.size() + kThinkClose.size();
  if (finish == "stop" && !reply.got_content && text.size() >= marks &&
      text.starts_with(kThinkOpen) && text.ends_with(kThinkClose)) {
    std::string reasoning(text::unicode_trim(text.substr(kThinkOpen.size(), text.size() - marks)));
    sink.push(reasoning);
    return reasoning;
  }
  return reply.text;
}

} // namespace vorma::app::llm
