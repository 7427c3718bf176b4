// A shell without windows that only counts what it is asked to send, for
// benchmarks of code that emits events: the windows' own cost is not the
// measured code's (a fake that reads every payload back would dominate).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/shell.h"

namespace vorma::bench {

class CountingShell final : public vorma::shell::Shell {
public:
  std::atomic<std::uint64_t> emits{0};

  std::string_view backend_name() const override { return "bench"; }
  void set_invoke_handler(vorma::shell::InvokeHandler) override {}
  void add_webview_ready_hook(std::function<void(vorma::shell::WebView&)>) override {}
  int run(std::function<void()>) override { return 0; }
  void exit(int) override {}
  vorma::Status post_ui_task(std::function<void()> task) override {
    task();
    return {};
  }
  bool on_ui_thread() const override { return true; }
  vorma::Result<std::shared_ptr<vorma::shell::Window>>
  create_window(const vorma::shell::WindowOptions&) override {
    return vorma::fail("no windows");
  }
  std::shared_ptr<vorma::shell::Window> window(std::string_view) override { return nullptr; }
  std::vector<std::string> window_labels() override { return {}; }
  std::vector<vorma::shell::Monitor> monitors() override { return {}; }
  void emit(std::string_view, const vorma::OrderedJson&, std::optional<std::string>) override {
    ++emits;
  }
  vorma::Status emit_payload_text(std::string_view, std::string,
                                  std::optional<std::string>) override {
    ++emits;
    return {};
  }
  std::uint64_t listen(std::string, vorma::shell::NativeListener) override { return 0; }
  void unlisten(std::uint64_t) override {}
};

} // namespace vorma::bench
