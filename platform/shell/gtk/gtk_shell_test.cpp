#include "platform/shell/gtk/gtk_shell.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <execinfo.h>
#include <sys/types.h>
#include <unistd.h>

#include "platform/shell/assets.h"
#include "platform/shell/gtk/testing/gtk_test_shell.h"
#include "platform/shell/testing/compressed_assets.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::shell {
namespace {

using testing::CompressedAssets;

// The inline script must be refused by the policy; the page's own script then
// checks how routes and missing files are served and calls a command.
constexpr const char* kIndex = R"(<!doctype html>
<html><head><meta charset="utf-8"></head><body>
<script>window.webkit.messageHandlers.vorma.postMessage(
  JSON.stringify({t: "emit", event: "test:inline", payload: null, target: null}));</script>
<script src="/app.js"></script>
</body></html>
)";

constexpr const char* kApp = R"(
const channel = window.webkit.messageHandlers.vorma;
const send = (message) => channel.postMessage(JSON.stringify(message));
window.__vormaReceive = (message) => {
  if (message.t === "result" && message.id === 1)
    send({t: "emit", event: "test:answered", target: null,
          payload: {ok: message.ok, value: message.value, query: location.search}});
};
Promise.all([fetch("/settings/general").then((r) => r.text()),
             fetch("/missing.css").then((r) => r.status)])
  .then(([route, missing]) => send({t: "invoke", id: 1, cmd: "greet",
                                    args: {routeServesIndex: route.startsWith("<!doctype html>"),
                                           missing}}))
  .catch((error) => send({t: "invoke", id: 1, cmd: "greet", args: {error: String(error)}}));
)";

// A page whose script posts one message while the document loads.
constexpr const char* kPostingPage = R"(<!doctype html>
<html><body><script src="/post.js"></script></body></html>
)";
constexpr const char* kPost = R"(window.webkit.messageHandlers.vorma.postMessage(
  JSON.stringify({t: "emit", event: "test:loading", payload: null, target: null}));
)";

constexpr const char* kPolicy = "default-src 'self'; script-src 'self'; connect-src 'self'";

std::optional<bool> value_of(const Result<bool>& read) {
  if (!read) ADD_FAILURE() << read.error().message;
  return read ? std::optional<bool>(*read) : std::nullopt;
}

class GtkShellTest : public testing::GtkShellFixture {
protected:
  std::unique_ptr<Shell> make_shell() {
    EXPECT_TRUE(assets_.ok());
    ShellConfig config;
    config.assets = &assets_.table();
    config.content_security_policy = [this](const ShellOrigins& origins) {
      origins_ = origins;
      return std::string(kPolicy);
    };
    return GtkShellFixture::make_shell(std::move(config));
  }

  static WindowOptions hidden(std::string label, std::string query = {}) {
    WindowOptions options;
    options.label = std::move(label);
    options.page_query = std::move(query);
    options.width = 320;
    options.height = 240;
    options.visible = false;
    return options;
  }

  CompressedAssets assets_{{{"/index.html", "text/html", kIndex},
                      {"/app.js", "text/javascript", kApp},
                      {"/posting.html", "text/html", kPostingPage},
                      {"/post.js", "text/javascript", kPost}}};
  ShellOrigins origins_;
};

TEST_F(GtkShellTest, PageCallsACommandAndGetsTheAnswer) {
  auto shell = make_shell();
  ASSERT_TRUE(shell);
  struct Seen {
    int invokes = 0;
    std::string name, label;
    bool on_ui = false;
    Json args;
    Json answered;
    std::string answered_by;
    bool inline_ran = false;
  } seen;
  // U+2028 in the answer: a raw line separator must still reach the page intact.
  const Json value = {{"greeting", "hi\u2028there\u2029"}};
  shell->set_invoke_handler([&](CommandInvocation&& call) {
    ++seen.invokes;
    seen.name = call.name;
    seen.label = call.window_label;
    seen.on_ui = shell->on_ui_thread();
    seen.args = call.args;
    call.responder.resolve(value);
    return true;
  });
  shell->listen("test:inline", [&](const Json&, const std::string&) { seen.inline_ran = true; });
  shell->listen("test:answered", [&](const Json& payload, const std::string& source) {
    seen.answered = payload;
    seen.answered_by = source;
    shell->exit(0);
  });

  const int code = run_bounded(*shell, [&] {
    auto created = shell->create_window(hidden("main", "window=main&slot=1"));
    ASSERT_TRUE(created.has_value()) << created.error().message;
  });

  ASSERT_EQ(code, 0) << "the page never answered";
  EXPECT_EQ(origins_.page, "vorma://localhost");
  EXPECT_EQ(origins_.media, "vorma://localhost");
  EXPECT_EQ(origins_.ipc, "");
  EXPECT_EQ(seen.invokes, 1);
  EXPECT_EQ(seen.name, "greet");
  EXPECT_EQ(seen.label, "main");
  EXPECT_TRUE(seen.on_ui);
  EXPECT_EQ(seen.args, (Json{{"routeServesIndex", true}, {"missing", 404}})) << seen.args.dump();
  EXPECT_EQ(seen.answered,
            (Json{{"ok", true}, {"value", value}, {"query", "?window=main&slot=1"}}));
  EXPECT_EQ(seen.answered_by, "main");
  EXPECT_FALSE(seen.inline_ran) << "the content security policy did not reach the page";
}

