#include "app/database/row_helpers.h"

#include <fmt/core.h>

namespace vorma::app::database {

std::optional<std::string> optional_sql_clause(std::uint8_t access_mode, std::string_view column) {
  if (access_mode != 2) return std::nullopt;
  return fmt::format("({0} IS NULL OR {0} != 'none')", column);
}

std::string numbered_placeholders(std::size_t count, std::size_t first) {
  // Made for every batch of a bulk write: numbered by hand, without formatting.
  std::string list;
  list.reserve(count * 7);
  for (std::size_t i = 0; i < count; ++i) {
    list += i == 0 ? "?" : ", ?";
    list += std::to_string(first + i);
  }
  return list;
}

Result<std::vector<std::string>> collect_first_texts(Statement& stmt) {
  std::vector<std::string> texts;
  for (;;) {
    VORMA_ASSIGN_OR_RETURN(bool more, stmt.step());
    if (!more) return texts;
    VORMA_ASSIGN_OR_RETURN(auto text, stmt.get<std::string>(0));
    texts.push_back(std::move(text));
  }
}

} // namespace vorma::app::database
