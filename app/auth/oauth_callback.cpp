/*
 * Turns the browser's redirect into a message for the waiting sign-in and a page for the browser.
 * handle_oauth_callback replies at once or, for a code with the expected state, wraps the reply in
 * a PageSlot; a PageResponder holding that slot travels with the code through OutcomeSlot, and its
 * owner picks the page later. Both slots give up their content once: they empty a member under a
 * mutex and act on it after unlocking, so calls may come from different threads.
 */
#include "app/auth/oauth_callback.h"

#include <utility>

#include "app/auth/internal/callback_handler.h"
#include "app/http/form_encoding.h"
#include "vorma-core/log.h"

namespace vorma::app::auth {

namespace {

constexpr std::string_view kTarget = "vorma_app::auth::oauth_callback";
constexpr std::string_view kDefaultErrorMessage = "Return to vorma to see what went wrong.";
// kErrorPageText spells this marker out again, because the macro can only join literals; change
// both together or the page will show the marker.
constexpr std::string_view kMessagePlaceholder = "{{message}}";

// The three pages share everything but their title, heading and paragraph.
#define VORMA_CALLBACK_PAGE(title, heading, paragraph)                                             \
  "<!doctype html>\n"                                                                              \
  "<html lang=\"en\">\n"                                                                           \
  "<head>\n"                                                                                       \
  "<meta charset=\"utf-8\">\n"                                                                     \
  "<title>" title " \xC2\xB7 vorma</title>\n"                                                      \
  "<style>\n"                                                                                      \
  "  body { font-family: -apple-system, BlinkMacSystemFont, system-ui, sans-serif;\n"              \
  "         background: #fafafa; color: #111; display: grid; place-items: center;\n"               \
  "         min-height: 100vh; margin: 0; }\n"                                                     \
  "  .card { background: #fff; border: 1px solid #eee; border-radius: 12px;\n"                     \
  "          padding: 32px 40px; max-width: 420px; box-shadow: 0 1px 3px rgba(0,0,0,.04); "        \
  "text-align: center; }\n"                                                                        \
  "  h1 { margin: 0 0 8px; font-size: 18px; }\n"                                                   \
  "  p { margin: 0; color: #666; font-size: 14px; }\n"                                             \
  "</style>\n"                                                                                     \
  "</head>\n"                                                                                      \
  "<body>\n"                                                                                       \
  "  <div class=\"card\">\n"                                                                       \
  "    <h1>" heading "</h1>\n"                                                                     \
  "    <p>" paragraph "</p>\n"                                                                     \
  "  </div>\n"                                                                                     \
  "</body>\n"                                                                                      \
  "</html>\n"

// Adjacent literals are joined at compile time, so each argument of the macro must itself be a
// string literal.
constexpr char kConnectedPageText[] =
    VORMA_CALLBACK_PAGE("Connected", "Connected.", "You can close this tab and return to vorma.");
constexpr char kSignedInPageText[] =
    VORMA_CALLBACK_PAGE("Signed in", "Signed in.", "Return to vorma to finish connecting.");
constexpr char kErrorPageText[] =
    VORMA_CALLBACK_PAGE("Couldn't connect", "Couldn't connect.", "{{message}}");

#undef VORMA_CALLBACK_PAGE

} // namespace

// The size leaves out the array's closing NUL, which would otherwise count as part of the page.
const std::string_view kConnectedPage{kConnectedPageText, sizeof kConnectedPageText - 1};
const std::string_view kSignedInPage{kSignedInPageText, sizeof kSignedInPageText - 1};
const std::string_view kErrorPageTemplate{kErrorPageText, sizeof kErrorPageText - 1};

// One pass over the input, so an "&" written here is not escaped again: "<b>" gives "&lt;b&gt;".
std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
    case '"': out += "&quot;"; break;
    case '&': out += "&amp;"; break;
    case '\'': out += "&#39;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    default: out += c;
    }
  }
  return out;
}

std::string render_error_page(const std::optional<std::string>& message) {
  const std::string text = message ? escape_html(*message) : std::string(kDefaultErrorMessage);
  std::string page(kErrorPageTemplate);
  // The search resumes after the inserted text. Braces are not escaped, so a message that itself
  // contains "{{message}}" would otherwise be replaced again without end.
  for (std::size_t at = page.find(kMessagePlaceholder); at != std::string::npos;
       at = page.find(kMessagePlaceholder, at + text.size()))
    page.replace(at, kMessagePlaceholder.size(), text);
  return page;
}

