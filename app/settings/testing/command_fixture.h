// A command-test fixture over an application state with a settings store (in
// a temporary folder) and a session registry, but no library: for the bodies
// that read settings and session state. The state is registered only where a
// test says so, so the refusals before start-up can be checked too.
//
//   class MenuTest : public settings::testing::SettingsCommandTest {};
//   auto answer = run(agent_workspace_menu_command, "agent_workspace_menu");
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/commands/command_context.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/session/session.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::settings::testing {

inline AgentWorkspace workspace(std::string id, std::string dir,
                                std::optional<std::uint64_t> used_at = {},
                                std::optional<std::string> name = {}) {
  AgentWorkspace w;
  w.id = std::move(id);
  w.dir = std::move(dir);
  w.used_at = used_at;
  w.name = std::move(name);
  return w;
}

class SettingsCommandTest : public ::testing::Test {
protected:
  SettingsCommandTest() {
    state->session = std::make_shared<session::SessionRegistry>();
    use_settings(default_settings());
  }

  // A fresh store holding `value`; nothing is written until an update.
  void use_settings(Settings value) {
    state->settings = std::make_shared<SettingsStore>(file(), std::move(value));
    emit_persist_failures(*state->settings, app);
  }
  Settings with_agents(AgentSettings agents) {
    Settings value = default_settings();
    value.agents = std::move(agents);
    return value;
  }
  std::filesystem::path file() const { return dir.path() / "settings.json"; }
  const Settings& now() {
    current_ = state->settings->snapshot();
    return *current_;
  }

  CommandResult run(CommandResult (*body)(CommandContext&), std::string name,
                    Json args = Json::object()) {
    CommandContext call(std::move(name), std::move(args), "main", app);
    return body(call);
  }
  // Saves the document once, so that a refusal can be checked against the file.
  std::string saved() {
    EXPECT_TRUE(state->settings->update_settings(Json::object()));
    return ::vorma::testing::read_file(file());
  }
  // A refused command leaves the document and the file as they were and
  // emits nothing. (A check that fails inside the path still hands it the
  // empty partial, which rewrites the same text.)
  void expect_unchanged(const Settings& before, const std::string& on_disk) {
    EXPECT_EQ(*state->settings->snapshot(), before);
    EXPECT_EQ(::vorma::testing::read_file(file()), on_disk);
    EXPECT_EQ(count_events("settings:changed"), 0u);
  }
  std::size_t count_events(std::string_view name) const {
    std::size_t n = 0;
    for (const auto& e : shell.emitted())
      n += e.event == name;
    return n;
  }

  ::vorma::testing::TempFolder dir{"vorma-state-command"};
  shell::testing::FakeShell shell;
  Runtime runtime{1, 1};
  AppHandle app{shell, runtime};
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  std::shared_ptr<const Settings> current_;
};

} // namespace vorma::app::settings::testing
