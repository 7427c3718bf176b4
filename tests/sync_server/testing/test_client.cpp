#include "tests/sync_server/testing/test_client.h"

#include <sodium.h>

#include <chrono>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "vorma-core/base64.h"
#include "vorma-sync-core/hex.h"
#include "vorma-sync-core/pairing/error_body.h"
#include "vorma-sync-core/signature.h"

namespace vorma::sync_server::testing {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

tcp::endpoint loopback(int port) {
  return {asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)};
}

std::string sha256_hex(std::string_view bytes) {
  sync::Digest32 digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                     bytes.size());
  return sync::to_hex(digest);
}

} // namespace

std::optional<std::string> HttpReply::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (key == name) return value;
  return std::nullopt;
}

std::string HttpReply::error_code() const {
  auto body_read = sync::decode_error_body(body);
  return body_read ? body_read->error : "";
}

HttpReply send_http(int port, const std::string& method, const std::string& target,
                    const std::string& body, const HeaderList& headers) {
  asio::io_context io;
  beast::tcp_stream stream(io);
  stream.connect(loopback(port));
  http::request<http::string_body> request(http::string_to_verb(method), target, 11);
  request.set(http::field::host, "127.0.0.1");
  for (const auto& [name, value] : headers)
    request.set(name, value);
  request.body() = body;
  request.prepare_payload();
  http::write(stream, request);
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(256u << 20);
  http::read(stream, buffer, parser);
  HttpReply reply;
  reply.status = static_cast<int>(parser.get().result_int());
  reply.body = parser.get().body();
  for (const auto& field : parser.get())
    reply.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  beast::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
  return reply;
}

Stamp fresh_stamp(std::int64_t clock_offset_ms) {
  sync::Bytes nonce(16);
  randombytes_buf(nonce.data(), nonce.size());
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  return {now + clock_offset_ms, sync::to_hex(nonce)};
}

HeaderList signed_headers(const sync::DeviceKeys& keys, const std::string& method,
                          const std::string& target, const std::string& body, const Stamp& stamp) {
  const std::string timestamp = std::to_string(stamp.timestamp_ms);
  const std::string canonical =
      method + "\n" + target + "\n" + timestamp + "\n" + stamp.nonce + "\n" + sha256_hex(body);
  const sync::Signature64 signature = sync::sign_labelled(
      keys.signing, sync::HashLabel::Request,
      {reinterpret_cast<const std::uint8_t*>(canonical.data()), canonical.size()});
  return {{"X-Vorma-Device", sync::to_string(keys.id())},
          {"X-Vorma-Timestamp", timestamp},
          {"X-Vorma-Nonce", stamp.nonce},
          {"X-Vorma-Signature", base64_encode(signature)}};
}

std::string SignedClient::target(const std::string& path) const {
  return "/v1/groups/" + sync::to_hex(group_) + path;
}

HttpReply SignedClient::call(const std::string& method, const std::string& path,
                             const std::string& body) {
  return call_stamped(method, path, body, fresh_stamp());
}

HttpReply SignedClient::call_stamped(const std::string& method, const std::string& path,
                                     const std::string& body, const Stamp& stamp) {
  const std::string full = target(path);
  return send_http(port_, method, full, body, signed_headers(keys_, method, full, body, stamp));
}

struct RelayClient::Link {
  asio::io_context io;
  websocket::stream<beast::tcp_stream> ws{io};
  beast::flat_buffer buffer;
};

RelayClient::RelayClient(int port, const std::string& label, const std::string& user_agent)
    : link_(std::make_unique<Link>()) {
  beast::get_lowest_layer(link_->ws).connect(loopback(port));
  link_->ws.set_option(
      websocket::stream_base::decorator([user_agent](websocket::request_type& request) {
        request.set(http::field::user_agent, user_agent);
      }));
  websocket::response_type response;
  beast::error_code ec;
  link_->ws.handshake(response, "127.0.0.1", "/v1/pair/" + label + "/ws", ec);
  upgrade_status_ = static_cast<int>(response.result_int());
}

RelayClient::~RelayClient() = default;

void RelayClient::send_binary(const std::string& bytes) {
  link_->ws.binary(true);
  link_->ws.write(asio::buffer(bytes));
}

void RelayClient::close() { link_->ws.close(websocket::close_code::normal); }

RelayEvent RelayClient::next() {
  beast::error_code ec;
  link_->buffer.consume(link_->buffer.size());
  link_->ws.read(link_->buffer, ec);
  if (ec) {
    const websocket::close_reason& reason = link_->ws.reason();
    return {RelayEvent::Kind::Closed, std::string(reason.reason.c_str()),
            reason.code != websocket::close_code::none};
  }
  return {link_->ws.got_text() ? RelayEvent::Kind::Text : RelayEvent::Kind::Binary,
          beast::buffers_to_string(link_->buffer.data())};
}

} // namespace vorma::sync_server::testing
