// A run of the gtk shell in which the project's code loses three blocks of its
// own: one in a UI task posted from a worker thread, as the application posts
// them, and two in the work a loaded page causes, its load callback and the
// listener of the message it posts. WebKit delivers that page's load events
// and messages under frames of its JavaScriptCore library, which the
// suppressions match whole: the shell hands that work to its UI queue, and the
// page's blocks are reported only while it does.
//
// The hand-off itself still runs under those frames, where nothing it lost
// would be reported. So once the page has loaded, the check hands WebKit's
// arguments to the shell again from a UI task of its own: it emits each web
// view signal the shell handles, and gives the scheme handler a request
// WebKit made, outside WebKit's frames, so that a block the shell's handlers
// lose on the way to the UI queue is reported as well.
//
// Run under the leak checker with the project's suppressions, its report must
// name the three planted blocks, and nothing else: check-planted-leak.sh reads
// it.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/shell/gtk/gtk_shell.h"
#include "platform/shell/gtk/internal/pages.h"
#include "platform/shell/gtk/internal/ui_queue.h"
#include "platform/shell/testing/compressed_assets.h"

namespace {

namespace shell = vorma::shell;
namespace gtk_internal = vorma::shell::gtk_internal;

// A scheme of the check's own: WebKit asks for its requests under its frames,
// and the check hands them to the shell's scheme handler from its own.
constexpr const char* kReplayScheme = "planted";

constexpr std::string_view kPage = R"(<!doctype html>
<html><body><script>
const post = (event) => window.webkit.messageHandlers.vorma.postMessage(
  JSON.stringify({t: "emit", event, payload: null, target: null}));
post("planted:message");
const image = new Image();
image.onload = image.onerror = () => post("planted:asset");
image.src = "planted://replay/image.png";
</script></body></html>
)";

// Fills a block and drops its one pointer; the empty asm that takes it keeps
// the compiler from dropping the allocation. Each planter calls malloc itself,
// so that the report names the place.
inline void lose(void* block, std::size_t bytes) {
  std::memset(block, 0x5a, bytes);
  asm volatile("" : : "r"(block) : "memory");
}

[[gnu::noinline]] void plant_leak_in_ui_task() { lose(std::malloc(4242), 4242); }
[[gnu::noinline]] void plant_leak_in_page_load() { lose(std::malloc(2121), 2121); }
[[gnu::noinline]] void plant_leak_in_page_message() { lose(std::malloc(1313), 1313); }

// The check's one window's web view.
WebKitWebView* only_web_view() {
  WebKitWebView* view = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item != nullptr && view == nullptr; item = item->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(item->data));
    if (child != nullptr && WEBKIT_IS_WEB_VIEW(child)) view = WEBKIT_WEB_VIEW(child);
  }
  g_list_free(toplevels);
  return view;
}

// What WebKit handed over, kept for the replay: the page's message and a
// request of the check's scheme.
struct Kept {
  WebKitJavascriptResult* message = nullptr;
  WebKitURISchemeRequest* request = nullptr;
  ~Kept() {
    if (message != nullptr) webkit_javascript_result_unref(message);
    if (request != nullptr) g_object_unref(request);
  }
};

// Emits every web view signal the shell handles, with the arguments WebKit
// gave or would give, from the caller's frames. The process failure goes last:
// it drops the page that the replayed message is received by.
void replay_webkit_signals(WebKitWebView* view, WebKitJavascriptResult* message) {
  g_signal_emit_by_name(webkit_web_view_get_user_content_manager(view),
                        "script-message-received::vorma", message);
  g_signal_emit_by_name(view, "load-changed", WEBKIT_LOAD_FINISHED);
  g_object_notify(G_OBJECT(view), "is-web-process-responsive");
  g_signal_emit_by_name(view, "web-process-terminated", WEBKIT_WEB_PROCESS_CRASHED);
}

} // namespace

