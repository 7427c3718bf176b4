/*
 * Checks the policy text for two sets of origins, and which operations a page may ask for.
 */
#include "app/context.h"

#include <gtest/gtest.h>

namespace vorma::app {
namespace {

TEST(Context, PolicyNamesTheBackendsOwnOrigins) {
  const std::string loopback = content_security_policy(
      {"http://127.0.0.1:4000", "ws://127.0.0.1:4000", "http://127.0.0.1:4000"});
  // The searched text includes the semicolon, so an extra source at the end of the directive fails
  // too.
  EXPECT_NE(loopback.find("connect-src 'self' ws://127.0.0.1:4000;"), std::string::npos);
  EXPECT_NE(loopback.find("script-src 'self';"), std::string::npos);
  // The second origin, ipc, is empty here, so connect-src must stop at 'self'.
  const std::string gtk = content_security_policy({"vorma://localhost", "", "vorma://localhost"});
  EXPECT_NE(gtk.find("connect-src 'self';"), std::string::npos);
  EXPECT_NE(gtk.find("img-src 'self' data: blob: vorma://localhost;"), std::string::npos);
}

TEST(Context, PagesMayOnlyAskForWindowOperations) {
  // Null will do, as generate_context only stores the assets pointer.
  const auto config = generate_context(nullptr);
  ASSERT_TRUE(config.allow_shell_op);
  EXPECT_TRUE(config.allow_shell_op("main", "start_dragging"));
  EXPECT_TRUE(config.allow_shell_op("dictation", "window_state"));
  EXPECT_FALSE(config.allow_shell_op("main", "run_program"));
}

} // namespace
} // namespace vorma::app
