// The JSON document a web hook with a JSON payload receives: the meeting's
// identity, times and participants, and the sections the action chose.
//
//   std::string body = build_webhook_payload(source, payload.sections, payload.date_format);
#pragma once

#include <string>

#include "app/export/template.h"
#include "app/settings/settings_export.h"

namespace vorma::app::exports {

// Indented JSON, keys in byte order at every level; never fails ("{}" at worst).
std::string build_webhook_payload(const DocumentSource& source,
                                  const settings::JsonPayloadSections& sections,
                                  settings::JsonDateFormat date_format);

} // namespace vorma::app::exports