int main() {
  (void)shell::prepare_gtk_environment();
  const shell::testing::CompressedAssets assets({{"/index.html", "text/html", std::string(kPage)}});
  if (!assets.ok()) return 4;
  shell::ShellConfig config;
  config.assets = &assets.table();
  auto made = shell::make_gtk_shell(std::move(config));
  if (!made) return 2;
  shell::Shell& gtk = **made;

  // The check's own queue: what it runs from there runs outside WebKit's frames.
  auto queue = std::make_shared<gtk_internal::UiQueue>();
  gtk_internal::AssetServer replay_server{&assets.table(), {}, nullptr, queue};
  Kept kept;

  // First the UI task, the page's load and message each lose their block and
  // the page's request of the check's scheme is answered, in whatever order
  // they come; then the replayed message, load and process failure each reach
  // the shell's work, and the run ends.
  int first_pending = 4;
  int replay_pending = 3;
  auto replay = [&] {
    WebKitWebView* view = only_web_view();
    if (view == nullptr || kept.message == nullptr) return gtk.exit(6);
    replay_webkit_signals(view, kept.message);
  };
  auto first_done = [&] {
    if (--first_pending == 0 && !queue->defer(replay)) gtk.exit(7);
  };
  auto replay_done = [&] {
    if (--replay_pending == 0) gtk.exit(0);
  };

  bool message_planted = false;
  gtk.listen("planted:message", [&](const auto&, const auto&) {
    if (message_planted) return replay_done();
    message_planted = true;
    plant_leak_in_page_message();
    first_done();
  });
  gtk.listen("planted:asset", [&](const auto&, const auto&) { first_done(); });
  gtk.add_webview_ready_hook([&](shell::WebView& webview) {
    (void)webview.watch_process_failures([&](shell::WebProcessFailure) -> vorma::Status {
      replay_done();
      return {};
    });
  });
  bool load_planted = false;
  shell::WindowOptions window;
  window.label = "main";
  window.visible = false;
  window.on_page_load = [&](shell::PageLoad load) {
    if (load != shell::PageLoad::Finished) return;
    if (load_planted) return replay_done();
    load_planted = true;
    plant_leak_in_page_load();
    first_done();
  };

  std::jthread poster;
  const int code = gtk.run([&] {
    queue->open();
    if (!gtk.create_window(window)) return gtk.exit(5);
    WebKitWebView* view = only_web_view();
    if (view == nullptr) return gtk.exit(5);
    // Kept after the shell's own handler has taken it.
    g_signal_connect(
        webkit_web_view_get_user_content_manager(view), "script-message-received::vorma",
        G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
          auto& kept = *static_cast<Kept*>(data);
          if (kept.message == nullptr) kept.message = webkit_javascript_result_ref(result);
        }),
        &kept);
    WebKitWebContext* context = webkit_web_view_get_context(view);
    webkit_security_manager_register_uri_scheme_as_secure(
        webkit_web_context_get_security_manager(context), kReplayScheme);
    struct SchemeData {
      Kept* kept;
      gtk_internal::UiQueue* queue;
      gtk_internal::AssetServer* server;
    };
    webkit_web_context_register_uri_scheme(
        context, kReplayScheme,
        +[](WebKitURISchemeRequest* request, gpointer data) {
          auto& scheme = *static_cast<SchemeData*>(data);
          if (scheme.kept->request != nullptr) return;
          scheme.kept->request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
          (void)scheme.queue->defer(
              [scheme] { gtk_internal::serve_asset(scheme.kept->request, scheme.server); });
        },
        new SchemeData{&kept, queue.get(), &replay_server},
        [](gpointer data) { delete static_cast<SchemeData*>(data); });
    poster = std::jthread([&] {
      auto posted = gtk.post_ui_task([&] {
        plant_leak_in_ui_task();
        first_done();
      });
      if (!posted) gtk.exit(3);
    });
  });
  poster.join();
  queue->close();
  // The leak checker's exit status stands in for the run's own: the line says
  // that the run went through every step.
  if (code == 0) std::fputs("planted-leak: every hand-off was replayed\n", stderr);
  return code;
}