void PageSlot::settle(std::string page) {
  std::function<void(std::string)> deliver;
  {
    std::lock_guard lock(mutex_);
    // Emptying the member under the lock lets one caller win when the responder and the time-out
    // settle together; the other finds nothing to call.
    deliver = std::exchange(deliver_, nullptr);
  }
  // Called after unlocking, so a `deliver` that is slow or comes back to this slot does not hold
  // up the mutex.
  if (deliver) deliver(std::move(page));
}

PageResponder& PageResponder::operator=(PageResponder&& other) noexcept {
  if (this != &other) {
    // The responder about to be overwritten still owes a page, so its slot is settled before it is
    // replaced. The self-check keeps a move onto itself from using up its own answer.
    if (slot_) slot_->settle(render_error_page(std::nullopt));
    slot_ = std::move(other.slot_);
  }
  return *this;
}

PageResponder::~PageResponder() {
  // A slot is left here only if neither succeed nor fail was called and it was not moved away;
  // that request gets the generic page.
  if (slot_) slot_->settle(render_error_page(std::nullopt));
}

void PageResponder::succeed() {
  // Giving up the slot makes a second answer, and the destructor, do nothing.
  if (auto slot = std::exchange(slot_, nullptr)) slot->settle(std::string(kConnectedPage));
}

void PageResponder::fail(std::string message) {
  if (auto slot = std::exchange(slot_, nullptr)) slot->settle(render_error_page(message));
}

ServerStop& ServerStop::operator=(ServerStop&&) noexcept = default;
ServerStop::~ServerStop() = default;

namespace internal {

Result<CallbackQuery> decode_callback_query(std::string_view query) {
  CallbackQuery decoded;
  for (auto& [key, value] : http::decode_form(query)) {
    std::optional<std::string>* field = key == "code"                ? &decoded.code
                                        : key == "state"             ? &decoded.state
                                        : key == "error"             ? &decoded.error
                                        : key == "error_description" ? &decoded.error_description
                                                                     : nullptr;
    if (!field) continue;
    // Presence is tested, not content, so a first value that is empty still counts as given.
    if (field->has_value()) return vorma::fail("duplicate field `{}`", key);
    *field = std::move(value);
  }
  return decoded;
}

void OutcomeSlot::deliver(CallbackMsg message) {
  std::optional<std::promise<CallbackMsg>> sender;
  {
    std::lock_guard lock(mutex_);
    // Taking the promise out under the lock leaves none for a later message; a second set_value on
    // one promise would throw.
    sender = std::exchange(sender_, std::nullopt);
  }
  // A sign-in that stopped waiting has dropped its future: the message then
  // dies with the sender, and a code's responder shows the generic page.
  if (sender) sender->set_value(std::move(message));
}

void OutcomeSlot::close() {
  // Declared before the lock, so destroyed after it is released: the promise breaks outside the
  // mutex, and the waiting future gets a std::future_error.
  std::optional<std::promise<CallbackMsg>> sender;
  std::lock_guard lock(mutex_);
  sender = std::exchange(sender_, std::nullopt);
}

bool is_own_callback(const CallbackQuery& query, std::string_view expected_state) {
  return query.state && !expected_state.empty() && *query.state == expected_state;
}

std::shared_ptr<PageSlot> handle_oauth_callback(OutcomeSlot& outcome,
                                                std::string_view expected_state,
                                                const CallbackQuery& query,
                                                std::function<void(std::string page)> reply) {
  if (query.error) {
    const std::string description = query.error_description.value_or("");
    log::warn(kTarget, "OAuth callback error: {} \u2014 {}", *query.error, description);
    outcome.deliver(callback::Error{*query.error + ": " + description});
  } else if (!query.state || *query.state != expected_state) {
    log::warn(kTarget, "OAuth callback state mismatch");
    outcome.deliver(callback::StateMismatch{});
  } else if (!query.code) {
    // The state matched but there is neither an error nor a code; the sign-in is told now instead
    // of waiting for its time-out.
    outcome.deliver(callback::Error{"missing code in callback"});
  } else {
    // `reply` is moved only on this path, which leaves it usable for the direct call below. The
    // responder sent with the code and the caller share the slot, and the first to settle it wins.
    // If deliver drops the message, the responder dies with it and the slot is already settled on
    // return.
    auto slot = std::make_shared<PageSlot>(std::move(reply));
    outcome.deliver(callback::Code{*query.code, PageResponder(slot)});
    return slot;
  }
  reply(render_error_page(std::nullopt));
  return nullptr;
}

} // namespace internal
} // namespace vorma::app::auth
