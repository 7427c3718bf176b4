// Placeholder until the post-stop work lands.
#include "app/engine/persistence/post_stop.h"

namespace vorma::app::engine {
void spawn_post_stop(AppHandle&, PostStopJob job) {
  if (job.mix_done) job.mix_done->notify();
}
void post_stop_work(AppHandle&, PostStopJob job) {
  if (job.mix_done) job.mix_done->notify();
}
void retire_old_raws(const std::filesystem::path&) {}
void run_post_stop_hooks(AppHandle&, std::string, MixDone) {}
void run_post_stop_hooks_for(AppHandle&, std::string, MixDone) {}
Status emit_event_with_text(AppHandle&, std::string_view, std::string_view) { return {}; }
} // namespace vorma::app::engine
