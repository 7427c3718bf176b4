/*
 * Adapts the desktop clipboard to the shell's narrower interface: each text is wrapped in a
 * ClipboardWrite and passed on, and the resulting Status goes back unchanged.
 */
#include "platform/input/shell_clipboard.h"

namespace vorma::input {

namespace {

class ShellClipboard final : public shell::Clipboard {
public:
  explicit ShellClipboard(std::shared_ptr<SystemClipboard> clipboard)
      : clipboard_(std::move(clipboard)) {}
  Status write_text(std::string_view text) override {
    ClipboardWrite contents;
    contents.text = std::string(text);
    return clipboard_->write(contents);
  }

private:
  // Shared, so the desktop clipboard lives at least as long as this adapter.
  std::shared_ptr<SystemClipboard> clipboard_;
};

} // namespace

std::shared_ptr<shell::Clipboard> shell_clipboard_over(std::shared_ptr<SystemClipboard> clipboard) {
  return std::make_shared<ShellClipboard>(std::move(clipboard));
}

} // namespace vorma::input
