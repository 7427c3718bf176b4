#include "app/llm/summarization_metadata.h"

namespace vorma::app::llm {

void run_metadata(AppHandle&, const MetadataRequest&) {}

std::vector<content::ChapterRecord> fit_chapters_to_duration(std::string_view,
                                                             const std::vector<transcript::Segment>&,
                                                             std::vector<content::ChapterRecord> chapters) {
  return chapters;
}

std::vector<content::ChapterRecord> sort_dedup_chapters(std::vector<content::ChapterRecord> chapters) {
  return chapters;
}

Result<bool> regenerate_chapters(AppHandle&, std::string_view, std::uint64_t,
                                 std::optional<CancelWatch>) {
  return false;
}

} // namespace vorma::app::llm
