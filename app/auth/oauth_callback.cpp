#include "app/auth/oauth_callback.h"

namespace vorma::app::auth {

const std::string_view kConnectedPage = "";
const std::string_view kSignedInPage = "";
const std::string_view kErrorPageTemplate = "";

std::string escape_html(std::string_view text) { return std::string(text); }
std::string render_error_page(const std::optional<std::string>&) { return {}; }

struct PageSlot {};
struct ServerHandle {};

PageResponder& PageResponder::operator=(PageResponder&&) noexcept = default;
PageResponder::~PageResponder() = default;
void PageResponder::succeed() {}
void PageResponder::fail(std::string) {}

ServerStop& ServerStop::operator=(ServerStop&&) noexcept = default;
ServerStop::~ServerStop() = default;

Result<CallbackServer> start_callback_server(boost::asio::io_context&, std::string) {
  return vorma::fail("not built yet");
}

} // namespace vorma::app::auth
