// Stand-in bodies; the clipboard delivery is built next.
#include "app/dictation/clipboard_delivery.h"

namespace vorma::app::dictation {

std::string_view to_string(ClipboardFlavour flavour) {
  return flavour == ClipboardFlavour::PlainText ? "PlainText" : "Html";
}
std::string_view to_string(RestoreSkip) { return {}; }
ClipboardSession::ClipboardSession(AppHandle&, std::shared_ptr<DictationManager> m)
    : manager(std::move(m)) {}
ClipboardSession::ClipboardSession(std::shared_ptr<input::DesktopWindows> d,
                                   std::shared_ptr<input::SystemClipboard> c,
                                   std::shared_ptr<DictationManager> m)
    : desktop(std::move(d)), clipboard(std::move(c)), manager(std::move(m)) {}
ClipboardSession::~ClipboardSession() = default;
std::optional<DictationTarget> bring_sticky_forward(ClipboardSession&) { return std::nullopt; }
DeliveryOutcome deliver_dictation(ClipboardSession&, const DeliveryRequest&,
                                  const std::function<void(std::string_view)>&) {
  return {};
}
void restore_user_clipboard(ClipboardSession&, bool) {}

} // namespace vorma::app::dictation
