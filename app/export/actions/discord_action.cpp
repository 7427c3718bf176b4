#include "app/export/actions/discord_action.h"

#include <unicode/utf8.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <variant>

#include "app/text/markdown_autolink.h"
#include "app/text/markdown_escape.h"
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

// One piece of a line: its text, its length in scalar values, and whether
// it starts inside its line (and so starts a message of its own).
struct Piece {
  std::string text;
  std::size_t length;
  bool mid_line;
};

// Where a cut of `text` near byte `cut` may fall: not inside an autolink
// (before its "<" instead), and not between an escape's backslash and its
// character (before the backslash instead), which would show the backslash
// at one message's end and let the character make markup at the next one's
// start. Where nothing earlier can be kept, the cut stays.
std::size_t safe_cut(std::string_view text, std::size_t cut) {
  std::size_t at = cut;
  for (std::size_t i = 0; i < cut;) {
    if (text[i] == '\\') {
      i += 2;
    } else if (const std::size_t length = text::markdown_autolink_at(text, i).length; length > 0) {
      if (i + length > cut) {
        at = i;
        break;
      }
      i += length;
    } else {
      ++i;
    }
  }
  std::size_t backslashes = 0;
  while (backslashes < at && text[at - 1 - backslashes] == '\\')
    ++backslashes;
  if (backslashes % 2 == 1) --at;
  return at > 0 ? at : cut;
}

// Where a backslash goes in a piece that starts inside its line, so that it
// begins as a line of escaped text does (a leading "-", "+", "=" or list
// number would start a block in its message), or npos. (Not an optional:
// g++ 12 warns falsely about one read after its check.)
std::size_t line_start_mark(std::string_view piece) {
  const std::string_view shown = text::unicode_trim(piece);
  const auto mark = text::line_start_backslash(shown);
  return mark ? static_cast<std::size_t>(shown.data() - piece.data()) + *mark
              : std::string_view::npos;
}

// The lines of `document` with their line feeds, lines longer than a message
// cut into message-sized pieces.
std::vector<Piece> message_pieces(std::string_view document) {
  std::vector<Piece> pieces;
  std::size_t at = 0;
  while (at < document.size()) {
    std::size_t end = document.find('\n', at);
    end = end == std::string_view::npos ? document.size() : end + 1;
    std::string_view rest = document.substr(at, end - at);
    at = end;
    std::size_t rest_length = scalar_count(rest);
    for (bool mid_line = false;; mid_line = true) {
      const std::size_t mark = mid_line ? line_start_mark(rest) : std::string_view::npos;
      const std::size_t added = mark != std::string_view::npos ? 1 : 0;
      std::string_view head = rest;
      if (rest_length + added > kMessageLimit)
        head = rest.substr(
            0, safe_cut(rest, text::unicode_prefix(rest, kMessageLimit - added).size()));
      std::string text(head);
      if (mark < head.size()) text.insert(mark, 1, '\\');
      const std::size_t head_length = head.size() == rest.size() ? rest_length : scalar_count(head);
      pieces.push_back({std::move(text), head_length + added, mid_line});
      if (head.size() == rest.size()) break;
      rest.remove_prefix(head.size());
      rest_length -= head_length;
    }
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
    if (piece.mid_line || buffered + piece.length > kMessageLimit) flush();
    buffer.append(piece.text);
    buffered += piece.length;
  }
  flush();

  if (messages.size() > kMessageCountLimit) {
    messages.resize(kMessageCountLimit);
    std::string& last = messages.back();
    const std::string_view kept = text::unicode_prefix(last, kLastMessageKept);
    last = std::string(
        text::unicode_trim_end(std::string_view(last).substr(0, safe_cut(last, kept.size()))));
    last.push_back('\n');
    last.append(kOverflowLine);
  }
  return messages;
}

} // namespace vorma::app::exports
