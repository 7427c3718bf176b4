#include "app/export/webhook_payload.h"

namespace vorma::app::exports {

std::string build_webhook_payload(const DocumentSource&, const settings::JsonPayloadSections&,
                                  settings::JsonDateFormat) {
  return "{}";
}

} // namespace vorma::app::exports
