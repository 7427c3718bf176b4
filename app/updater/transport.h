// How the updater talks to the release server: one GET and its whole answer.
// The real form is the program's HTTP client with the updater's own User-Agent
// and time-outs; tests hand in a scripted one or point the real one at a local
// TLS server they trust.
//
//   auto transport = http_update_transport();
//   auto answer = transport->get(url, "application/json");
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "app/http/http_client.h"
#include "vorma-core/error.h"

namespace vorma::app::updater {

class UpdateTransport {
public:
  virtual ~UpdateTransport() = default;
  // Any status is an answer; an error is an exchange that did not complete.
  virtual Result<http::Response> get(const std::string& url, std::string_view accept) const = 0;
};

// The client settings of every updater request: no limit on the whole
// exchange (installers are large) but on connecting and on a silent server,
// so that a request that never completes cannot hold up later checks.
http::ClientOptions update_client_options();

// The HTTP client with `options`, sending "Accept" and the User-Agent
// "vorma-updater/" + this build's version.
std::shared_ptr<const UpdateTransport>
http_update_transport(http::ClientOptions options = update_client_options());

} // namespace vorma::app::updater
