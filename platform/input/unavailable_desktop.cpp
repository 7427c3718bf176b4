/*
 * Supplies desktop and clipboard objects that touch no system service. Desktop queries come back
 * empty and the clipboard's count stays 0, while operations returning a Status or Result fail with
 * the reason handed to the factory. Callers therefore hold a usable object and meet the refusal at
 * the call itself.
 */
#include "platform/input/desktop_windows.h"
#include "platform/input/system_clipboard.h"

namespace vorma::input {

namespace {

class UnavailableDesktop final : public DesktopWindows {
public:
  explicit UnavailableDesktop(std::string reason) : reason_(std::move(reason)) {}
  std::optional<WindowId> foreground_window() override { return std::nullopt; }
  std::optional<std::uint32_t> window_pid(WindowId) override { return std::nullopt; }
  std::vector<TopLevelWindow> top_level_windows() override { return {}; }
  Status activate_window(WindowId) override {
    return fail("The desktop is not available: {}", reason_);
  }
  std::optional<IconImage> window_icon(WindowId, int) override { return std::nullopt; }
  // Zero key events sent, the same answer the X11 desktop gives without XTest.
  int send_paste_keystroke() override { return 0; }

private:
  std::string reason_;
};

class UnavailableClipboard final : public SystemClipboard {
public:
  explicit UnavailableClipboard(std::string reason) : reason_(std::move(reason)) {}
  std::uint32_t sequence_number() override { return 0; }
  // An error rather than an empty list, which would read as a clipboard that nobody owns.
  Result<std::vector<std::string>> targets(Clock::time_point) override { return refuse(); }
  Result<std::optional<std::string>> read(std::string_view, Clock::time_point) override {
    return refuse();
  }
  Status write(const ClipboardWrite&) override { return refuse(); }
  Result<std::unique_ptr<ClipboardPromise>> promise_text(std::string, bool,
                                                         std::optional<std::uint32_t>) override {
    return refuse();
  }

private:
  // The std::unexpected converts to Status and to each Result type above, so the four refusing
  // methods share one message.
  std::unexpected<Error> refuse() const {
    return fail("The clipboard is not available: {}", reason_);
  }
  std::string reason_;
};

} // namespace

std::shared_ptr<DesktopWindows> unavailable_desktop(std::string reason) {
  return std::make_shared<UnavailableDesktop>(std::move(reason));
}

std::shared_ptr<SystemClipboard> unavailable_clipboard(std::string reason) {
  return std::make_shared<UnavailableClipboard>(std::move(reason));
}

} // namespace vorma::input
