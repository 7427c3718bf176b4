#include <cstdlib>
#include <string_view>

#include "platform/shell/gtk/gtk_shell.h"
#include "platform/shell/loopback/loopback_shell.h"
#include "platform/shell/shell.h"

namespace vorma::shell {

namespace {
bool has_env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

std::string_view shell_choice() {
  if (const char* value = std::getenv("VORMA_SHELL"); value != nullptr && *value != '\0')
    return value;
  return (has_env("DISPLAY") || has_env("WAYLAND_DISPLAY")) ? "gtk" : "loopback";
}
} // namespace

ShellEnvironment prepare_shell_environment() {
  if (shell_choice() == "gtk") return prepare_gtk_environment();
  return {};
}

Result<std::unique_ptr<Shell>> create_shell(ShellConfig config) {
  const std::string_view choice = shell_choice();
  if (choice == "gtk") return make_gtk_shell(std::move(config));
  if (choice == "loopback") return make_loopback_shell(std::move(config));
  return fail("Failed to start the shell: unknown VORMA_SHELL value `{}` (use gtk or loopback)",
              choice);
}

} // namespace vorma::shell
