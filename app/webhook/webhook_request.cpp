#include "app/webhook/webhook_request.h"

namespace vorma::app::webhook {

OrderedJson outcome_to_json(const WebhookOutcome&) { return OrderedJson::object(); }
OrderedJson headers_to_json(const std::vector<WebhookHeader>&) { return OrderedJson::array(); }
Result<std::vector<WebhookHeader>> headers_from_json(const Json&) { return fail("not built yet"); }

} // namespace vorma::app::webhook
