#include "app/frame/webview_recovery.h"

#include <gtest/gtest.h>

#include "vorma-core/testing/log_capture.h"

namespace vorma::app {
namespace {

using shell::WebProcessFailure;

class FakeWebView final : public shell::WebView {
public:
  std::string label_ = "main";
  std::function<Status(WebProcessFailure)> handler;
  bool refuse_watch = false;
  int reloads = 0;
  const std::string& label() const override { return label_; }
  Status watch_process_failures(std::function<Status(WebProcessFailure)> h) override {
    if (refuse_watch) return fail("web view is gone");
    handler = std::move(h);
    return {};
  }
  Status reload() override {
    ++reloads;
    return {};
  }
};

TEST(WebviewRecovery, ReloadsOnRenderExitOrHangOnly) {
  struct Case {
    WebProcessFailure kind;
    int reloads;
    const char* line;
  } cases[] = {
      {WebProcessFailure::RenderExited, 1, "Window main: web content process ended, reloading"},
      {WebProcessFailure::RenderUnresponsive, 1,
       "Window main: web content process ended, reloading"},
      {WebProcessFailure::GpuExited, 0, "Window main: a WebKitGTK process failed (kind 6)"},
      {WebProcessFailure::Unknown, 0, "Window main: a WebKitGTK process failed (kind 9)"},
  };
  for (const auto& c : cases) {
    testing::LogCapture logs;
    FakeWebView view;
    watch_webview_crashes(view);
    ASSERT_TRUE(view.handler);
    EXPECT_TRUE(view.handler(c.kind));
    EXPECT_EQ(view.reloads, c.reloads);
    ASSERT_EQ(logs.lines().size(), 1u);
    EXPECT_EQ(logs.lines()[0].level, log::Level::Warn);
    EXPECT_EQ(logs.lines()[0].message, c.line);
  }
}

TEST(WebviewRecovery, TwoExitsReloadTwice) {
  FakeWebView view;
  watch_webview_crashes(view);
  view.handler(WebProcessFailure::RenderExited);
  view.handler(WebProcessFailure::RenderExited);
  EXPECT_EQ(view.reloads, 2);
}

TEST(WebviewRecovery, AWatchThatCannotBeSetUpIsLogged) {
  testing::LogCapture logs;
  FakeWebView view;
  view.refuse_watch = true;
  watch_webview_crashes(view);
  ASSERT_EQ(logs.lines().size(), 1u);
  EXPECT_EQ(logs.lines()[0].level, log::Level::Error);
  EXPECT_EQ(logs.lines()[0].message,
            "Could not watch a window for web content crashes: web view is gone");
}

} // namespace
} // namespace vorma::app
