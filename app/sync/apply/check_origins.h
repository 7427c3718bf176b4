// The origins of a change set name exactly the meetings (or dictations) it
// carries in its rows, each with a well-formed device id.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorma-sync-core/exchange/changeset.h"

namespace vorma::app::sync {

// `kind` is "meeting" or "dictation". None, or "sync: refused an origin for a
// {kind} it doesn't carry", "sync: refused a bad origin", and for a meeting
// id that is not a lowercase UUID v4 (it names folders here) "sync: refused a
// bad id".
std::optional<std::string> check_origins(const std::vector<vorma::sync::RowChange>& rows,
                                         std::string_view kind,
                                         const std::map<std::string, std::string>& origins);

} // namespace vorma::app::sync