TEST_F(GtkShellTest, APageLoadIsHeardFromItsStartToItsEndEachTime) {
  auto shell = make_shell();
  ASSERT_TRUE(shell);
  shell->set_invoke_handler([](CommandInvocation&& call) {
    call.responder.resolve(Json(nullptr));
    return true;
  });
  std::vector<std::string> loads;
  auto options = hidden("main");
  options.on_page_load = [&](PageLoad load) {
    loads.push_back(!shell->on_ui_thread()      ? "off the UI thread"
                    : load == PageLoad::Started ? "started"
                                                : "finished");
    if (load != PageLoad::Finished) return;
    // The first load ends with a reload; the second ends the run.
    if (loads.size() == 2)
      EXPECT_TRUE(shell->window("main")->reload().has_value());
    else
      shell->exit(0);
  };

  const int code =
      run_bounded(*shell, [&] { ASSERT_TRUE(shell->create_window(options).has_value()); });

  EXPECT_EQ(code, 0) << "the page loads were not heard";
  EXPECT_EQ(loads, (std::vector<std::string>{"started", "finished", "started", "finished"}));
}

// Whether the caller runs under a frame of WebKit's JavaScriptCore library,
// where WebKit emits its web views' signals (the leak checker's suppressions
// match that library whole).
bool under_javascriptcore() {
  void* frames[256];
  const int depth = backtrace(frames, 256);
  for (int i = 0; i < depth; ++i) {
    Dl_info info{};
    if (dladdr(frames[i], &info) != 0 && info.dli_fname != nullptr &&
        std::string_view(info.dli_fname).find("libjavascriptcoregtk") != std::string_view::npos)
      return true;
  }
  return false;
}

