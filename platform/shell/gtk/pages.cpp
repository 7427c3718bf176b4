// Pages come from the asset table through the "vorma" scheme, each answer with
// its content security policy (script hashes and style nonce added) as a header; messages to a page
// are scripts run in its web view.
#include "platform/shell/gtk/internal/pages.h"

#include <libsoup/soup.h>

#include <optional>
#include <string_view>
#include <utility>

#include "platform/shell/assets.h"
#include "platform/shell/gtk/internal/names.h"
#include "platform/shell/gtk/internal/ui_queue.h"
#include "platform/shell/gtk/internal/window.h"
#include "platform/shell/media_files.h"
#include "vorma-core/log.h"

namespace vorma::shell::gtk_internal {

namespace {

// The script that hands one protocol message to the page. JSON is a JS
// expression, except that older engines reject raw U+2028/U+2029 in string
// literals; those can only occur inside JSON strings, where the escape means the same.
std::string receive_script(std::string_view json) {
  std::string script = "window.__vormaReceive(";
  script.reserve(script.size() + json.size() + 2);
  for (std::size_t i = 0; i < json.size(); ++i) {
    if (json[i] == '\xE2' && i + 2 < json.size() && json[i + 1] == '\x80' &&
        (json[i + 2] == '\xA8' || json[i + 2] == '\xA9')) {
      script += json[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      script += json[i];
    }
  }
  script += ")";
  return script;
}

bool last_segment_has_extension(std::string_view path) {
  const auto slash = path.rfind('/');
  const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return name.find('.') != std::string_view::npos;
}

void finish_with(WebKitURISchemeRequest* request, const std::string& policy, guint status,
                 std::string_view mime, std::shared_ptr<const std::string> body) {
  auto* keep = new std::shared_ptr<const std::string>(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      (*keep)->data(), (*keep)->size(),
      [](gpointer data) { delete static_cast<std::shared_ptr<const std::string>*>(data); }, keep);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  const std::string content_type(mime);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  if (!policy.empty())
    soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers); // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void answer_request(const AssetServer& server, WebKitURISchemeRequest* request) {
  const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  const std::string_view origin = kOrigin;
  const bool own_origin =
      uri.starts_with(origin) && (uri.size() == origin.size() || uri[origin.size()] == '/');
  std::optional<ServedAsset> asset;
  if (own_origin && server.assets != nullptr) {
    const char* raw = webkit_uri_scheme_request_get_path(request);
    char* unescaped = g_uri_unescape_string(raw != nullptr ? raw : "/", nullptr);
    if (unescaped != nullptr) {
      std::string path = *unescaped == '/' ? unescaped : std::string("/") + unescaped;
      g_free(unescaped);
      const std::string_view policy = server.content_security_policy;
      if (is_media_route(path)) {
        // The one route that reaches the disk, and only inside the allowed media folder.
        if (auto file = server.media ? serve_media_file(*server.media, path) : std::nullopt) {
          finish_with(request, {}, 200, file->mime, file->body);
          return;
        }
      } else {
        asset = shell::serve_asset(*server.assets, path, policy);
        // Routes of the single-page front end are served its shell page.
        if (!asset && !last_segment_has_extension(path))
          asset = shell::serve_asset(*server.assets, "/index.html", policy);
      }
    }
  }
  if (!asset) {
    log::debug(kTarget, "[shell] no asset for {}", uri);
    finish_with(request, server.content_security_policy, 404, "text/plain",
                std::make_shared<const std::string>("Not found"));
    return;
  }
  finish_with(request, asset->content_security_policy, 200, asset->mime, asset->body);
}

} // namespace

// WebKit asks from its IPC, under frames of its JavaScriptCore library, as it
// emits the web view's signals (see after_webkit_signal): the request is held
// and answered from the UI queue, which WebKit allows at any later time. The
// server lives as long as the web context, which outlives the queue's tasks.
void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  const auto* server = static_cast<const AssetServer*>(data);
  std::shared_ptr<WebKitURISchemeRequest> held(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)),
                                               g_object_unref);
  if (server->queue->defer([server, held] { answer_request(*server, held.get()); })) return;
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CLOSED, "the shell has stopped");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

GtkPage::GtkPage(const std::shared_ptr<WindowState>& state)
    : label_(state->label), queue_(state->queue), state_(state) {}

void GtkPage::send(std::string text) {
  auto posted = queue_->post([self = shared_from_this(), script = receive_script(text)] {
    auto state = self->state_.lock();
    // A message for a document that has gone is dropped with it.
    if (!state || state->page.get() != self.get() || state->view == nullptr) return;
    webkit_web_view_evaluate_javascript(state->view, script.c_str(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  });
  if (!posted) log::debug(kTarget, "[shell] message to window {} dropped", label_);
}

} // namespace vorma::shell::gtk_internal
