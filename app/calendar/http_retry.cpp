#include "app/calendar/http_retry.h"

namespace vorma::app::calendar {

Result<http::Response> send_with_retry(const http::HttpClient& client, const http::Request& request,
                                       Sleeper&) {
  return client.send(request);
}

} // namespace vorma::app::calendar
