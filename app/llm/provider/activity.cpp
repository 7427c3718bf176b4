/*
 * Builds the activity row for a model call from the profile, the caller's context and the two
 * prompt texts, then hands it to a guard that finishes it later. The prompts are only counted;
 * their text is not put in the row.
 */
#include "app/llm/provider/activity.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include "app/llm/provider.h"
#include "vorma-core/clock.h"

namespace vorma::app::llm {

namespace {

// Unicode scalar values of UTF-8 text: the bytes that do not continue a sequence.
std::uint64_t scalar_count(std::string_view text) {
  // For "Ä" (C3 84), C3 is counted and 84 is skipped as a continuation byte, giving 1.
  return static_cast<std::uint64_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

} // namespace

LlmCallActivity open_llm_activity(const ActivityContext& context,
                                  const settings::LlmProfile& profile, std::string_view system,
                                  std::string_view user, std::optional<std::string> model) {
  // The row's count is signed, so the unsigned sum is capped before the cast.
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  activity::ActivityEntry entry;
  entry.kind = activity::ActivityKind::Llm;
  entry.started_at = now_seconds();
  entry.reason = context.reason;
  entry.label = profile.name;
  entry.meeting_id = context.meeting_id;
  entry.input_chars =
      static_cast<std::int64_t>(std::min(kMax, scalar_count(system) + scalar_count(user)));
  entry.provider = std::string(provider_label(profile.provider));
  entry.model = std::move(model);
  entry.data_flow = provider_data_flow(profile.provider);
  // Guard and caller share this one slot, so figures stored during streaming reach the guard.
  auto timings = std::make_shared<activity::TimingsSlot>();
  return LlmCallActivity{
      activity::CompletionActivity(*context.app, std::move(entry), timings, context.clock),
      timings};
}

} // namespace vorma::app::llm
