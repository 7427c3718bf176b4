// What a forgiving read of settings.json left behind, named by each part's
// path in the document ("llm.summaryPromptId", "documentTemplates[1]").
//
//   std::vector<UnreadPart> unread;
//   LenientRead lenient(unread);
//   read_record(document, "struct Settings", fill, kFields, &lenient);
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace vorma::app::settings {

struct UnreadPart {
  std::string name;
  // A list item left out of its list; otherwise a key that took its default.
  bool dropped = false;
  bool operator==(const UnreadPart&) const = default;
};

// The place a forgiving read has reached. Readers given one keep what reads
// and note the rest here; readers given none read strictly and fail instead.
class LenientRead {
public:
  explicit LenientRead(std::vector<UnreadPart>& unread) : unread_(&unread) {}

  LenientRead member(std::string_view key) const {
    return {unread_, path_.empty() ? std::string(key) : fmt::format("{}.{}", path_, key)};
  }
  LenientRead item(std::size_t index) const {
    return {unread_, fmt::format("{}[{}]", path_, index)};
  }

  void defaulted() const { unread_->push_back({path_, false}); }
  void dropped() const { unread_->push_back({path_, true}); }

private:
  LenientRead(std::vector<UnreadPart>* unread, std::string path)
      : unread_(unread), path_(std::move(path)) {}

  std::vector<UnreadPart>* unread_;
  std::string path_;
};

} // namespace vorma::app::settings
