#include "app/frame/context.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace vorma::app {
namespace {

TEST(ContentSecurityPolicy, ListsTheDirectivesInOrderWithTheBackendsOwnSources) {
  // The loopback main page shows the other windows in frames of its own origin.
  EXPECT_EQ(content_security_policy({"http://127.0.0.1:4000", "ws://127.0.0.1:4000",
                                     "http://127.0.0.1:4000", "http://127.0.0.1:4000"}),
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data: http://127.0.0.1:4000; font-src 'self'; "
            "connect-src ws://127.0.0.1:4000 http://127.0.0.1:4000; media-src 'self'; "
            "object-src 'none'; base-uri 'self'; frame-ancestors http://127.0.0.1:4000");
  // gtk carries the channel through a message handler: its scheme is the only address.
  EXPECT_EQ(content_security_policy({"vorma://localhost", "", "vorma://localhost", ""}),
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data: vorma://localhost; font-src 'self'; "
            "connect-src vorma://localhost; media-src 'self'; "
            "object-src 'none'; base-uri 'self'; frame-ancestors 'none'");
  // No address at all connects nowhere rather than everywhere.
  EXPECT_NE(content_security_policy({"", "", "", ""}).find("connect-src 'none';"),
            std::string::npos);
}

TEST(ShellGrants, FollowTheCallingWindowsLabel) {
  struct Case {
    std::string_view label;
    std::string_view op;
    bool granted;
  };
  const Case cases[] = {
      // Read-only queries and toggling maximise: every kind of window.
      {"main", "window_state", true},
      {"agent", "window_frame", true},
      {"agent-ear", "window_state", true},
      {"dictation", "toggle_maximize", true},
      {"notification-slot-2", "window_frame", true},
      {"screenshot-overlay-0", "window_state", true},
      // The main window's own chrome and placement.
      {"main", "start_dragging", true},
      {"main", "minimize", true},
      {"main", "toggle_maximize", true},
      {"main", "close", true},
      {"main", "set_window_frame", true},
      {"main", "set_min_size", true},
      {"main", "show", true},
      // ...which no other window has.
      {"notification-slot-1", "set_window_frame", false},
      {"agent", "start_dragging", false},
      {"agent-ear", "set_min_size", false},
      {"dictation", "set_window_frame", false},
      {"dictation", "close", false},
      {"agent", "minimize", false},
      // An overlay closes itself and takes focus, and nothing more.
      {"screenshot-overlay-1", "close", true},
      {"screenshot-overlay-1", "set_focus", true},
      {"screenshot-overlay-1", "set_window_frame", false},
      {"screenshot-overlay-1", "start_dragging", false},
      {"screenshot-overlay-1", "minimize", false},
      {"main", "set_focus", false},
      // A label outside the six patterns has no shell operation at all.
      {"settings", "window_state", false},
      {"mainx", "window_state", false},
      {"Main", "window_state", false},
      {"", "window_state", false},
      {"notification-", "window_state", false},
      {"screenshot-overlay-", "close", false},
      {"x-screenshot-overlay-1", "close", false},
      // Operations no row names, even for main.
      {"main", "run_program", false},
      {"main", "", false},
  };
  const auto config = generate_context(nullptr);
  ASSERT_TRUE(config.allow_shell_op);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.label) + " " + std::string(c.op));
    EXPECT_EQ(shell_op_granted(c.label, c.op), c.granted);
    EXPECT_EQ(config.allow_shell_op(c.label, c.op), c.granted);
  }
}

TEST(ShellGrants, EveryRowNamesOnlyKnownWindowsAndOps) {
  const std::string_view windows[] = {"main",      "agent",          "agent-ear",
                                      "dictation", "notification-*", "screenshot-overlay-*"};
  const std::string_view ops[] = {
      "window_frame",     "window_state", "toggle_maximize", "start_dragging", "set_min_size",
      "set_window_frame", "show",         "minimize",        "close",          "set_focus"};
  for (const auto& grant : shell_grants()) {
    for (auto window : grant.windows)
      EXPECT_NE(std::find(std::begin(windows), std::end(windows), window), std::end(windows))
          << window;
    for (auto op : grant.ops)
      EXPECT_NE(std::find(std::begin(ops), std::end(ops), op), std::end(ops)) << op;
  }
}

} // namespace
} // namespace vorma::app
