// Fills the {title}, {date} and {id} tokens of a web hook's address with the
// meeting's percent-encoded values.
#pragma once

#include <string>
#include <string_view>

#include "app/export/template.h"

namespace vorma::app::exports {

std::string expand_webhook_url(std::string_view url, const DocumentSource& source);

} // namespace vorma::app::exports
