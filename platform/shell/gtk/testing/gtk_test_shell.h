// A test fixture for the real GTK shell: skips without an X display, makes a
// shell from a config and runs its loop with a guard against tests that hang.
//
//   class TrayTest : public vorma::shell::testing::GtkShellFixture {};
//   TEST_F(TrayTest, Shows) { auto shell = make_shell(config); run_bounded(*shell, [&] { ... }); }
#pragma once

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

#include "platform/shell/gtk/gtk_shell.h"
#include "vorma-core/testing/prerequisite.h"

namespace vorma::shell::testing {

class GtkShellFixture : public ::testing::Test {
protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') VORMA_SKIP_MISSING("needs an X display");
  }

  // The shell, or nullptr (and a failed test) when it cannot be made.
  static std::unique_ptr<Shell> make_shell(ShellConfig config) {
    auto shell = make_gtk_shell(std::move(config));
    EXPECT_TRUE(shell.has_value());
    return shell ? std::move(*shell) : nullptr;
  }

  // Runs the loop, ended with 99 if a test never gets to its own exit.
  static int run_bounded(Shell& shell, std::function<void()> on_ready) {
    GSource* guard = g_timeout_source_new_seconds(20);
    g_source_set_callback(
        guard,
        [](gpointer data) -> gboolean {
          static_cast<Shell*>(data)->exit(99);
          return G_SOURCE_REMOVE;
        },
        &shell, nullptr);
    g_source_attach(guard, nullptr);
    const int code = shell.run(std::move(on_ready));
    g_source_destroy(guard);
    g_source_unref(guard);
    return code;
  }
};

} // namespace vorma::shell::testing
