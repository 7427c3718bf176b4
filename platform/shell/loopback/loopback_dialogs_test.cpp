// The loopback shell's dialogs through its server: a page of the dialog's
// window is told to show the chooser, the chooser's calls pass the same token
// and Origin checks as every request, and its answer reaches the waiting call.
#include <filesystem>
#include <future>
#include <map>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <gtest/gtest.h>

#include "platform/shell/assets.h"
#include "platform/shell/loopback/loopback_shell.h"
#include "platform/shell/testing/loopback_page.h"
#include "vorma-core/log.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::shell {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;
using testing::AddressSink;
using testing::LoopbackRun;
using testing::PageClient;

struct Reply {
  unsigned status = 0;
  std::map<std::string, std::string> headers;
  std::string body;
  Json json() const { return Json::parse(body, nullptr, false); }
};

class LoopbackDialogs : public ::testing::Test {
protected:
  void SetUp() override {
    previous_sink_ = log::current_sink();
    previous_level_ = log::internal::g_max_level.load();
    log::install_sink(sink_, log::Level::Debug);
    auto shell = make_loopback_shell(ShellConfig{});
    ASSERT_TRUE(shell) << shell.error().message;
    shell_ = std::move(*shell);
    run_ = std::make_unique<LoopbackRun>(*shell_, sink_);
    run_->start();
    WindowOptions viewer;
    viewer.label = "meeting-viewer";
    ASSERT_TRUE(shell_->create_window(viewer));
    vorma::testing::write_file(files_.path() / "talk.wav", "RIFF");
    vorma::testing::write_file(files_.path() / "B.WAV", "RIFF");
    vorma::testing::write_file(files_.path() / "notes.txt", "text");
    fs::create_directory(files_.path() / "sub");
  }

  void TearDown() override {
    run_.reset();
    shell_.reset();
    log::install_sink(previous_sink_, previous_level_);
  }

  // A request as the chooser page makes it: with the cookie and, on a POST,
  // the server's own Origin; `headers` replace those.
  Reply call(http::verb method, const std::string& target, const std::string& body = {},
             std::optional<std::map<std::string, std::string>> headers = std::nullopt) {
    std::map<std::string, std::string> sent{{"Cookie", run_->cookie()}};
    if (method == http::verb::post) sent["Origin"] = run_->origin;
    if (headers) sent = *headers;
    asio::io_context io;
    tcp::socket socket(io);
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), run_->port));
    testing::set_receive_timeout(socket);
    http::request<http::string_body> req{method, target, 11};
    req.set(http::field::host, fmt::format("127.0.0.1:{}", run_->port));
    for (const auto& [name, value] : sent)
      req.set(name, value);
    if (!body.empty()) req.set(http::field::content_type, "application/json");
    req.body() = body;
    req.prepare_payload();
    http::write(socket, req);
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(socket, buffer, res);
    Reply reply{res.result_int(), {}, res.body()};
    for (const auto& field : res)
      reply.headers[std::string(field.name_string())] = field.value();
    return reply;
  }

  static std::string api(const std::string& id, const std::string& rest = {}) {
    return "/shell-dialog/api/" + id + rest;
  }

  static std::string answer_body(const fs::path& dir, std::vector<std::string> names,
                                 bool replace = false) {
    return Json{{"dir", dir.string()}, {"names", names}, {"replace", replace}}.dump();
  }

  // A page's channel once the shell has taken it in: an answer on it proves
  // the shell knows its window, so a dialog meant for it is not sent elsewhere.
  std::unique_ptr<PageClient> taken_page(const std::string& label) {
    auto page = run_->page(label);
    page->listen("dialog-test:ready", 1);
    return page;
  }

  // The id of the dialog `page` is asked to show next.
  static std::string shown_id(PageClient& page) {
    const Json frame = page.read();
    EXPECT_EQ(frame.value("t", ""), "dialog") << frame.dump();
    const std::string id = frame.value("id", "");
    EXPECT_EQ(frame.value("url", ""), "/shell-dialog/chooser.html?dialog=" + id);
    return id;
  }

  OpenFileDialog import_dialog() const {
    OpenFileDialog dialog;
    dialog.title = "Import audio or video files";
    dialog.filter_name = "Audio & video";
    dialog.filter_extensions = {"wav", "mp3"};
    return dialog;
  }

  std::shared_ptr<AddressSink> sink_ = std::make_shared<AddressSink>();
  std::shared_ptr<log::Sink> previous_sink_;
  log::Level previous_level_ = log::Level::Off;
  std::unique_ptr<Shell> shell_;
  std::unique_ptr<LoopbackRun> run_;
  vorma::testing::TempFolder files_{"vorma-dialogs"};
};

