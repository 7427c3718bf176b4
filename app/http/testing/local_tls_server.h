// The tests' HTTP server over TLS: `LocalHttpServer`'s scripted answers and
// recorded requests, behind a self-signed certificate for "localhost" (and
// 127.0.0.1) made when the server starts. Clients trust it through the CA
// bundle the server writes, or not at all.
//
//   vorma::app::http::testing::LocalTlsServer server;
//   server.respond(201, "");
//   options.ca_file = server.write_ca_bundle(temp_dir / "ca.pem");
//   post(server.url("/hook"));  // https://localhost:PORT/hook
#pragma once

#include <pthread.h>
#include <signal.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include <fmt/core.h>

#include "app/http/testing/local_http_server.h"

namespace vorma::app::http::testing {

namespace tls_detail {

struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateDeleter {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
struct ContextDeleter {
  void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
struct SslDeleter {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};

inline void add_extension(X509* certificate, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (extension == nullptr) throw std::runtime_error("certificate extension");
  X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
}

// The server's key and self-signed certificate, and the TLS context that
// serves them. A base of the server, so it outlives the connection threads.
class TlsIdentity {
protected:
  TlsIdentity() {
    key_.reset(EVP_EC_gen("P-256"));
    if (!key_) throw std::runtime_error("key");
    certificate_.reset(X509_new());
    X509* certificate = certificate_.get();
    X509_set_version(certificate, 2);
    unsigned char serial[8];
    RAND_bytes(serial, sizeof serial);
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate));
    BN_free(number);
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 24L * 3600);
    X509_set_pubkey(certificate, key_.get());
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
    X509_set_issuer_name(certificate, name);
    add_extension(certificate, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(certificate, NID_key_usage, "critical,digitalSignature,keyCertSign");
    add_extension(certificate, NID_ext_key_usage, "serverAuth");
    add_extension(certificate, NID_subject_key_identifier, "hash");
    add_extension(certificate, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
    if (X509_sign(certificate, key_.get(), EVP_sha256()) == 0)
      throw std::runtime_error("certificate signature");

    context_.reset(SSL_CTX_new(TLS_server_method()));
    if (!context_ || SSL_CTX_use_certificate(context_.get(), certificate) != 1 ||
        SSL_CTX_use_PrivateKey(context_.get(), key_.get()) != 1)
      throw std::runtime_error("TLS context");
  }

  std::string certificate_pem() const {
    std::unique_ptr<BIO, decltype(&BIO_free)> memory(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_X509(memory.get(), certificate_.get());
    char* data = nullptr;
    const long size = BIO_get_mem_data(memory.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
  }

  SSL_CTX* context() const { return context_.get(); }

private:
  std::unique_ptr<EVP_PKEY, KeyDeleter> key_;
  std::unique_ptr<X509, CertificateDeleter> certificate_;
  std::unique_ptr<SSL_CTX, ContextDeleter> context_;
};

class TlsStream final : public ByteStream {
public:
  explicit TlsStream(std::unique_ptr<SSL, SslDeleter> ssl) : ssl_(std::move(ssl)) {}
  ~TlsStream() override { SSL_shutdown(ssl_.get()); }

  ssize_t receive(char* buffer, std::size_t size) override {
    return SSL_read(ssl_.get(), buffer, static_cast<int>(std::min<std::size_t>(size, INT_MAX)));
  }
  bool send_all(std::string_view bytes) override {
    while (!bytes.empty()) {
      const int sent = SSL_write(ssl_.get(), bytes.data(),
                                 static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX)));
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

private:
  std::unique_ptr<SSL, SslDeleter> ssl_;
};

} // namespace tls_detail

class LocalTlsServer : private tls_detail::TlsIdentity, public LocalHttpServer {
public:
  LocalTlsServer() : LocalHttpServer([this](int connection) { return open(connection); }) {}

  // https://localhost:PORT, the name the certificate is for.
  std::string base() const override { return fmt::format("https://localhost:{}", port()); }

  // The certificate in PEM form: the one authority a client must trust.
  std::string certificate_pem() const { return TlsIdentity::certificate_pem(); }

  // Writes the certificate as a CA bundle file and answers its path.
  std::string write_ca_bundle(const std::filesystem::path& file) const {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << certificate_pem();
    out.close();
    if (!out) throw std::runtime_error("cannot write " + file.string());
    return file.string();
  }

private:
  std::unique_ptr<ByteStream> open(int connection) {
    // A client that refuses the certificate hangs up mid-handshake; writing
    // to it must fail, not raise SIGPIPE in the test process.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);

    std::unique_ptr<SSL, tls_detail::SslDeleter> ssl(SSL_new(context()));
    if (!ssl || SSL_set_fd(ssl.get(), connection) != 1 || SSL_accept(ssl.get()) != 1)
      return nullptr;
    return std::make_unique<tls_detail::TlsStream>(std::move(ssl));
  }
};

} // namespace vorma::app::http::testing
