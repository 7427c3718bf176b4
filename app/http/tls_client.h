// The TLS client side of a Boost.Beast connection: a context that trusts the
// system's certificates and checks the server's, and a stream that names the
// server it wants and accepts only that server's certificate.
//
//   tls.emplace(ssl::context::tls_client);
//   if (auto set = configure_tls_client(*tls); !set) return fail("tls: " + set.error());
//   socket.emplace(io, *tls);
//   if (auto named = expect_tls_server(socket->next_layer(), host); !named) ...
#pragma once

#include <expected>
#include <string>

#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

namespace vorma::app::http {

// Trusts the system's certificates (OpenSSL reads SSL_CERT_FILE and
// SSL_CERT_DIR first) and refuses a server whose certificate fails. The
// error is OpenSSL's message.
std::expected<void, std::string> configure_tls_client(boost::asio::ssl::context& context);

// Names `host` to the server (unless it is an IP address, which the
// handshake may not name) and accepts only a certificate made out to it.
// The error is "cannot name the server" or OpenSSL's message.
std::expected<void, std::string>
expect_tls_server(boost::beast::ssl_stream<boost::beast::tcp_stream>& stream,
                  const std::string& host);

} // namespace vorma::app::http
