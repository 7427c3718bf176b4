// A settable clock and a counting nonce source for mailbox tests, so signed
// requests carry known timestamps and nonces.
//
//   TestClock clock;
//   auto mailbox = make_http_mailbox(endpoint, clock.options()).value();
//   clock.now_ms = 1'700'000'600'000;
#pragma once

#include <atomic>
#include <cstdint>

#include "app/sync/mailbox/http_mailbox.h"

namespace vorma::app::sync::testing {

struct TestClock {
  std::atomic<std::int64_t> now_ms{1'700'000'000'000};
  std::atomic<std::uint8_t> nonces{0};

  // The n-th nonce: fifteen zero bytes, then n.
  static RequestNonce nonce_number(std::uint8_t n) {
    RequestNonce nonce{};
    nonce.back() = n;
    return nonce;
  }

  HttpMailboxOptions options(std::uint64_t open_limit = kMessageLimit) {
    return {.now_ms = [this] { return now_ms.load(); },
            .nonce = [this] { return nonce_number(++nonces); },
            .open_limit = open_limit};
  }
};

} // namespace vorma::app::sync::testing