// The shell hears a page's load events and messages from WebKit's signals; the
// callbacks and listeners get them in WebKit's order, off WebKit's frames, and
// nothing more of a window closed while some are still on their way.
TEST_F(GtkShellTest, APagesLoadAndMessagesComeInTheirOrderOffWebKitsFrames) {
  const struct {
    const char* name;
    bool close_on_message;
    std::vector<std::string> heard;
  } cases[] = {
      {"the page loads", false, {"started", "message from main", "finished"}},
      {"its message closes the window", true, {"started", "message from main"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto shell = make_shell();
    ASSERT_TRUE(shell);
    std::vector<std::string> heard;
    auto note = [&](std::string what) {
      heard.push_back(under_javascriptcore() ? what + " under WebKit's frames" : what);
    };
    shell->on_exit_requested([&] { shell->exit(0); });
    shell->listen("test:loading", [&](const Json&, const std::string& source) {
      note("message from " + source);
      if (c.close_on_message) {
        EXPECT_TRUE(shell->window(source)->close().has_value());
      }
    });
    auto options = hidden("main");
    options.page = "/posting.html";
    options.on_page_load = [&](PageLoad load) {
      note(load == PageLoad::Started ? "started" : "finished");
      if (load == PageLoad::Finished) shell->exit(0);
    };

    const int code =
        run_bounded(*shell, [&] { ASSERT_TRUE(shell->create_window(options).has_value()); });

    EXPECT_EQ(code, 0) << "the run did not end";
    EXPECT_EQ(heard, c.heard);
  }
}

TEST_F(GtkShellTest, UiTasksRunInlineOnTheUiThreadAndInOrderFromOthers) {
  auto shell = make_shell();
  ASSERT_TRUE(shell);
  bool inline_ran = false;
  bool worker_on_ui = true;
  std::vector<int> order;
  std::thread worker;

  const int code = run_bounded(*shell, [&] {
    ASSERT_TRUE(shell->on_ui_thread());
    ASSERT_TRUE(shell->post_ui_task([&] { inline_ran = true; }).has_value());
    EXPECT_TRUE(inline_ran) << "a task posted on the UI thread waits";
    worker = std::thread([&] {
      worker_on_ui = shell->on_ui_thread();
      for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(shell->post_ui_task([&, i] { order.push_back(i); }).has_value());
      shell->exit(7);
    });
  });
  worker.join();

  EXPECT_EQ(code, 7);
  EXPECT_FALSE(worker_on_ui);
  std::vector<int> expected(200);
  for (int i = 0; i < 200; ++i)
    expected[i] = i;
  EXPECT_EQ(order, expected);

  // After the loop: refused and dropped, on the old UI thread and elsewhere.
  bool ran_late = false;
  EXPECT_FALSE(shell->post_ui_task([&] { ran_late = true; }).has_value());
  std::thread([&] {
    auto posted = shell->post_ui_task([&] { ran_late = true; });
    EXPECT_FALSE(posted.has_value());
  }).join();
  EXPECT_FALSE(ran_late);
}

TEST_F(GtkShellTest, WindowOperationsFromAnotherThread) {
  auto shell = make_shell();
  ASSERT_TRUE(shell);
  std::thread worker;
  const int code = run_bounded(*shell, [&] {
    worker = std::thread([&] {
      auto ended = [&] { shell->exit(0); };
      auto created = shell->create_window(hidden("panel", "window=panel"));
      if (!created) {
        ADD_FAILURE() << created.error().message;
        return ended();
      }
      auto window = *created;
      EXPECT_FALSE(shell->create_window(hidden("panel")).has_value()) << "a label is taken twice";
      EXPECT_EQ(shell->window("panel"), window);
      EXPECT_EQ(shell->window_labels(), std::vector<std::string>{"panel"});

      EXPECT_EQ(value_of(window->is_visible()), false);
      EXPECT_TRUE(window->show().has_value());
      EXPECT_EQ(value_of(window->is_visible()), true);
      EXPECT_TRUE(window->hide().has_value());
      EXPECT_EQ(value_of(window->is_visible()), false);

      EXPECT_TRUE(window->maximize().has_value());
      EXPECT_EQ(value_of(window->is_maximized()), true);
      EXPECT_TRUE(window->unmaximize().has_value());
      EXPECT_EQ(value_of(window->is_maximized()), false);

      EXPECT_TRUE(window->set_min_size(200, 100).has_value());
      EXPECT_TRUE(window->set_always_on_top(true).has_value());
      EXPECT_FALSE(window->set_frame(Frame{0, 0, 0, 10}).has_value());
      EXPECT_TRUE(window->set_frame(Frame{40, 30, 400, 300}).has_value());
      auto frame = window->frame();
      ASSERT_TRUE(frame.has_value()) << frame.error().message;
      EXPECT_EQ(*frame, (Frame{40, 30, 400, 300}));

      // A card: undecorated, transparent, on top, never taking the focus.
      auto card_options = hidden("card", "window=notification&slot=0");
      card_options.visible = true;
      card_options.decorations = false;
      card_options.transparent = true;
      card_options.always_on_top = true;
      card_options.focus_on_show = false;
      card_options.skip_taskbar = true;
      card_options.resizable = false;
      card_options.width = 360;
      card_options.height = 120;
      auto card = shell->create_window(card_options);
      ASSERT_TRUE(card.has_value()) << card.error().message;
      EXPECT_EQ(value_of((*card)->is_visible()), true);
      auto card_frame = (*card)->frame();
      ASSERT_TRUE(card_frame.has_value());
      EXPECT_EQ(card_frame->width, 360);
      EXPECT_EQ(card_frame->height, 120);
      EXPECT_TRUE((*card)->close().has_value());

      auto monitors = shell->monitors();
      ASSERT_FALSE(monitors.empty());
      EXPECT_GT(monitors[0].frame.width, 0);
      EXPECT_GE(monitors[0].scale, 1.0);

      EXPECT_TRUE(window->close().has_value());
      EXPECT_EQ(shell->window("panel"), nullptr);
      EXPECT_TRUE(shell->window_labels().empty());
      auto late = window->is_visible();
      ASSERT_FALSE(late.has_value());
      EXPECT_NE(late.error().message.find("closed"), std::string::npos) << late.error().message;
      // The label is free again.
      EXPECT_TRUE(shell->create_window(hidden("panel")).has_value());
      ended();
    });
  });
  worker.join();
  EXPECT_EQ(code, 0);
}

// The pids of this process's web content processes.
std::vector<pid_t> web_processes() {
  std::vector<pid_t> pids;
  const std::string parent = std::to_string(getpid());
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // pid (comm) state ppid ...
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    const std::string comm = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 2));
    std::string state, ppid;
    rest >> state >> ppid;
    if (ppid == parent && comm.starts_with("WebKitWebProces")) pids.push_back(std::stoi(name));
  }
  return pids;
}

