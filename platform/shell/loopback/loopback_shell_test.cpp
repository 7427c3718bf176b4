/*
 * Drives the loopback shell from outside, as a browser would, over real sockets on 127.0.0.1. The
 * fixture makes a shell bound to a random port, runs it on a thread of its own, and reads the
 * port, token and origin out of the page address that the shell logs. Plain HTTP requests and
 * WebSocket page clients then act on it from the test's thread, while windows, events and tasks
 * are handled on the UI thread, so anything both threads touch is locked or read only after the UI
 * thread is joined. Handlers that must be in place from the first window on are set before the
 * shell starts. One more test runs the HTTP server alone, with its hooks, to watch what happens to
 * a page that never reads.
 */
#include "platform/shell/loopback/loopback_shell.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <atomic>
#include <cctype>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>

#include "platform/shell/assets.h"
#include "platform/shell/loopback/http_server.h"
#include "platform/shell/loopback/token_page.h"
#include "platform/shell/media_files.h"
#include "platform/shell/testing/compressed_assets.h"
#include "platform/shell/testing/loopback_page.h"
#include "vorma-core/log.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::shell {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using testing::AddressSink;
using testing::CompressedAssets;
using testing::PageClient;
using testing::set_receive_timeout;

// Served for both /index.html and /overlay.html, so a body check cannot tell which of the two
// pages was sent.
constexpr const char* kIndexHtml = "<!doctype html><title>vorma</title>";
constexpr const char* kAppJs = "console.log('vorma');";
// PORT is a placeholder: the shell's port is random, so the fixture puts the real channel origin
// in its place once that is known.
constexpr const char* kCsp = "default-src 'self'; connect-src ws://127.0.0.1:PORT";

// A two-file front end.
struct TinyAssets {
  CompressedAssets files{{{"/index.html", "text/html; charset=utf-8", kIndexHtml},
                          {"/overlay.html", "text/html; charset=utf-8", kIndexHtml},
                          {"/assets/app.js", "text/javascript", kAppJs}}};
  // Refers into `files`, so it must stay declared after it. A copy of this struct would still
  // point at the table of the original.
  const AssetTable& table = files.table();
};

// Header names are kept as the server spelled them, and this map is case-sensitive, unlike HTTP
// itself: look them up as "Content-Type", not "content-type". When a name repeats, the last value
// wins.
struct HttpReply {
  unsigned status = 0;
  std::map<std::string, std::string> headers;
  std::string body;
};

// Makes one blocking request on a connection of its own. Connecting, writing and reading throw on
// failure, so a server that does not answer ends the test with an exception and not with an empty
// reply.
HttpReply http_request(std::uint16_t port, http::verb method, const std::string& target,
                       const std::map<std::string, std::string>& headers) {
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  set_receive_timeout(socket);
  // 11 is Beast's way to write HTTP/1.1.
  http::request<http::empty_body> req{method, target, 11};
  // Set before the caller's headers, and `set` replaces, so a caller may pass a Host of its own.
  req.set(http::field::host, fmt::format("127.0.0.1:{}", port));
  for (const auto& [name, value] : headers)
    req.set(name, value);
  http::write(socket, req);
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // The answer to a HEAD may announce a Content-Length with no body behind it. Without skip the
  // parser would go on waiting for those bytes.
  if (method == http::verb::head) parser.skip(true);
  http::read(socket, buffer, parser);
  HttpReply reply;
  const auto& res = parser.get();
  reply.status = res.result_int();
  for (const auto& field : res)
    reply.headers[std::string(field.name_string())] = field.value();
  reply.body = res.body();
  return reply;
}

// SetUp makes the shell but does not run it: a test first registers its handlers and hooks, then
// calls start() once, and only from there on are port_, token_, origin_ and page_ filled in.
class LoopbackShellTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The log sink is global to the process, so the old one and its level are kept for TearDown to
    // put back.
    previous_sink_ = log::current_sink();
    previous_level_ = log::internal::g_max_level.load();
    log::install_sink(sink_, log::Level::Debug);

    ASSERT_TRUE(assets_.files.ok());
    ShellConfig config;
    // The shell gets a pointer to the fixture's table, which must outlive it. TearDown drops the
    // shell while assets_ still exists.
    config.assets = &assets_.table;
    config.content_security_policy = [](const ShellOrigins& origins) {
      std::string csp = kCsp;
      csp.replace(csp.find("ws://127.0.0.1:PORT"), 19, origins.ipc);
      return csp + "; media-src " + origins.media + "; frame-ancestors " + origins.frame_ancestors;
    };
    auto shell = make_loopback_shell(std::move(config));
    ASSERT_TRUE(shell) << shell.error().message;
    shell_ = std::move(*shell);
  }

  // The order matters: the UI thread must have left run() before the shell is destroyed, and the
  // old sink comes back last, so that whatever is logged on the way down still goes to this test's
  // sink. It also runs after a failed SetUp, when there is no thread and perhaps no shell; both
  // steps then do nothing.
  void TearDown() override {
    stop();
    shell_.reset();
    log::install_sink(previous_sink_, previous_level_);
  }

  // Runs the shell on its own UI thread; `on_ready` runs there first.
  void start(std::function<void()> on_ready = {}) {
    // Taken before the thread starts. A future can be taken from a promise only once, so start()
    // can be called only once in a test.
    auto started = ready_.get_future();
    ui_thread_ = std::thread([this, on_ready] {
      // run() stays on this thread until exit() is called, and what it returns is the exit code.
      // The inner function runs on the UI thread when the loop starts.
      exit_code_ = shell_->run([&] {
        if (on_ready) on_ready();
        // Comes after on_ready, so a test that makes "main" itself decides its place among the
        // windows, and in the others it is made last.
        testing::make_main_window_unless_made(*shell_);
        ready_.set_value();
      });
    });
    // The address is logged when the main window is made, which happens before ready_ is set.
    // Reading the sink without this wait could find no address yet.
    started.wait();
    std::lock_guard lock(sink_->mutex);
    ASSERT_EQ(sink_->pages.size(), 1u);
    page_ = sink_->pages[0];
    const std::string prefix = "http://127.0.0.1:";
    ASSERT_TRUE(page_.starts_with(prefix)) << page_;
    const std::size_t slash = page_.find('/', prefix.size());
    port_ = static_cast<std::uint16_t>(std::stoi(page_.substr(prefix.size(), slash)));
    // The token is the last thing in the main page's address, so the rest of the string after the
    // 6 characters of "token=" is the token.
    token_ = page_.substr(page_.find("token=") + 6);
    // Scheme, host and port without the slash, which is the form a browser sends in its Origin
    // header.
    origin_ = page_.substr(0, slash);
  }

  // Does nothing when the thread was never started or has been joined already, so a test may stop
  // the shell itself and TearDown can still call this.
  void stop(int code = 0) {
    if (!ui_thread_.joinable()) return;
    shell_->exit(code);
    ui_thread_.join();
  }

  // Works from the UI thread, inside on_ready, and from the test's own thread once the shell runs.
  void create(const std::string& label, std::string page_query = {}) {
    WindowOptions options;
    options.label = label;
    options.page_query = std::move(page_query);
    ASSERT_TRUE(shell_->create_window(options));
  }

  // Means something only after start(), since both the cookie's name and its value come from the
  // logged address.
  std::string cookie() const { return token_cookie_name(port_) + "=" + token_; }

  // A connected page of window `label`.
  std::unique_ptr<PageClient> page(const std::string& label) {
    // Uses EXPECT, because ASSERT cannot return from a function that has a result. When opening
    // fails the test is marked failed and gets a client that is not connected.
    auto client = std::make_unique<PageClient>();
    const auto ec = client->open(port_, "/ipc?label=" + label, origin_, cookie());
    EXPECT_FALSE(ec) << ec.message();
    return client;
  }

  TinyAssets assets_;
  std::shared_ptr<AddressSink> sink_ = std::make_shared<AddressSink>();
  std::shared_ptr<log::Sink> previous_sink_;
  log::Level previous_level_ = log::Level::Off;
  std::unique_ptr<Shell> shell_;
  std::promise<void> ready_;
  std::thread ui_thread_;
  // Stays -1 until run() has returned. It is written on the UI thread, so read it after the join.
  std::atomic<int> exit_code_{-1};
  std::string page_, token_, origin_;
  std::uint16_t port_ = 0;
};

