// A synthetic key chord (Ctrl+V): its keys go down in order and come up in the
// reverse order, and every key that went down is sent up again on every path,
// even when a later event of the chord was refused, so that no synthetic key
// is left held on the server.
//
//   int sent = internal::send_key_chord(codes, [&](unsigned code, bool down) {
//     return XTestFakeKeyEvent(display, code, down, CurrentTime) != 0;
//   });
#pragma once

#include <functional>
#include <span>

namespace vorma::input::internal {

// Sends one key event; false when it was refused.
using KeyEventSender = std::function<bool(unsigned code, bool down)>;

// Presses `codes` in order, then releases them in reverse. When a press is
// refused, no further key goes down and the keys already down are released.
// Gives how many events of the full chord (2 × codes) went out in order: the
// full count only when the whole chord was sent.
int send_key_chord(std::span<const unsigned> codes, const KeyEventSender& send);

} // namespace vorma::input::internal
