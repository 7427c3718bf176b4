// Placeholder until begin and resume land.
#include "app/engine/persistence/begin.h"

namespace vorma::app::engine {
bool begin_if_idle(AppHandle&, session::StartRequest, const CallLink&) { return false; }
bool begin_recording(AppHandle&, std::string_view, const CallLink&) { return false; }
void resume_recording(AppHandle&, std::string, CallLink, bool, std::uint64_t) {}
void resume_after_post_stop(AppHandle&, std::string, CallLink, bool, std::uint64_t) {}
void resume_wait(AppHandle&, std::string, std::uint64_t) {}
bool load_card_meeting(AppHandle&, const std::optional<std::string>&) { return false; }
} // namespace vorma::app::engine
