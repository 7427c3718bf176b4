// Pages of the gtk backend: the "vorma" URI scheme that serves them from the
// asset table, and the channel's connection to one loaded document. Private to
// platform/shell/gtk.
//
//   webkit_web_context_register_uri_scheme(context, kScheme, &serve_asset, server, ...);
//   state->page = std::make_shared<GtkPage>(state);  // when a document commits
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "platform/shell/channel.h"

namespace vorma::shell {
class AssetTable;
class MediaScope;
} // namespace vorma::shell

namespace vorma::shell::gtk_internal {

class UiQueue;
struct WindowState;

// What the scheme handler serves from: the data it is registered with.
struct AssetServer {
  const AssetTable* assets = nullptr;
  std::string content_security_policy;
  // Files served at the media route; none without it.
  std::shared_ptr<const MediaScope> media;
  // Where requests are answered.
  std::shared_ptr<UiQueue> queue;
};

// The scheme handler; `data` is the AssetServer. It answers from the UI queue.
void serve_asset(WebKitURISchemeRequest* request, gpointer data);

// One loaded document of a window; the next load is a new page.
class GtkPage final : public PageConnection, public std::enable_shared_from_this<GtkPage> {
public:
  explicit GtkPage(const std::shared_ptr<WindowState>& state);

  const std::string& label() const override { return label_; }

  void send(std::string text) override;

private:
  std::string label_;
  std::shared_ptr<UiQueue> queue_;
  std::weak_ptr<WindowState> state_;
};

} // namespace vorma::shell::gtk_internal
