// Whether a meeting arrived from another device (a `meeting_copied` row).
//
//   auto copied = is_meeting_copied(pool, meeting_id);
#pragma once

#include <string_view>

#include "vorma-core/error.h"

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::meetings {

// On the writer. Failure: "Failed to read copy record for {id}: {error}".
Result<bool> is_meeting_copied(database::DbPool& pool, std::string_view meeting_id);

} // namespace vorma::app::meetings
