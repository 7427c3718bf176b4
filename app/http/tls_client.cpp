/*
 * Sets up the client side of TLS in two steps: the context is made to verify its peer against the
 * default certificate paths, then a stream gets its server name and host check. Both must come
 * before the handshake, which uses them.
 */
#include "app/http/tls_client.h"

#include <openssl/ssl.h>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/ssl/verify_mode.hpp>

namespace vorma::app::http {

namespace {

bool is_ip_address(const std::string& host) {
  boost::system::error_code ec;
  (void)boost::asio::ip::make_address(host, ec);
  return !ec;
}

} // namespace

std::expected<void, std::string> configure_tls_client(boost::asio::ssl::context& context) {
  boost::system::error_code ec;
  context.set_default_verify_paths(ec);
  if (ec) return std::unexpected(ec.message());
  context.set_verify_mode(boost::asio::ssl::verify_peer, ec);
  if (ec) return std::unexpected(ec.message());
  return {};
}

std::expected<void, std::string>
expect_tls_server(boost::beast::ssl_stream<boost::beast::tcp_stream>& stream,
                  const std::string& host) {
  if (!is_ip_address(host) && SSL_set_tlsext_host_name(stream.native_handle(), host.c_str()) != 1)
    return std::unexpected(std::string("cannot name the server"));
  boost::system::error_code ec;
  stream.set_verify_callback(boost::asio::ssl::host_name_verification(host), ec);
  if (ec) return std::unexpected(ec.message());
  return {};
}

} // namespace vorma::app::http
