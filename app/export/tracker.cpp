#include "app/export/tracker.h"

namespace vorma::app::exports {

void RecentExports::record(std::string_view) {}
bool RecentExports::is_recent(std::string_view) { return false; }

} // namespace vorma::app::exports