TEST_F(GtkShellTest, AKilledWebProcessIsReportedAndTheReloadedPageTalksAgain) {
  auto shell = make_shell();
  ASSERT_TRUE(shell);
  std::vector<WebProcessFailure> failures;
  std::vector<std::string> watched;
  bool failure_on_ui = false;
  int answers = 0;
  shell->add_webview_ready_hook([&](WebView& view) {
    watched.push_back(view.label());
    auto watching = view.watch_process_failures([&](WebProcessFailure kind) -> Status {
      failures.push_back(kind);
      failure_on_ui = shell->on_ui_thread() && !under_javascriptcore();
      if (kind == WebProcessFailure::RenderExited) return view.reload();
      return {};
    });
    EXPECT_TRUE(watching.has_value());
  });
  shell->set_invoke_handler([&](CommandInvocation&& call) {
    call.responder.resolve(Json(nullptr));
    return true;
  });
  shell->listen("test:answered", [&](const Json&, const std::string&) {
    if (++answers == 1) {
      auto pids = web_processes();
      ASSERT_FALSE(pids.empty()) << "no web process found";
      for (pid_t pid : pids)
        ::kill(pid, SIGKILL);
    } else {
      shell->exit(0);
    }
  });

  const int code =
      run_bounded(*shell, [&] { ASSERT_TRUE(shell->create_window(hidden("main")).has_value()); });

  EXPECT_EQ(code, 0) << "the page did not come back";
  EXPECT_EQ(watched, std::vector<std::string>{"main"});
  EXPECT_EQ(failures, std::vector<WebProcessFailure>{WebProcessFailure::RenderExited});
  EXPECT_TRUE(failure_on_ui);
  EXPECT_EQ(answers, 2);
}

} // namespace
} // namespace vorma::shell

namespace vorma::shell {
namespace {

TEST_F(GtkShellTest, ClosingTheLastWindowIsAnExitRequest) {
  auto shell = make_shell();
  ASSERT_TRUE(shell);
  std::vector<std::vector<std::string>> open_at_request;
  shell->on_exit_requested([&] {
    open_at_request.push_back(shell->window_labels());
    shell->exit(7);
  });
  const int code = run_bounded(*shell, [&] {
    auto first = shell->create_window(hidden("first"));
    auto second = shell->create_window(hidden("second"));
    ASSERT_TRUE(first && second);
    ASSERT_TRUE((*first)->close());
    EXPECT_TRUE(open_at_request.empty()) << "another window is still open";
    ASSERT_TRUE((*second)->close());
  });
  EXPECT_EQ(code, 7);
  EXPECT_EQ(open_at_request, (std::vector<std::vector<std::string>>{{}}));
}

// The toplevel GTK window of that title, or null.
GtkWidget* toplevel_titled(const char* title) {
  GtkWidget* found = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    const char* its = gtk_window_get_title(GTK_WINDOW(item->data));
    if (its != nullptr && std::string_view(its) == title) found = GTK_WIDGET(item->data);
  }
  g_list_free(toplevels);
  return found;
}

TEST_F(GtkShellTest, AWindowsHandlerDecidesOnCloseRequestsAndHearsThemeChanges) {
  auto shell = make_shell();
  ASSERT_TRUE(shell);
  std::vector<std::string> heard;
  bool keep_open = true;
  gboolean prefer_dark_before = FALSE;
  gchar* theme_before = nullptr;
  shell->on_exit_requested([&] { shell->exit(0); });
  const int code = run_bounded(*shell, [&] {
    GtkSettings* settings = gtk_settings_get_default();
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark_before,
                 "gtk-theme-name", &theme_before, nullptr);
    g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, "gtk-theme-name", "Adwaita",
                 nullptr);
    auto options = hidden("main");
    options.title = "window-events-test";
    auto created = shell->create_window(options);
    ASSERT_TRUE(created);
    auto window = *created;
    ASSERT_TRUE(window->set_event_handler([&](WindowEvent& event) {
      if (event.kind == WindowEvent::Kind::CloseRequested) {
        heard.push_back("close requested");
        event.prevent_close = keep_open;
      } else if (event.kind == WindowEvent::Kind::ThemeChanged) {
        heard.push_back(event.theme == Theme::Dark ? "dark" : "light");
      } // resizes and focus follow a window manager, which this display may lack
    }));

    // The program's own request, then the window manager's delete event.
    ASSERT_TRUE(window->request_close());
    EXPECT_EQ(shell->window("main"), window);
    GtkWidget* toplevel = toplevel_titled("window-events-test");
    ASSERT_NE(toplevel, nullptr);
    GdkEvent* deleted = gdk_event_new(GDK_DELETE);
    gboolean handled = FALSE;
    g_signal_emit_by_name(toplevel, "delete-event", deleted, &handled);
    gdk_event_free(deleted);
    EXPECT_TRUE(handled);
    EXPECT_EQ(shell->window("main"), window);

    // One report per switch, whichever setting made it.
    g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
    EXPECT_EQ(window->theme().value_or(Theme::Light), Theme::Dark);
    g_object_set(settings, "gtk-theme-name", "Adwaita-dark", nullptr);
    g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
    g_object_set(settings, "gtk-theme-name", "Adwaita", nullptr);
    EXPECT_EQ(window->theme().value_or(Theme::Dark), Theme::Light);

    // Let go, the window closes: the last one, so the shell asks to exit.
    keep_open = false;
    ASSERT_TRUE(window->request_close());
    EXPECT_EQ(shell->window("main"), nullptr);
    g_object_set(settings, "gtk-application-prefer-dark-theme", prefer_dark_before,
                 "gtk-theme-name", theme_before, nullptr);
  });
  g_free(theme_before);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(heard, (std::vector<std::string>{"close requested", "close requested", "dark", "light",
                                             "close requested"}));
}

