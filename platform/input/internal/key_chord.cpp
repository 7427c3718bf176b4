#include "platform/input/internal/key_chord.h"

#include <cstddef>

namespace vorma::input::internal {

int send_key_chord(std::span<const unsigned> codes, const KeyEventSender& send) {
  std::size_t down = 0;
  while (down < codes.size() && send(codes[down], true))
    ++down;
  const bool all_down = down == codes.size();
  int sent = static_cast<int>(down);
  // Each release is tried even when an earlier one was refused: a key left
  // down would stay held for every program on the display.
  bool in_order = all_down;
  for (std::size_t i = down; i > 0; --i) {
    const bool released = send(codes[i - 1], false);
    if (in_order && released)
      ++sent;
    else
      in_order = false;
  }
  return sent;
}

} // namespace vorma::input::internal
