#include "app/export/actions/discord_action.h"

#include <unicode/utf8.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <variant>

#include "app/text/unicode.h"
#include "app/webhook/sender.h"
#include "app/webhook/webhook_urls.h"
#include "vorma-core/json.h"
#include "vorma-core/log.h"

namespace vorma::app::exports {

namespace {

constexpr std::string_view kLogTarget = "vorma_app::export::actions::discord";
constexpr std::size_t kMessageLimit = 2000;
constexpr std::size_t kMessageCountLimit = 10;
constexpr std::string_view kOverflowLine =
    "*The rest of these notes didn't fit in Discord's message limit.*";
// Room in the last message for the overflow line and the line feed before it.
constexpr std::size_t kLastMessageKept = kMessageLimit - 1 - 64;
constexpr std::chrono::milliseconds kPauseBetweenMessages{400};
constexpr std::uint32_t kAttemptLimit = 3;
// Discord's message flag that suppresses link embeds.
constexpr int kSuppressEmbeds = 4;

std::size_t scalar_count(std::string_view text) {
  std::size_t count = 0;
  for (int32_t at = 0; at < static_cast<int32_t>(text.size()); ++count) {
    UChar32 c;
    U8_NEXT(text.data(), at, static_cast<int32_t>(text.size()), c);
    (void)c;
  }
  return count;
}

// One piece of a line: its text and its length in scalar values.
struct Piece {
  std::string_view text;
  std::size_t length;
};

// The lines of `document` with their line feeds, lines longer than a message
// cut into message-sized pieces.
std::vector<Piece> message_pieces(std::string_view document) {
  std::vector<Piece> pieces;
  std::size_t at = 0;
  while (at < document.size()) {
    std::size_t end = document.find('\n', at);
    end = end == std::string_view::npos ? document.size() : end + 1;
    std::string_view line = document.substr(at, end - at);
    at = end;
    std::size_t length = scalar_count(line);
    while (length > kMessageLimit) {
      std::string_view head = text::unicode_prefix(line, kMessageLimit);
      pieces.push_back({head, kMessageLimit});
      line.remove_prefix(head.size());
      length -= kMessageLimit;
    }
    pieces.push_back({line, length});
  }
  return pieces;
}

std::string message_body(const std::string& content) {
  OrderedJson body = OrderedJson::object();
  body["allowed_mentions"] = OrderedJson{{"parse", OrderedJson::array()}};
  body["content"] = content;
  body["flags"] = kSuppressEmbeds;
  return body.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

} // namespace

ActionResult run_discord_action(AppHandle& app, std::shared_ptr<database::DbPool> pool,
                                std::string_view meeting_id, const ResolvedAction& action) {
  const webhook::DeliveryOptions& options = webhook::delivery_options(app);
  const auto* destination = std::get_if<settings::DiscordDestination>(&action.destination);
  if (destination == nullptr || !destination->url ||
      !webhook::is_discord_webhook_url(*destination->url, options.discord_hosts))
    return std::unexpected(ActionFailure{"no Discord webhook URL configured", 0});
  const auto* tmpl = std::get_if<settings::DocumentTemplate>(&action.payload);
  if (tmpl == nullptr)
    return std::unexpected(ActionFailure{"Discord can only carry a markdown document", 0});

  auto composed =
      compose_meeting_document(app, meeting_id, *tmpl, FileNaming::none(), std::move(pool));
  if (!composed) return std::unexpected(ActionFailure{composed.error().message, 0});
  // Sent as composed: Discord reads Markdown's backslash escapes itself, so the
  // plain text the document escapes shows as written, and makes no markup.
  std::vector<std::string> messages = split_discord_messages(composed->markdown);
  if (messages.empty())
    return std::unexpected(ActionFailure{"the template rendered nothing to send", 0});

  std::uint32_t attempts = 0;
  for (std::size_t index = 0; index < messages.size(); ++index) {
    // Spaced out so that a long meeting does not run into Discord's rate limit.
    if (index > 0) options.sleeper->sleep_for(kPauseBetweenMessages);
    webhook::WebhookRequest request;
    request.url = *destination->url;
    request.method = "POST";
    request.body = message_body(messages[index]);
    request.content_type = "application/json";
    request.tls_verification = true;
    webhook::WebhookOutcome outcome = webhook::post_webhook(request, kAttemptLimit, options);
    attempts += outcome.attempts;
    if (!outcome.success)
      return std::unexpected(
          ActionFailure{fmt::format("message {} of {}: {}", index + 1, messages.size(),
                                    outcome.error.value_or("unknown error")),
                        attempts});
  }
  log::info(kLogTarget, "[action] Sent meeting {} to Discord in {} message(s)", meeting_id,
            messages.size());
  return {};
}

std::vector<std::string> split_discord_messages(std::string_view document) {
  std::vector<std::string> messages;
  std::string buffer;
  std::size_t buffered = 0;
  auto flush = [&] {
    std::string_view kept = text::unicode_trim(buffer);
    if (!kept.empty()) messages.emplace_back(kept);
    buffer.clear();
    buffered = 0;
  };
  for (const Piece& piece : message_pieces(document)) {
    if (buffered + piece.length > kMessageLimit) flush();
    buffer.append(piece.text);
    buffered += piece.length;
  }
  flush();

  if (messages.size() > kMessageCountLimit) {
    messages.resize(kMessageCountLimit);
    std::string& last = messages.back();
    last = std::string(text::unicode_trim_end(text::unicode_prefix(last, kLastMessageKept)));
    last.push_back('\n');
    last.append(kOverflowLine);
  }
  return messages;
}

} // namespace vorma::app::exports