// The page loads an image of the media folder at the media route and reports
// what it saw, with the status of a file outside the folder.
constexpr const char* kMediaIndex = R"(<!doctype html>
<html><head><meta charset="utf-8"></head><body><script src="/media.js"></script></body></html>
)";

constexpr const char* kMediaApp = R"(
const send = (message) => window.webkit.messageHandlers.vorma.postMessage(JSON.stringify(message));
const report = (payload) => send({t: "emit", event: "test:media", payload, target: null});
const query = new URLSearchParams(location.search);
const address = (path) => "/media-file/" + encodeURIComponent(path);
const image = new Image();
image.onerror = () => report({error: "the image did not load"});
image.onload = () => Promise.all([fetch(address(query.get("inside"))).then((r) => r.status),
                                  fetch(address(query.get("outside"))).then((r) => r.status)])
  .then(([inside, outside]) => report({width: image.naturalWidth, height: image.naturalHeight,
                                       inside, outside}))
  .catch((error) => report({error: String(error)}));
image.src = address(query.get("inside"));
)";

// A 3x2 red PNG.
constexpr unsigned char kPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06, 0x00, 0x00, 0x00, 0x9d,
    0x74, 0x66, 0x1a, 0x00, 0x00, 0x00, 0x11, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8,
    0xcf, 0xc0, 0xf0, 0x1f, 0x86, 0x19, 0x90, 0x39, 0x00, 0x9b, 0x7e, 0x0b, 0xf5, 0x72, 0xb0,
    0xb9, 0x3c, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

TEST_F(GtkShellTest, PagesLoadImagesOfTheAllowedMediaFolderOnly) {
  namespace fs = std::filesystem;
  vorma::testing::TempFolder dir{"vorma-gtk-media"};
  const fs::path root = dir.path();
  fs::create_directories(root / "media");
  fs::create_directories(root / "outside");
  std::ofstream(root / "media" / "shot.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(kPng), sizeof kPng);
  fs::copy_file(root / "media" / "shot.png", root / "outside" / "shot.png");

  CompressedAssets assets{
      {{"/index.html", "text/html", kMediaIndex}, {"/media.js", "text/javascript", kMediaApp}}};
  ASSERT_TRUE(assets.ok());
  ShellConfig config;
  config.assets = &assets.table();
  config.content_security_policy = [](const ShellOrigins&) { return std::string(kPolicy); };
  auto shell = GtkShellFixture::make_shell(std::move(config));
  ASSERT_TRUE(shell);
  ASSERT_TRUE(shell->allow_media_folder(root / "media"));
  Json seen;
  shell->listen("test:media", [&](const Json& payload, const std::string&) {
    seen = payload;
    shell->exit(0);
  });
  const std::string query = "inside=" + (root / "media" / "shot.png").string() +
                            "&outside=" + (root / "outside" / "shot.png").string();
  const int code = run_bounded(*shell, [&] {
    auto created = shell->create_window(hidden("main", query));
    ASSERT_TRUE(created.has_value()) << created.error().message;
  });

  ASSERT_EQ(code, 0) << "the page never reported";
  EXPECT_EQ(seen, (Json{{"width", 3}, {"height", 2}, {"inside", 200}, {"outside", 404}}))
      << seen.dump();
}

} // namespace
} // namespace vorma::shell