TEST_F(LoopbackDialogs, TheChosenFilesAnswerTheWaitingPickOnce) {
  auto page = taken_page("main");
  auto picked = std::async(std::launch::async, [&] { return shell_->pick_files(import_dialog()); });
  const std::string id = shown_id(*page);

  const Reply described = call(http::verb::get, api(id));
  ASSERT_EQ(described.status, 200u) << described.body;
  const Json dialog = described.json();
  EXPECT_EQ(dialog["kind"], "openFiles");
  EXPECT_EQ(dialog["title"], "Import audio or video files");
  EXPECT_EQ(dialog["filter"], (Json{{"name", "Audio & video"},
                                    {"extensions", {"wav", "mp3"}},
                                    {"executablesOnly", false}}));

  const Reply listed = call(http::verb::get, api(id, "/list?dir=" + files_.path().string()));
  ASSERT_EQ(listed.status, 200u) << listed.body;
  EXPECT_EQ(listed.json()["entries"], (Json{{{"name", "sub"}, {"folder", true}},
                                            {{"name", "B.WAV"}, {"folder", false}},
                                            {{"name", "talk.wav"}, {"folder", false}}}));
  // The listing names; the page never gets a file's bytes.
  EXPECT_EQ(listed.body.find("RIFF"), std::string::npos);

  const Reply refused =
      call(http::verb::post, api(id, "/answer"), answer_body(files_.path(), {"notes.txt"}));
  EXPECT_EQ(refused.status, 400u);
  EXPECT_EQ(refused.json()["error"], "notes.txt is not a file this dialog opens");

  const Reply answered =
      call(http::verb::post, api(id, "/answer"), answer_body(files_.path(), {"talk.wav", "B.WAV"}));
  EXPECT_EQ(answered.status, 200u) << answered.body;
  auto chosen = picked.get();
  ASSERT_TRUE(chosen) << chosen.error().message;
  EXPECT_EQ(*chosen, (std::vector<fs::path>{files_.path() / "talk.wav", files_.path() / "B.WAV"}));
  EXPECT_EQ(page->read(), (Json{{"t", "dialog_end"}, {"id", id}}));

  // The id is spent: nothing more about it is answered.
  for (const auto& [method, target] :
       std::vector<std::pair<http::verb, std::string>>{{http::verb::get, api(id)},
                                                       {http::verb::get, api(id, "/list")},
                                                       {http::verb::post, api(id, "/answer")},
                                                       {http::verb::post, api(id, "/cancel")}}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(call(method, target, answer_body(files_.path(), {"talk.wav"})).status, 404u);
  }
}

