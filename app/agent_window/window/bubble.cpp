#include "app/agent_window/window/bubble.h"

namespace vorma::app::agent_window {

void bubble_to_front(AppHandle&, WindowParts&, const AgentTurn&, bool) {}
void show_bubble(AppHandle&, WindowParts&, bool) {}
void queue_show_bubble(AppHandle&, WindowParts&, bool) {}
void hide_bubble(AppHandle&, WindowParts&) {}
void start_second_hide(AppHandle&, WindowParts&) {}
void store_bubble_height(AppHandle&, WindowParts&, double) {}
void restack_ear_and_bubble(AppHandle&, WindowParts&) {}
void apply_window_float(AppHandle&, WindowParts&, bool) {}

} // namespace vorma::app::agent_window
