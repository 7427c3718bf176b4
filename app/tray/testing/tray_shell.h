// A shell for tests of the tray: the fake shell for everything else, plus a
// tray that records what it was built with, can be made to fail, and runs a
// step of the test's while it is being made.
//
//   shell::testing::FakeShell fake;
//   TrayShell shell(fake);
//   shell.fail_tray = "no notification area";
//   shell.while_creating = [&] { tracker->store_engine_status(EngineStatus::Ready); };
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell/testing/fake_shell.h"

namespace vorma::app::tray::testing {

class RecordingTray final : public shell::Tray {
public:
  std::vector<shell::TrayMenuItem> menu;
  std::vector<unsigned char> icon;
  std::string tooltip;
  Status set_menu(std::vector<shell::TrayMenuItem> m) override {
    menu = std::move(m);
    return {};
  }
  Status set_icon(std::vector<unsigned char> png) override {
    icon = std::move(png);
    return {};
  }
  Status set_tooltip(std::string t) override {
    tooltip = std::move(t);
    return {};
  }
};

class TrayShell final : public shell::Shell {
public:
  explicit TrayShell(shell::testing::FakeShell& fake) : fake_(fake) {}

  struct Created {
    shell::TrayOptions options;
    shell::TrayMenuHandler on_item;
    std::shared_ptr<RecordingTray> tray;
  };
  std::vector<Created> trays;
  // When set, creating a tray fails with this text.
  std::optional<std::string> fail_tray;
  // When set, runs inside create_tray, before the tray exists.
  std::function<void()> while_creating;

  Result<std::shared_ptr<shell::Tray>> create_tray(shell::TrayOptions options,
                                                   shell::TrayMenuHandler on_item) override {
    if (while_creating) while_creating();
    if (fail_tray) return fail("{}", *fail_tray);
    auto tray = std::make_shared<RecordingTray>();
    tray->menu = options.menu;
    tray->icon = options.icon_png;
    tray->tooltip = options.tooltip;
    trays.push_back({std::move(options), std::move(on_item), tray});
    return std::shared_ptr<shell::Tray>(tray);
  }

  std::string_view backend_name() const override { return fake_.backend_name(); }
  void set_invoke_handler(shell::InvokeHandler handler) override {
    fake_.set_invoke_handler(std::move(handler));
  }
  void add_webview_ready_hook(std::function<void(shell::WebView&)> hook) override {
    fake_.add_webview_ready_hook(std::move(hook));
  }
  int run(std::function<void()> on_ready) override { return fake_.run(std::move(on_ready)); }
  void exit(int code) override { fake_.exit(code); }
  Status post_ui_task(std::function<void()> task) override {
    return fake_.post_ui_task(std::move(task));
  }
  bool on_ui_thread() const override { return fake_.on_ui_thread(); }
  Result<std::shared_ptr<shell::Window>>
  create_window(const shell::WindowOptions& options) override {
    return fake_.create_window(options);
  }
  std::shared_ptr<shell::Window> window(std::string_view label) override {
    return fake_.window(label);
  }
  std::vector<std::string> window_labels() override { return fake_.window_labels(); }
  std::vector<shell::Monitor> monitors() override { return fake_.monitors(); }
  void emit(std::string_view event, const OrderedJson& payload,
            std::optional<std::string> target) override {
    fake_.emit(event, payload, std::move(target));
  }
  std::uint64_t listen(std::string event, shell::NativeListener listener) override {
    return fake_.listen(std::move(event), std::move(listener));
  }
  void unlisten(std::uint64_t id) override { fake_.unlisten(id); }

private:
  shell::testing::FakeShell& fake_;
};

} // namespace vorma::app::tray::testing