// The shell is never started here: the dialogs have to answer right away from the calling thread,
// with no loop and no page, instead of waiting for someone to choose.
TEST_F(LoopbackShellTest, WithNoPageOpenFileDialogsAnswerAsCancelledAndSaySo) {
  vorma::testing::LogCapture logs;
  OpenFileDialog dialog;
  dialog.title = "Import audio or video files";
  // Two rounds, to show that the message comes with every dialog and not just with the first.
  for (int i = 0; i < 2; ++i) {
    auto files = shell_->pick_files(dialog);
    ASSERT_TRUE(files) << files.error().message;
    EXPECT_TRUE(files->empty());
    auto folder = shell_->pick_folder(dialog);
    ASSERT_TRUE(folder) << folder.error().message;
    EXPECT_FALSE(*folder);
    auto saved =
        shell_->save_file(SaveFileDialog{"notes.md", std::nullopt, "Markdown", {"md"}, "main"});
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_FALSE(*saved);
  }
  // Three dialogs in each of two rounds make the 6 lines expected below.
  int said = 0;
  for (const auto& line : logs.lines())
    said += line.message.find("no page is open to show") != std::string::npos;
  EXPECT_EQ(said, 6);
}

// A page opened on reading the address finds its window: the address is told
// when the main window is made, once, and not before.
TEST_F(LoopbackShellTest, TheAddressIsToldOnceTheMainWindowExists) {
  // Starts at 1, so the check for 0 also proves that the function below ran and stored what it
  // saw.
  std::size_t told_before_main = 1;
  start([&] {
    {
      std::lock_guard lock(sink_->mutex);
      told_before_main = sink_->pages.size();
    }
    create("main");
  });
  EXPECT_EQ(told_before_main, 0u);
  auto main = page("main");
  ASSERT_TRUE(shell_->window("main"));
  // Closing the main window and making it again must not tell the address a second time: the count
  // below is still 1.
  ASSERT_TRUE(shell_->window("main")->close());
  create("main");
  std::lock_guard lock(sink_->mutex);
  EXPECT_EQ(sink_->pages.size(), 1u);
}

