#include "platform/shell/loopback/dialog_routes.h"

#include <string>
#include <string_view>

#include "platform/shell/loopback/chooser_files.h"
#include "platform/shell/loopback/chooser_page.h"
#include "platform/shell/loopback/url_text.h"
#include "vorma-core/json.h"

namespace vorma::shell {

namespace {

constexpr std::string_view kPrefix = "/shell-dialog/";
constexpr std::string_view kApi = "api/";
// The page runs only its own script and talks only to this server; only
// the program's own pages may frame it.
constexpr std::string_view kPagePolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
    "img-src 'self' data:; base-uri 'none'; form-action 'none'; frame-ancestors 'self'";

RouteReply json_reply(unsigned status, const OrderedJson& body) {
  return RouteReply{status, "application/json; charset=utf-8", body.dump(), {}};
}

RouteReply error_reply(unsigned status, std::string_view text) {
  return json_reply(status, OrderedJson{{"error", text}});
}

std::string_view mime_of(std::string_view name) {
  if (name.ends_with(".html")) return "text/html; charset=utf-8";
  if (name.ends_with(".js")) return "text/javascript; charset=utf-8";
  if (name.ends_with(".css")) return "text/css; charset=utf-8";
  return "application/octet-stream";
}

bool reads(const RouteRequest& request) {
  return request.method == "GET" || request.method == "HEAD";
}

RouteReply page_file(const RouteRequest& request, std::string_view name) {
  if (!reads(request)) return error_reply(405, "Method Not Allowed");
  for (const ChooserPageFile& file : chooser_page_files()) {
    if (file.name != name) continue;
    RouteReply reply{200, std::string(mime_of(name)), std::string(file.text), {}};
    if (name.ends_with(".html")) reply.content_security_policy = kPagePolicy;
    return reply;
  }
  return error_reply(404, "Not Found");
}

RouteReply answer(DialogBroker& broker, const std::string& id, const ChooserDialog& dialog,
                  std::string_view body) {
  auto parsed = parse_answer(body);
  if (!parsed) return error_reply(400, parsed.error().message);
  auto choice = resolve_choice(dialog, *parsed);
  if (!choice) return error_reply(400, choice.error().message);
  if (choice->needs_replace)
    return json_reply(409, OrderedJson{{"exists", *choice->needs_replace}});
  if (!broker.settle(id, std::move(choice->paths)))
    return error_reply(404, "This dialog is closed");
  return json_reply(200, OrderedJson{{"ok", true}});
}

RouteReply dialog_call(DialogBroker& broker, const RouteRequest& request, std::string_view rest) {
  const std::size_t slash = rest.find('/');
  const std::string id(rest.substr(0, slash));
  const std::string_view call =
      slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
  std::optional<ChooserDialog> dialog = broker.waiting(id);
  if (!dialog) return error_reply(404, "This dialog is closed");

  const bool post = request.method == "POST";
  if (call.empty() || call == "list") {
    if (!reads(request)) return error_reply(405, "Method Not Allowed");
    if (call.empty()) return json_reply(200, chooser_description(*dialog));
    const std::optional<std::string> dir = query_value(request.query, "dir");
    auto listing = list_folder(*dialog, dir && !dir->empty() ? std::filesystem::path(*dir)
                                                             : dialog->start_folder);
    if (!listing) return error_reply(400, listing.error().message);
    return json_reply(200, listing_json(*listing));
  }
  if (call != "answer" && call != "cancel") return error_reply(404, "Not Found");
  if (!post) return error_reply(405, "Method Not Allowed");
  // Browsers name the Origin on every POST: one without it is not a page's.
  if (!request.has_origin) return error_reply(403, "Forbidden");
  if (call == "cancel") {
    if (!broker.settle(id, {})) return error_reply(404, "This dialog is closed");
    return json_reply(200, OrderedJson{{"ok", true}});
  }
  return answer(broker, id, *dialog, request.body);
}

} // namespace

std::optional<RouteReply> serve_dialog_route(DialogBroker& broker, const RouteRequest& request) {
  if (!request.path.starts_with(kPrefix)) return std::nullopt;
  const std::string_view rest = request.path.substr(kPrefix.size());
  if (rest.starts_with(kApi)) return dialog_call(broker, request, rest.substr(kApi.size()));
  if (rest.find('/') != std::string_view::npos) return error_reply(404, "Not Found");
  return page_file(request, rest);
}

} // namespace vorma::shell
