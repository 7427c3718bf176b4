#include "app/sync/apply/check_origins.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "vorma-core/ids.h"
#include "vorma-sync-core/device_id.h"

namespace vorma::app::sync {

std::optional<std::string> check_origins(const std::vector<vorma::sync::RowChange>& rows,
                                         std::string_view kind,
                                         const std::map<std::string, std::string>& origins) {
  std::set<std::string_view> carried;
  for (const auto& row : rows)
    if (row.tbl == kind) carried.insert(row.pk);
  for (const auto& [id, origin] : origins) {
    if (kind == "meeting" && !vorma::is_uuid_v4(id)) return "sync: refused a bad id";
    if (!carried.contains(id))
      return fmt::format("sync: refused an origin for a {} it doesn't carry", kind);
    if (!vorma::sync::parse_device_id(origin)) return "sync: refused a bad origin";
  }
  return std::nullopt;
}

} // namespace vorma::app::sync
