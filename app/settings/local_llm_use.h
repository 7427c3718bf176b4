// Whether the settings have some consumer use the built-in local model: the
// automatic summary, or a dictation clean-up (the global one or a
// per-application override). Start-up, the download planner and the
// settings listener decide from it whether the local model is wanted.
//
//   if (uses_local_llm(*store.snapshot()) && local_llm_supported(device)) prewarm();
#pragma once

namespace vorma::app::settings {

struct Settings;

// A dictation clean-up that is on would use a profile of the local kind: the
// global one, or any per-application override (each of its unset fields
// taking the global value).
bool dictation_cleanup_uses_local_llm(const Settings& settings);

// Automatic summaries are on with a summary profile of the local kind, or
// `dictation_cleanup_uses_local_llm`.
bool uses_local_llm(const Settings& settings);

} // namespace vorma::app::settings
