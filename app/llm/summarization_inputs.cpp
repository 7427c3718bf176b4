#include "app/llm/summarization_inputs.h"

namespace vorma::app::llm {

Result<SummaryInputs> build_summary_inputs(AppHandle&, std::string_view, const settings::LlmProfile&,
                                           KickReason, std::optional<CancelWatch>) {
  return fail("Meeting not found");
}

std::string compose_user_message(const std::optional<std::string>& meeting_text,
                                 std::string_view task) {
  if (!meeting_text) return std::string(task);
  return *meeting_text + "\n\n--- Your task ---\n" + std::string(task);
}

ChatMessage system_message(std::string_view text) { return {"system", std::string(text)}; }
ChatMessage user_message(std::string_view text) { return {"user", std::string(text)}; }

} // namespace vorma::app::llm
