/*
 * Looks up a timing mark's name by its position, so the table must keep the order of TimingMark; a
 * value past the last name makes at() throw.
 */
#include "app/agent_window/turn/progress_sink.h"

#include <array>

namespace vorma::app::agent_window {

std::string_view mark_name(TimingMark mark) {
  static constexpr std::array<std::string_view, 16> kNames = {
      "key_down", "key_up",        "heard",          "admitted",    "resolved",   "spawning",
      "init",     "first_message", "first_thinking", "first_tool",  "first_text", "spoken_opened",
      "released", "pack_ready",    "device_open",    "first_sample"};
  return kNames.at(static_cast<std::size_t>(mark));
}

} // namespace vorma::app::agent_window