TEST_F(LoopbackDialogs, TheChooserPassesTheTokenAndOriginChecksOfEveryRequest) {
  auto page = taken_page("main");
  auto picked =
      std::async(std::launch::async, [&] { return shell_->pick_folder(import_dialog()); });
  const std::string id = shown_id(*page);
  const std::string own = run_->origin;
  const std::string token = "?token=" + run_->token;
  struct Case {
    const char* name;
    http::verb method;
    std::string target;
    std::map<std::string, std::string> headers;
    unsigned status;
  };
  const Case cases[] = {
      {"the page without the token", http::verb::get, "/shell-dialog/chooser.html", {}, 403},
      {"a listing without the token", http::verb::get, api(id, "/list"), {}, 403},
      {"a listing with a wrong cookie",
       http::verb::get,
       api(id, "/list"),
       {{"Cookie", token_cookie_name(run_->port) + "=0123456789abcdef0123456789abcdef"}},
       403},
      {"a listing from a foreign origin",
       http::verb::get,
       api(id, "/list"),
       {{"Cookie", run_->cookie()}, {"Origin", "http://evil.example"}},
       403},
      {"an answer without the token", http::verb::post, api(id, "/answer"), {{"Origin", own}}, 403},
      {"an answer from a foreign origin",
       http::verb::post,
       api(id, "/answer"),
       {{"Cookie", run_->cookie()}, {"Origin", "http://127.0.0.1:1"}},
       403},
      {"an answer naming no origin",
       http::verb::post,
       api(id, "/answer"),
       {{"Cookie", run_->cookie()}},
       403},
      {"a cancel naming no origin", http::verb::post, api(id, "/cancel") + token, {}, 403},
      {"an id never given",
       http::verb::get,
       api("3f2b8c1e-9a4d-4e6f-b1c2-7d8e9f0a1b2c"),
       {{"Cookie", run_->cookie()}},
       404},
      {"a listing by POST",
       http::verb::post,
       api(id, "/list"),
       {{"Cookie", run_->cookie()}, {"Origin", own}},
       405},
      {"an answer by GET", http::verb::get, api(id, "/answer"), {{"Cookie", run_->cookie()}}, 405},
      {"the page by the query token",
       http::verb::get,
       "/shell-dialog/chooser.html" + token,
       {},
       200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(call(c.method, c.target, answer_body(files_.path(), {}), c.headers).status, c.status);
  }
  // None of the refused answers settled the dialog.
  EXPECT_EQ(call(http::verb::post, api(id, "/answer"), answer_body(files_.path(), {"sub"})).status,
            200u);
  auto chosen = picked.get();
  ASSERT_TRUE(chosen) << chosen.error().message;
  EXPECT_EQ(*chosen, files_.path() / "sub");
}

TEST_F(LoopbackDialogs, TheChooserPageIsServedWithItsOwnPolicy) {
  Reply html = call(http::verb::get, "/shell-dialog/chooser.html");
  ASSERT_EQ(html.status, 200u);
  EXPECT_EQ(html.headers["Content-Type"], "text/html; charset=utf-8");
  EXPECT_NE(html.headers["Content-Security-Policy"].find("frame-ancestors 'self'"),
            std::string::npos);
  EXPECT_NE(html.body.find("chooser.js"), std::string::npos);
  Reply script = call(http::verb::get, "/shell-dialog/chooser.js");
  ASSERT_EQ(script.status, 200u);
  EXPECT_EQ(script.headers["Content-Type"], "text/javascript; charset=utf-8");
  EXPECT_EQ(call(http::verb::get, "/shell-dialog/other.js").status, 404u);
  EXPECT_EQ(call(http::verb::get, "/shell-dialog/sub/chooser.js").status, 404u);
}

TEST_F(LoopbackDialogs, ASaveOpensInItsFolderOnItsWindowAndAsksBeforeReplacing) {
  auto main = taken_page("main");
  auto viewer = taken_page("meeting-viewer");
  const SaveFileDialog save{"Standup.md", files_.path(), "Markdown", {"md"}, "meeting-viewer"};
  vorma::testing::write_file(files_.path() / "Standup.md", "old");
  auto saved = std::async(std::launch::async, [&] { return shell_->save_file(save); });
  const std::string id = shown_id(*viewer);

  const Json dialog = call(http::verb::get, api(id)).json();
  EXPECT_EQ(dialog["kind"], "save");
  EXPECT_EQ(dialog["title"], "Save File");
  EXPECT_EQ(dialog["defaultName"], "Standup.md");
  EXPECT_EQ(dialog["folder"], files_.path().string());
  // Without `dir` the listing is the dialog's folder's.
  EXPECT_EQ(call(http::verb::get, api(id, "/list")).json()["dir"], files_.path().string());

  const Reply asked =
      call(http::verb::post, api(id, "/answer"), answer_body(files_.path(), {"Standup.md"}));
  EXPECT_EQ(asked.status, 409u);
  EXPECT_EQ(asked.json(), (Json{{"exists", "Standup.md"}}));
  EXPECT_EQ(
      call(http::verb::post, api(id, "/answer"), answer_body(files_.path(), {"sub"}, true)).status,
      400u);
  EXPECT_EQ(
      call(http::verb::post, api(id, "/answer"), answer_body(files_.path(), {"Standup.md"}, true))
          .status,
      200u);
  auto chosen = saved.get();
  ASSERT_TRUE(chosen) << chosen.error().message;
  EXPECT_EQ(*chosen, files_.path() / "Standup.md");
  EXPECT_EQ(vorma::testing::read_file(files_.path() / "Standup.md"), "old");
}

TEST_F(LoopbackDialogs, ACancelAnswersNothing) {
  auto page = taken_page("main");
  auto picked = std::async(std::launch::async, [&] { return shell_->pick_file(import_dialog()); });
  const std::string id = shown_id(*page);
  EXPECT_EQ(call(http::verb::post, api(id, "/cancel")).status, 200u);
  auto chosen = picked.get();
  ASSERT_TRUE(chosen) << chosen.error().message;
  EXPECT_FALSE(*chosen);
  EXPECT_EQ(page->read(), (Json{{"t", "dialog_end"}, {"id", id}}));
}

TEST_F(LoopbackDialogs, ClosingThePageThatShowsTheDialogAnswersNothing) {
  auto page = taken_page("main");
  auto picked = std::async(std::launch::async, [&] { return shell_->pick_files(import_dialog()); });
  const std::string id = shown_id(*page);
  page.reset();
  auto chosen = picked.get();
  ASSERT_TRUE(chosen) << chosen.error().message;
  EXPECT_TRUE(chosen->empty());
  EXPECT_EQ(call(http::verb::get, api(id)).status, 404u);
}

TEST_F(LoopbackDialogs, ShuttingDownAnswersAWaitingDialogAndEveryLaterOne) {
  auto page = taken_page("main");
  auto picked = std::async(std::launch::async, [&] { return shell_->pick_files(import_dialog()); });
  (void)shown_id(*page);
  run_->stop();
  auto chosen = picked.get();
  ASSERT_TRUE(chosen) << chosen.error().message;
  EXPECT_TRUE(chosen->empty());
  auto later =
      shell_->save_file(SaveFileDialog{"notes.md", std::nullopt, "Markdown", {"md"}, "main"});
  ASSERT_TRUE(later) << later.error().message;
  EXPECT_FALSE(*later);
}

TEST_F(LoopbackDialogs, ADialogAskedOnTheUiThreadIsRefused) {
  std::promise<bool> refused;
  ASSERT_TRUE(
      shell_->post_ui_task([&] { refused.set_value(!shell_->pick_file(import_dialog())); }));
  EXPECT_TRUE(refused.get_future().get());
}

} // namespace
} // namespace vorma::shell