TEST_F(LoopbackShellTest, LogsTheMainPageAddressWithAFreshToken) {
  start();
  EXPECT_EQ(page_, fmt::format("http://127.0.0.1:{}/?token={}", port_, token_));
  // 32 hexadecimal digits, in lower case only, are 16 bytes of token.
  EXPECT_EQ(token_.size(), 32u);
  EXPECT_EQ(token_.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(shell_->backend_name(), "loopback");
}

// One request and the answer it should get. The body is compared only when `body` is not null, so
// "" demands an empty body while nullptr leaves it unchecked.
struct AccessCase {
  const char* name;
  http::verb method;
  const char* target; // "{token}" stands for the run's token
  bool send_cookie;
  const char* origin; // "" none, "own", or a foreign origin
  unsigned status;
  const char* body; // expected body for 200, or nullptr
  bool sets_cookie;
};

TEST_F(LoopbackShellTest, PageRequestsNeedTheTokenAndTheOwnOrigin) {
  start();
  // The token is accepted from the query or from the cookie, and a foreign Origin is refused even
  // with a good token. A missing Origin is fine for a page request. A path that names no file,
  // like /meetings/42, gets the index page so that the front end can route it, but a missing file
  // under /assets/ is a 404.
  const AccessCase cases[] = {
      {"no token", http::verb::get, "/", false, "", 403, nullptr, false},
      {"wrong token", http::verb::get, "/?token=0123456789abcdef0123456789abcdef", false, "", 403,
       nullptr, false},
      {"short token", http::verb::get, "/?token=abc", false, "", 403, nullptr, false},
      {"query token", http::verb::get, "/?token={token}", false, "", 200, kIndexHtml, true},
      {"cookie", http::verb::get, "/", true, "", 200, kIndexHtml, false},
      {"asset by cookie", http::verb::get, "/assets/app.js", true, "", 200, kAppJs, false},
      {"page route", http::verb::get, "/meetings/42", true, "", 200, kIndexHtml, false},
      {"missing file", http::verb::get, "/assets/missing.js", true, "", 404, nullptr, false},
      {"asset without token", http::verb::get, "/assets/app.js", false, "", 403, nullptr, false},
      {"own origin", http::verb::get, "/?token={token}", false, "own", 200, kIndexHtml, true},
      {"foreign origin", http::verb::get, "/?token={token}", false, "http://evil.example", 403,
       nullptr, false},
      {"other port", http::verb::get, "/", true, "http://127.0.0.1:1", 403, nullptr, false},
      {"post", http::verb::post, "/", true, "", 405, nullptr, false},
      {"head", http::verb::head, "/", true, "", 200, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string target = c.target;
    // 7 is the length of "{token}". The token is known only at run time, so the table holds this
    // mark in its place.
    if (auto at = target.find("{token}"); at != std::string::npos) target.replace(at, 7, token_);
    std::map<std::string, std::string> headers;
    // Another cookie comes first, so the server has to search the whole header and not just its
    // beginning.
    if (c.send_cookie) headers["Cookie"] = "theme=dark; " + cookie();
    // Compared as a string_view because == on two char pointers would compare addresses.
    if (std::string_view(c.origin) == "own") {
      headers["Origin"] = origin_;
    } else if (*c.origin != '\0') {
      headers["Origin"] = c.origin;
    }
    HttpReply reply = http_request(port_, c.method, target, headers);
    EXPECT_EQ(reply.status, c.status);
    // The cookie is handed out when the token came in the query. A request that already brings the
    // cookie does not get it again.
    EXPECT_EQ(reply.headers.contains("Set-Cookie"), c.sets_cookie);
    if (c.sets_cookie) {
      EXPECT_EQ(reply.headers.at("Set-Cookie"), "vorma_token_" + std::to_string(port_) + "=" +
                                                    token_ + "; HttpOnly; SameSite=Strict; Path=/");
    }
    if (c.body) {
      EXPECT_EQ(reply.body, c.body);
    }
    // Checked for refusals and errors too, not just for pages. A header that is missing reads as
    // an empty string here, which fails the comparison.
    EXPECT_EQ(reply.headers["X-Content-Type-Options"], "nosniff");
    EXPECT_EQ(reply.headers["Cache-Control"], "no-store");
  }
}

// Someone who opened the address without its token learns which address to
// open, and nothing else: no token, no address, no asset of the program.
TEST_F(LoopbackShellTest, ARequestWithoutTheTokenGetsThePageThatSaysWhichAddressToOpen) {
  start();
  struct Case {
    const char* name;
    http::verb method;
    std::string target;
    std::map<std::string, std::string> headers;
    std::string body;
  };
  // Has to be built after start(), because the name of the cookie contains the port.
  const Case cases[] = {
      {"the main page", http::verb::get, "/", {}, std::string(kTokenPage)},
      {"a wrong token",
       http::verb::get,
       "/?token=0123456789abcdef0123456789abcdef",
       {},
       std::string(kTokenPage)},
      {"an asset", http::verb::get, "/assets/app.js", {}, std::string(kTokenPage)},
      {"a wrong cookie",
       http::verb::get,
       "/",
       {{"Cookie", token_cookie_name(port_) + "=abc"}},
       std::string(kTokenPage)},
      {"a head request", http::verb::head, "/", {}, ""},
      // The origin check comes first and still answers as before.
      {"a foreign origin", http::verb::get, "/", {{"Origin", "http://evil.example"}}, "Forbidden"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpReply reply = http_request(port_, c.method, c.target, c.headers);
    EXPECT_EQ(reply.status, 403u);
    EXPECT_EQ(reply.body, c.body);
    EXPECT_FALSE(reply.headers.contains("Set-Cookie"));
    // A HEAD carries the headers of the token page without its body. The foreign origin case is
    // left out, since it gets the plain "Forbidden" answer and not that page.
    if (c.body == kTokenPage || c.method == http::verb::head) {
      EXPECT_EQ(reply.headers["Content-Type"], "text/html; charset=utf-8");
      EXPECT_EQ(reply.headers["Content-Security-Policy"], kTokenPagePolicy);
    }
  }
  // The page quotes the beginning of the log line that holds the address, so if that wording
  // changes, the two must change together.
  EXPECT_NE(kTokenPage.find("[shell] loopback page:"), std::string_view::npos);
  EXPECT_EQ(kTokenPage.find(token_), std::string_view::npos);
  EXPECT_EQ(kTokenPage.find(std::to_string(port_)), std::string_view::npos);
  EXPECT_EQ(kTokenPage.find("<script"), std::string_view::npos);
}

// A browser sends every run's cookie on 127.0.0.1 to each of them: a run
// reads only the one named for its port, so another run's cookie, even one
// holding this run's token, neither lets a page in nor hides this run's own.
TEST_F(LoopbackShellTest, ARunReadsOnlyTheCookieNamedForItsPort) {
  // The channel refuses labels of windows that do not exist, so "main" must be there for the
  // admitted cases to connect.
  start([&] { create("main"); });
  // Any port but this run's will do. After 65535 comes 1, because adding one would wrap to 0 in 16
  // bits.
  const std::uint16_t other = port_ == 65535 ? 1 : port_ + 1;
  const std::string others = token_cookie_name(other) + "=0123456789abcdef0123456789abcdef";
  EXPECT_EQ(cookie(), fmt::format("vorma_token_{}={}", port_, token_));
  struct Case {
    const char* name;
    std::string cookie;
    bool admitted;
  };
  // The two cookies are sent in both orders, so that a server taking simply the first or the last
  // one would fail a case.
  const Case cases[] = {
      {"its own", cookie(), true},
      {"another run's beside its own", others + "; " + cookie(), true},
      {"its own beside another run's", cookie() + "; " + others, true},
      {"another run's alone", others, false},
      {"its token under another run's name", token_cookie_name(other) + "=" + token_, false},
      {"its token under the unnumbered name", "vorma_token=" + token_, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each cookie is tried on a page request and on the channel, which must agree on whom they let
    // in.
    const HttpReply reply = http_request(port_, http::verb::get, "/", {{"Cookie", c.cookie}});
    EXPECT_EQ(reply.status, c.admitted ? 200u : 403u);
    PageClient client;
    const auto opened = client.open(port_, "/ipc?label=main", origin_, c.cookie);
    if (c.admitted) {
      EXPECT_FALSE(opened) << opened.message();
    } else {
      EXPECT_EQ(opened, websocket::error::upgrade_declined);
    }
  }
}

TEST_F(LoopbackShellTest, AssetsCarryTheirTypeAndThePolicyForTheServersOrigins) {
  start();
  HttpReply page = http_request(port_, http::verb::get, "/", {{"Cookie", cookie()}});
  EXPECT_EQ(page.headers["Content-Type"], "text/html; charset=utf-8");
  // All three origins carry the port that was really bound, the channel's with ws and the other
  // two with http, which shows that the policy function ran with the server's final origins.
  EXPECT_EQ(page.headers["Content-Security-Policy"],
            fmt::format("default-src 'self'; connect-src ws://127.0.0.1:{0}; media-src "
                        "http://127.0.0.1:{0}; frame-ancestors http://127.0.0.1:{0}",
                        port_));
  HttpReply script = http_request(port_, http::verb::get, "/assets/app.js", {{"Cookie", cookie()}});
  EXPECT_EQ(script.headers["Content-Type"], "text/javascript");
}

TEST_F(LoopbackShellTest, TheChannelRefusesStrangersAndUnknownWindows) {
  start([&] { create("main"); });
  struct Case {
    const char* name;
    std::string target;
    std::string origin;
    std::string cookie;
  };
  const Case cases[] = {
      {"no origin", "/ipc?label=main", "", cookie()},
      {"foreign origin", "/ipc?label=main", "http://evil.example", cookie()},
      {"localhost origin", "/ipc?label=main", fmt::format("http://localhost:{}", port_), cookie()},
      {"no token", "/ipc?label=main", origin_, ""},
      {"wrong token", "/ipc?label=main&token=ffffffffffffffffffffffffffffffff", origin_, ""},
      {"unknown window", "/ipc?label=ghost", origin_, cookie()},
      {"no label", "/ipc", origin_, cookie()},
      {"other path", "/socket?label=main", origin_, cookie()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PageClient client;
    EXPECT_EQ(client.open(port_, c.target, c.origin, c.cookie), websocket::error::upgrade_declined);
    // The status is the same for each reason, so a refused page cannot learn from it whether a
    // window of that name exists.
    EXPECT_EQ(client.refusal_status(), 403u);
  }
  // The counterpart of the refusals above: with the own origin, the token in the query is enough
  // without a cookie.
  PageClient by_query;
  EXPECT_FALSE(by_query.open(port_, "/ipc?label=main&token=" + token_, origin_, ""));
}

TEST_F(LoopbackShellTest, InvokeRunsOnTheUiThreadAndAnswersWithAResult) {
  std::promise<std::pair<bool, std::string>> seen;
  // Returning false says that the command is not known here, and the shell then answers the page
  // with an error itself. Returning true means that the responder has been or will be used.
  shell_->set_invoke_handler([&](CommandInvocation&& call) {
    if (call.name != "echo_args") return false;
    seen.set_value({shell_->on_ui_thread(), call.window_label});
    call.responder.resolve(Json{{"echo", call.args}});
    return true;
  });
  start([&] { create("main"); });
  auto main = page("main");
  main->send({{"t", "invoke"}, {"id", 1}, {"cmd", "echo_args"}, {"args", {{"x", 5}}}});
  EXPECT_EQ(main->read(),
            (Json{{"t", "result"}, {"id", 1}, {"ok", true}, {"value", {{"echo", {{"x", 5}}}}}}));
  // Waits for the handler's values. They were stored before the call was resolved, so they are
  // there once the result has been read.
  auto [on_ui, caller] = seen.get_future().get();
  EXPECT_TRUE(on_ui);
  EXPECT_EQ(caller, "main");

  // Has no args member and a name the handler turns down: the page still gets an answer under its
  // own id, with ok false and a text, so its call does not hang.
  main->send({{"t", "invoke"}, {"id", 2}, {"cmd", "no_such_command"}});
  const Json unknown = main->read();
  EXPECT_EQ(unknown["id"], 2);
  EXPECT_EQ(unknown["ok"], false);
  EXPECT_TRUE(unknown["error"].is_string());
}

TEST_F(LoopbackShellTest, EventsReachListeningPagesAndTargetsNarrowThem) {
  std::promise<std::pair<Json, std::string>> native;
  // The program's own listener is given the label of the window whose page sent the event, next to
  // the payload.
  shell_->listen("notification:ready", [&](const Json& payload, const std::string& source) {
    native.set_value({payload, source});
  });
  start([&] {
    create("main");
    create("notification-1", "window=notification&slot=1");
  });
  auto main = page("main");
  auto card = page("notification-1");
  // listen returns the id the shell gave to this listener, and the event messages carry that id,
  // so the expected messages are built from it.
  const auto main_listener = main->listen("card:show", 1);
  const auto card_listener = card->listen("card:show", 1);

  // From the program, to every window.
  shell_->emit("card:show", Json{{"n", 1}});
  EXPECT_EQ(main->read(), Json::parse(event_message(main_listener, "card:show", {{"n", 1}})));
  EXPECT_EQ(card->read(), Json::parse(event_message(card_listener, "card:show", {{"n", 1}})));

  // From a page, to one window: the other page's next message is the later broadcast.
  card->send({{"t", "emit"}, {"event", "card:show"}, {"payload", 2}, {"target", "notification-1"}});
  EXPECT_EQ(card->read(), Json::parse(event_message(card_listener, "card:show", 2)));
  shell_->emit("card:show", 3, "main");
  // Main's next message after 1 is 3: the 2 that was meant for the card's window never came here.
  EXPECT_EQ(main->read(), Json::parse(event_message(main_listener, "card:show", 3)));

  // From a page to the program's own listener, naming the sender.
  card->send({{"t", "emit"}, {"event", "notification:ready"}, {"payload", {{"slot", 1}}}});
  // The event named no target, and still reached a listener inside the program.
  auto [payload, source] = native.get_future().get();
  EXPECT_EQ(payload, (Json{{"slot", 1}}));
  EXPECT_EQ(source, "notification-1");
}

// The main page shows the other windows in frames: it hears each one's page
// address (with the token), frame, visibility and stacking, and nothing of it
// reaches another window's page.
TEST_F(LoopbackShellTest, TheMainPageHearsTheOtherWindowsAndNoOtherPageDoes) {
  start([&] {
    create("main");
    WindowOptions card;
    card.label = "notification-slot-0";
    card.page_query = "window=notification&slot=0";
    card.x = 1500;
    card.y = 40;
    card.width = 380;
    card.height = 120;
    card.visible = false;
    card.transparent = true;
    // Shows up in the list below as "focusable": false, while the dictation window, left at the
    // default, has true.
    card.focus_on_show = false;
    EXPECT_TRUE(shell_->create_window(card));
    create("dictation", "window=dictation");
  });
  auto main = page("main");
  auto card_page = page("notification-slot-0");
  const auto listener = main->listen("shell:windows", 1);
  // The card's page listens to the same event on purpose. Without this listener its silence at the
  // end would prove nothing.
  card_page->listen("shell:windows", 1);
  const auto probe = card_page->listen("probe", 2);

  // Takes exactly one message, so each step below must produce one list and no more; an extra list
  // would be read by the next step and fail there.
  const auto next_list = [&] {
    const Json message = main->read();
    EXPECT_EQ(message.value("listener", std::uint64_t{0}), listener) << message.dump();
    EXPECT_EQ(message.value("event", ""), "shell:windows");
    return message.value("payload", Json());
  };
  // The list runs from the bottom window to the top one, so the last label is the window in front.
  const auto labels = [](const Json& list) {
    std::vector<std::string> out;
    for (const auto& window : list["windows"])
      out.push_back(window["label"]);
    return out;
  };

  // Asked for once the listener is confirmed: the windows already made.
  main->send({{"t", "emit"}, {"event", "shell:windows-request"}, {"payload", nullptr}});
  Json list = next_list();
  EXPECT_EQ(list["screen"], (Json{{"x", 0}, {"y", 0}, {"width", 1920}, {"height", 1080}}));
  // The main window is not in its own list, and the others stand in the order they were made.
  EXPECT_EQ(labels(list), (std::vector<std::string>{"notification-slot-0", "dictation"}));
  // The address is relative, with the window's own query first, then the label and the token, so a
  // frame can load it as it is.
  EXPECT_EQ(list["windows"][0],
            (Json{{"label", "notification-slot-0"},
                  {"url", "/?window=notification&slot=0&label=notification-slot-0&token=" + token_},
                  {"frame", {{"x", 1500}, {"y", 40}, {"width", 380}, {"height", 120}}},
                  {"visible", false},
                  {"alwaysOnTop", false},
                  {"transparent", true},
                  {"focusable", false}}));
  EXPECT_EQ(list["windows"][1]["focusable"], true);

  // Shown, it comes up above the dictation window.
  auto card = shell_->window("notification-slot-0");
  ASSERT_TRUE(card);
  ASSERT_TRUE(card->show());
  list = next_list();
  EXPECT_EQ(labels(list), (std::vector<std::string>{"dictation", "notification-slot-0"}));
  EXPECT_EQ(list["windows"][1]["visible"], true);

  // Kept above, the dictation window stays over it even when the card is raised again.
  auto dictation = shell_->window("dictation");
  ASSERT_TRUE(dictation);
  // Always on top puts the dictation window last, over the card that had just come up by being
  // shown.
  ASSERT_TRUE(dictation->set_always_on_top(true));
  EXPECT_EQ(labels(next_list()), (std::vector<std::string>{"notification-slot-0", "dictation"}));
  // Raises the card only among the windows that are not kept on top. The order stays as it was, so
  // no list is sent for this call.
  ASSERT_TRUE(card->set_focus());
  ASSERT_TRUE(card->set_frame(Frame{1500, 200, 380, 160}));
  // The raise changed nothing the page sees: the next list is the new frame's.
  list = next_list();
  EXPECT_EQ(labels(list), (std::vector<std::string>{"notification-slot-0", "dictation"}));
  EXPECT_EQ(list["windows"][0]["frame"],
            (Json{{"x", 1500}, {"y", 200}, {"width", 380}, {"height", 160}}));

  // Hidden, then closed.
  ASSERT_TRUE(card->hide());
  EXPECT_EQ(next_list()["windows"][0]["visible"], false);
  ASSERT_TRUE(dictation->close());
  EXPECT_EQ(labels(next_list()), (std::vector<std::string>{"notification-slot-0"}));

  // Behind all of that on the UI thread, the card's page hears only the probe.
  ASSERT_TRUE(shell_->post_ui_task([&] { shell_->emit("probe", Json(1)); }));
  EXPECT_EQ(card_page->read(), Json::parse(event_message(probe, "probe", 1)));
}

TEST_F(LoopbackShellTest, AnswersAndEventsReachThePageWithTheirMembersInOrder) {
  // Members out of byte order, as records write them.
  const OrderedJson record{{"zeta", 1}, {"alpha", {{"y", true}, {"b", nullptr}}}};
  // Takes any command and answers with the same record, since only the text of the answer matters
  // here.
  shell_->set_invoke_handler([&](CommandInvocation&& call) {
    call.responder.resolve(record);
    return true;
  });
  start([&] { create("main"); });
  auto main = page("main");
  main->send({{"t", "listen"}, {"id", 1}, {"event", "record:changed"}});
  // Listener ids are the hub's own, shared with the shell's native listeners.
  const std::string listening = main->read_text();
  // The id cannot be known beforehand, so it is read from the reply and then put into the texts
  // expected below. In those format strings a doubled brace stands for a single one.
  const auto listener = Json::parse(listening).value("listener", std::uint64_t{0});
  EXPECT_EQ(listening, fmt::format(R"({{"t":"listening","id":1,"listener":{}}})", listener));
  main->send({{"t", "invoke"}, {"id", 2}, {"cmd", "any"}});
  // The raw text is compared, because comparing parsed objects would not notice a change in the
  // order of their members.
  EXPECT_EQ(main->read_text(),
            R"({"t":"result","id":2,"ok":true,"value":{"zeta":1,"alpha":{"y":true,"b":null}}})");
  shell_->emit("record:changed", record);
  EXPECT_EQ(main->read_text(),
            fmt::format(R"({{"t":"event","listener":{},"event":"record:changed",)"
                        R"("payload":{{"zeta":1,"alpha":{{"y":true,"b":null}}}}}})",
                        listener));
  // Ready payload text reaches the page byte for byte.
  ASSERT_TRUE(shell_->emit_payload_text("record:changed", R"({"z":1e-7,"a":[0.1]})"));
  // The same number can be written in several ways and "z" stands before "a", so an equal text
  // shows that the payload was passed on as given.
  EXPECT_EQ(main->read_text(),
            fmt::format(R"({{"t":"event","listener":{},"event":"record:changed",)"
                        R"("payload":{{"z":1e-7,"a":[0.1]}}}})",
                        listener));
}

TEST_F(LoopbackShellTest, WindowsKeepSimulatedStateAndClosingDropsTheirPages) {
  std::vector<std::string> ready_views;
  // Runs on the UI thread and fills a plain vector without a lock. That is why the vector is read
  // only after stop() has joined the thread.
  shell_->add_webview_ready_hook([&](WebView& view) { ready_views.push_back(view.label()); });
  start([&] {
    create("main");
    WindowOptions options;
    options.label = "dictation";
    options.page_query = "window=dictation";
    options.x = 10;
    options.y = 20;
    options.width = 300;
    options.height = 100;
    // Larger than the width of 300 on purpose: the window is made 400 wide, as the frame checked
    // below shows.
    options.min_width = 400;
    EXPECT_TRUE(shell_->create_window(options));
    EXPECT_FALSE(shell_->create_window(options)) << "labels are unique";
  });
  EXPECT_EQ(shell_->window_labels(), (std::vector<std::string>{"main", "dictation"}));
  auto window = shell_->window("dictation");
  ASSERT_TRUE(window);
  EXPECT_EQ(window->frame().value(), (Frame{10, 20, 400, 100}));
  // Raising the minimum makes an existing window grow at once, from 400 by 100 to 500 by 200, with
  // its position unchanged.
  ASSERT_TRUE(window->set_min_size(500, 200));
  EXPECT_EQ(window->frame().value(), (Frame{10, 20, 500, 200}));

  // The window's own page is served at its address.
  const HttpReply served = http_request(port_, http::verb::get,
                                        "/?window=dictation&label=dictation&token=" + token_, {});
  EXPECT_EQ(served.status, 200u);

  // A window counts as focused only while a page is connected to it, even if it is visible.
  EXPECT_FALSE(window->is_focused().value()) << "no page yet";
  auto client = page("dictation");
  // The socket is attached by the server's thread after the handshake: a round
  // trip on the channel orders that before the check.
  client->listen("any", 1);
  EXPECT_TRUE(window->is_focused().value());
  // Hiding takes the focus away although the page stays connected.
  ASSERT_TRUE(window->hide());
  EXPECT_FALSE(window->is_visible().value());
  EXPECT_FALSE(window->is_focused().value());
  ASSERT_TRUE(window->maximize());
  EXPECT_TRUE(window->is_maximized().value());

  // The shell cannot reload a browser tab itself, so it sends the page a message asking for it.
  ASSERT_TRUE(window->reload());
  EXPECT_EQ(client->read(), (Json{{"t", "reload"}}));

  ASSERT_TRUE(window->close());
  // The page sees an orderly WebSocket close, not a connection that breaks off: the read gives
  // null and the error is `closed`.
  EXPECT_TRUE(client->read().is_null());
  EXPECT_EQ(client->last_error, websocket::error::closed);
  EXPECT_EQ(shell_->window("dictation"), nullptr);
  // The pointer is still valid after the close, but what it is asked to do now fails.
  EXPECT_FALSE(window->show()) << "a closed window refuses operations";
  EXPECT_EQ(shell_->monitors().size(), 1u);

  stop();
  EXPECT_EQ(ready_views, (std::vector<std::string>{"main", "dictation"}));
}

TEST_F(LoopbackShellTest, AWindowsHandlerHearsItsResizesAndCloseRequestsOnTheUiThread) {
  start([&] {
    create("main");
    create("dictation", "window=dictation");
  });
  auto main = shell_->window("main");
  ASSERT_TRUE(main);
  // Guards `heard` and `keep_open`: the handler uses them on the UI thread, the test on its own.
  std::mutex mutex;
  std::vector<std::string> heard;
  bool keep_open = true;
  ASSERT_TRUE(main->set_event_handler([&](WindowEvent& event) {
    std::lock_guard lock(mutex);
    heard.push_back(!shell_->on_ui_thread()                           ? "off the UI thread"
                    : event.kind == WindowEvent::Kind::Resized        ? "resized"
                    : event.kind == WindowEvent::Kind::CloseRequested ? "close requested"
                                                                      : "other");
    // Set for resize events too, where it changes nothing; it decides only whether a close request
    // goes through.
    event.prevent_close = keep_open;
  }));
  // The events travel through the UI thread: a task posted behind them marks their end.
  auto settle = [&] {
    // Tasks run in the order they were posted, so once this one has run, the handler has heard the
    // events caused before it.
    std::promise<void> done;
    auto settled = done.get_future();
    ASSERT_TRUE(shell_->post_ui_task([&] { done.set_value(); }));
    settled.wait();
  };

  ASSERT_TRUE(main->maximize());
  ASSERT_TRUE(main->maximize()); // already maximized: no change
  // Read while the window is maximized. The move below keeps this width and height, so it gives no
  // resize event.
  const Frame frame = main->frame().value();
  ASSERT_TRUE(main->set_frame({frame.x + 5, frame.y, frame.width, frame.height})); // a move only
  ASSERT_TRUE(main->unmaximize());
  ASSERT_TRUE(main->set_frame({frame.x, frame.y, frame.width + 10, frame.height}));
  ASSERT_TRUE(main->request_close());
  settle();
  {
    std::lock_guard lock(mutex);
    // Three resizes: the first maximize, the unmaximize and the wider frame. The second maximize
    // and the plain move count for nothing.
    EXPECT_EQ(heard,
              (std::vector<std::string>{"resized", "resized", "resized", "close requested"}));
    keep_open = false;
  }
  EXPECT_NE(shell_->window("main"), nullptr) << "the handler kept it open";

  // The same request as before, but now the handler leaves prevent_close false, and the window
  // goes once the UI thread has dealt with it.
  ASSERT_TRUE(main->request_close());
  settle();
  EXPECT_EQ(shell_->window("main"), nullptr);

  // Without a handler a close request closes at once.
  auto dictation = shell_->window("dictation");
  // No settle is needed: with no handler to ask, the window is gone when the call returns.
  ASSERT_TRUE(dictation->request_close());
  EXPECT_EQ(shell_->window("dictation"), nullptr);
  // Joins the UI thread while the mutex and the vector that the handler refers to still exist.
  stop();
}

TEST_F(LoopbackShellTest, AWindowOpensTheFrontEndPageItNames) {
  start([&] {
    WindowOptions overlay;
    overlay.label = "screenshot-overlay-7";
    // Names a page other than the index. Windows that leave this out open "/", as the dictation
    // window does.
    overlay.page = "/overlay.html";
    overlay.page_query = "captureId=c1&monitorId=7";
    EXPECT_TRUE(shell_->create_window(overlay));
    create("dictation", "window=dictation");
  });
  std::vector<std::string> windows;
  {
    std::lock_guard lock(sink_->mutex);
    windows = sink_->windows;
  }
  const std::string overlay_path =
      "/overlay.html?captureId=c1&monitorId=7&label=screenshot-overlay-7&token=" + token_;
  // In the order the windows were made: start() adds "main" after on_ready, so it comes last. Its
  // address has neither a query of its own nor a label.
  EXPECT_EQ(windows,
            (std::vector<std::string>{"screenshot-overlay-7: " + origin_ + overlay_path,
                                      "dictation: " + origin_ +
                                          "/?window=dictation&label=dictation&token=" + token_,
                                      "main: " + origin_ + "/?token=" + token_}));
  // The logged address works by itself: the token in its query lets the request in without a
  // cookie.
  EXPECT_EQ(http_request(port_, http::verb::get, overlay_path, {}).status, 200u);
}

TEST_F(LoopbackShellTest,
       APageLoadStartsWithItsDocumentFinishesWithItsChannelAndGoesWithItsLastTab) {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> heard;
  // The label is copied into the handler, since the parameter is gone when the handler runs. The
  // rest is taken by reference and must outlive the UI thread, hence the stop() at the end.
  auto handler_of = [&](std::string label) {
    return [&, label](PageLoad load) {
      std::lock_guard lock(mutex);
      heard.push_back(label + (!shell_->on_ui_thread()      ? " off the UI thread"
                               : load == PageLoad::Started  ? " started"
                               : load == PageLoad::Finished ? " finished"
                                                            : " gone"));
      changed.notify_all();
    };
  };
  // What was heard once `count` loads were (or a while passed).
  auto heard_after = [&](std::size_t count) {
    // Gives back whatever has been heard even when the wait runs out, so a missing event shows as
    // a failed comparison after 10 seconds and not as a test that hangs.
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(10), [&] { return heard.size() >= count; });
    return heard;
  };
  start([&] {
    for (const char* label : {"main", "dictation"}) {
      WindowOptions options;
      options.label = label;
      if (options.label != "main") options.page_query = "window=dictation";
      options.on_page_load = handler_of(label);
      EXPECT_TRUE(shell_->create_window(options));
    }
  });
  const std::map<std::string, std::string> with_cookie{{"Cookie", cookie()}};
  // Assets, a HEAD and a refused request are no page loads.
  EXPECT_EQ(http_request(port_, http::verb::get, "/assets/app.js", with_cookie).status, 200u);
  EXPECT_EQ(http_request(port_, http::verb::head, "/", with_cookie).status, 200u);
  EXPECT_EQ(http_request(port_, http::verb::get, "/", {}).status, 403u);

  EXPECT_EQ(http_request(port_, http::verb::get, "/?token=" + token_, {}).status, 200u);
  // The asset, the HEAD and the refusal came before this request, and the first thing heard is
  // still the load of the main page.
  EXPECT_EQ(heard_after(1), (std::vector<std::string>{"main started"}));
  auto main_page = page("main");
  EXPECT_EQ(heard_after(2).back(), "main finished");
  // The label in the query tells whose page is loading. The request above had no label and counted
  // for "main".
  EXPECT_EQ(http_request(port_, http::verb::get, "/?window=dictation&label=dictation", with_cookie)
                .status,
            200u);
  auto dictation_page = page("dictation");
  EXPECT_EQ(heard_after(4), (std::vector<std::string>{"main started", "main finished",
                                                      "dictation started", "dictation finished"}));
  // A window's page is gone once its last tab closes, not while another shows it.
  auto second_main_page = page("main");
  // This client connects without asking for the document first, so there is a "finished" with no
  // "started" before it.
  EXPECT_EQ(heard_after(5).back(), "main finished");
  // Closing the first of two main tabs must say nothing. The next event heard is then the one of
  // the dictation page, closed right after it.
  main_page.reset();
  dictation_page.reset();
  EXPECT_EQ(heard_after(6).back(), "dictation gone");
  second_main_page.reset();
  EXPECT_EQ(heard_after(7),
            (std::vector<std::string>{"main started", "main finished", "dictation started",
                                      "dictation finished", "main finished", "dictation gone",
                                      "main gone"}));
  stop();
}

TEST_F(LoopbackShellTest, UiTasksRunInOrderInlineOnTheUiThreadAndNotAfterTheEnd) {
  // Needs no lock: only the UI thread touches it while the loop runs, and the test reads it after
  // the join.
  std::vector<int> order;
  // Starts true, so the check for false also shows that the worker stored its answer.
  std::atomic<bool> worker_on_ui{true};
  // Posted before the loop runs: it waits for the loop.
  ASSERT_TRUE(shell_->post_ui_task([&] { order.push_back(1); }));
  start([&] {
    order.push_back(0);
    ASSERT_TRUE(shell_->on_ui_thread());
    // On the UI thread a task runs before post_ui_task returns and does not join the queue, so 100
    // is already at the back. It is taken out again to leave the order of the queued tasks.
    ASSERT_TRUE(shell_->post_ui_task([&] { order.push_back(100); }));
    EXPECT_EQ(order.back(), 100) << "ran inline";
    order.pop_back();
  });
  std::thread worker([&] {
    worker_on_ui = shell_->on_ui_thread();
    for (int i = 2; i <= 50; ++i)
      EXPECT_TRUE(shell_->post_ui_task([&, i] { order.push_back(i); }));
    // The exit is itself a task behind numbers 2 to 50, so those have run before the loop ends.
    EXPECT_TRUE(shell_->post_ui_task([&] { shell_->exit(7); }));
  });
  worker.join();
  // Joined directly, because stop() would ask for an exit with code 0 on top of the 7 above.
  // TearDown then finds no thread left to stop.
  ui_thread_.join();
  EXPECT_FALSE(worker_on_ui);
  EXPECT_EQ(exit_code_, 7);
  std::vector<int> expected{0};
  // 0 comes from the start function and 1 from the task posted before the loop, which had to wait
  // until that function was done.
  for (int i = 1; i <= 50; ++i)
    expected.push_back(i);
  EXPECT_EQ(order, expected);

  bool ran = false;
  // After the loop has ended a task is refused with an error and not kept, so the caller learns
  // that it will never run.
  auto late = shell_->post_ui_task([&] { ran = true; });
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message, "event loop has ended");
  EXPECT_FALSE(ran);
}

// A page that stops reading is cut off once its backlog passes the bound.
TEST(LoopbackServerTest, APageThatDoesNotReadIsDisconnected) {
  // The hooks are called from the server's side, not from this thread, so what they store is
  // locked and announced through `changed`.
  std::mutex mutex;
  std::condition_variable changed;
  std::shared_ptr<PageSocket> opened;
  bool closed = false;
  LoopbackServerHooks hooks;
  // Decides which labels the channel accepts. With no shell behind this server, "main" is the only
  // window there is.
  hooks.window_exists = [](std::string_view label) { return label == "main"; };
  hooks.opened = [&](const std::shared_ptr<PageSocket>& page) {
    std::lock_guard lock(mutex);
    opened = page;
    changed.notify_all();
  };
  hooks.closed = [&](const std::shared_ptr<PageSocket>&) {
    std::lock_guard lock(mutex);
    closed = true;
    changed.notify_all();
  };
  LoopbackServerConfig config;
  // A very small bound, so that the backlog passes it after a few messages.
  config.max_queued_messages = 4;
  auto server = LoopbackServer::start(std::move(config), std::move(hooks));
  ASSERT_TRUE(server) << server.error().message;

  PageClient client;
  ASSERT_FALSE(client.open((*server)->port(), "/ipc?label=main&token=" + (*server)->token(),
                           (*server)->origin(), ""));
  std::shared_ptr<PageSocket> page;
  {
    std::unique_lock lock(mutex);
    // The client may be done with its handshake before the server has called `opened`, so the
    // socket has to be waited for.
    changed.wait(lock, [&] { return opened != nullptr; });
    page = opened;
  }
  EXPECT_EQ(page->label(), "main");
  // Far more than the socket's buffers hold, so the backlog must build up.
  const std::string big(1 << 20, 'x');
  // 200 messages of 1 MiB each, while the client never reads: once the buffers are full, messages
  // queue up and soon pass the bound of 4. The later sends then go to a page that is already cut
  // off, and must do no harm.
  for (int i = 0; i < 200; ++i)
    page->send(big);
  std::unique_lock lock(mutex);
  changed.wait(lock, [&] { return closed; });
  lock.unlock();
  // The test's own shared_ptr keeps the socket object alive after the disconnect and after the
  // server's stop, so code that still holds a page may go on calling send.
  page->send("dropped quietly");
  (*server)->stop();
  page->send("after stop: dropped quietly too");
}

// "/media-file/" followed by the absolute path with every byte but the
// unreserved ones percent-encoded, as the page's bridge writes it.
std::string media_target(const std::filesystem::path& file) {
  std::string out(kMediaRoute);
  // The type must be unsigned: isalnum is undefined for negative values, and a byte above 127 has
  // to print as two hexadecimal digits. The path /tmp/a b becomes %2Ftmp%2Fa%20b, with its slashes
  // encoded too.
  for (unsigned char c : file.string()) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~')
      out.push_back(static_cast<char>(c));
    else
      out += fmt::format("%{:02X}", c);
  }
  return out;
}

TEST_F(LoopbackShellTest, MediaFilesComeOnlyFromInsideTheAllowedFolderWithTheirType) {
  namespace fs = std::filesystem;
  vorma::testing::TempFolder dir{"vorma-media"};
  const fs::path media = dir.path() / "media";
  const fs::path outside = dir.path() / "outside";
  fs::create_directories(media / "sub");
  fs::create_directories(outside);
  // The length is given because the data has a zero byte in it; without it the string would end
  // after the first 8 bytes.
  const std::string image("\x89PNG\r\n\x1a\n\0\x01 image bytes", 21);
  vorma::testing::write_file(media / "shot.png", image);
  // The ending is in upper case and one folder down: the type must be found whatever the case, and
  // sub-folders count as inside.
  vorma::testing::write_file(media / "sub" / "Photo.JPEG", "jpeg bytes");
  vorma::testing::write_file(media / "anim.gif", "gif bytes");
  vorma::testing::write_file(media / "pic.webp", "webp bytes");
  vorma::testing::write_file(media / "notes.txt", "not an image");
  vorma::testing::write_file(outside / "secret.png", "secret");
  // The link lies inside the allowed folder but its target does not, so a check of the path's text
  // alone would let it through.
  fs::create_symlink(outside / "secret.png", media / "link.png");
  start();

  // Before the folder is allowed, the route serves nothing.
  EXPECT_EQ(
      http_request(port_, http::verb::get, media_target(media / "shot.png"), {{"Cookie", cookie()}})
          .status,
      404u);
  // Takes effect on the running server: the file that was a 404 a moment ago is served below.
  ASSERT_TRUE(shell_->allow_media_folder(media));

  struct Case {
    const char* name;
    std::string target;
    bool send_cookie;
    std::string origin;
    unsigned status;
    std::string type;
    std::string body;
  };
  // A missing token or a foreign origin gives 403, as for pages. Past that check, whatever may not
  // be served gives the same 404 as a file that does not exist, so the answer does not tell
  // whether something lies outside the folder.
  const Case cases[] = {
      {"png by cookie", media_target(media / "shot.png"), true, "", 200, "image/png", image},
      {"png by query token", media_target(media / "shot.png") + "?token=" + token_, false, "", 200,
       "image/png", image},
      {"jpeg in a sub-folder", media_target(media / "sub" / "Photo.JPEG"), true, origin_, 200,
       "image/jpeg", "jpeg bytes"},
      {"gif", media_target(media / "anim.gif"), true, "", 200, "image/gif", "gif bytes"},
      {"webp", media_target(media / "pic.webp"), true, "", 200, "image/webp", "webp bytes"},
      {"no token", media_target(media / "shot.png"), false, "", 403, "", ""},
      {"foreign origin", media_target(media / "shot.png"), true, "http://evil.example", 403, "",
       ""},
      {"outside the folder", media_target(outside / "secret.png"), true, "", 404, "", ""},
      {"out through ..", media_target(media / ".." / "outside" / "secret.png"), true, "", 404, "",
       ""},
      {"a link pointing out", media_target(media / "link.png"), true, "", 404, "", ""},
      {"not an image", media_target(media / "notes.txt"), true, "", 404, "", ""},
      {"missing", media_target(media / "gone.png"), true, "", 404, "", ""},
      {"the folder itself", media_target(media), true, "", 404, "", ""},
      {"a relative path", std::string(kMediaRoute) + "shot.png", true, "", 404, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, std::string> headers;
    if (c.send_cookie) headers["Cookie"] = cookie();
    if (!c.origin.empty()) headers["Origin"] = c.origin;
    HttpReply reply = http_request(port_, http::verb::get, c.target, headers);
    EXPECT_EQ(reply.status, c.status);
    // Type and body are given only for the files that are served; for a refusal the status is the
    // whole check.
    if (c.status != 200) continue;
    EXPECT_EQ(reply.headers["Content-Type"], c.type);
    EXPECT_EQ(reply.body, c.body);
    EXPECT_EQ(reply.headers["X-Content-Type-Options"], "nosniff");
  }
  HttpReply head = http_request(port_, http::verb::head, media_target(media / "shot.png"),
                                {{"Cookie", cookie()}});
  EXPECT_EQ(head.status, 200u);
  // A HEAD tells the full size of the file although it sends none of it.
  EXPECT_EQ(head.headers["Content-Length"], std::to_string(image.size()));
  // A relative folder would depend on the current directory of the process, so it is refused with
  // an error that names it.
  EXPECT_EQ(shell_->allow_media_folder("media").error().message,
            "the media folder is not an absolute path: media");
}

} // namespace
} // namespace vorma::shell
