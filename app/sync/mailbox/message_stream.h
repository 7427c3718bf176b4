// A mailbox answer read as a stream: the transfer runs on its own thread and
// feeds a small bounded buffer that the reader drains, so a large sealed
// message never sits whole in memory. The reader ends after `limit` bytes;
// a longer answer arrives cut short. Dropping the reader abandons the
// transfer and waits for its thread.
//
//   auto opened = open_answer_stream(client, request, kMessageLimit);
//   if (!opened) return refused(opened.error());
//   ReadResult got = (*opened)->read(buffer);   // 0 at the end
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>

#include "app/http/http_client.h"
#include "app/sync/mailbox/response_body.h"
#include "vorma-sync-core/byte_reader.h"

namespace vorma::app::sync {

// Returns once the answer's head is in: a reader over a 2xx body, or the
// refusal an error answer (read whole, within 1 MiB) or a failed transfer gives.
// `waiting_for_room` (tests) is called, on the transfer's thread and with the
// reader locked out, each time the transfer stops to wait for buffer room.
std::expected<std::unique_ptr<vorma::sync::ByteReader>, Refusal>
open_answer_stream(const http::HttpClient& client, http::Request request, std::uint64_t limit,
                   std::function<void()> waiting_for_room = {});

} // namespace vorma::app::sync
