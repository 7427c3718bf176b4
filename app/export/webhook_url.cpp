#include "app/export/webhook_url.h"

namespace vorma::app::exports {

std::string expand_webhook_url(std::string_view url, const DocumentSource&) {
  return std::string(url);
}

} // namespace vorma::app::exports
