// Raw DEFLATE of a large payload on several threads at once: the payload is
// cut into chunks, each compressed at level 1 with the 32 KiB before it as
// its dictionary and ended on a byte boundary (a sync flush), the last one
// finished; laid end to end they are one ordinary raw DEFLATE stream, which
// any inflater reads back as the whole payload.
//
//   auto stream = deflate_chunks(payload, {.chunk_bytes = 1 << 20, .threads = 8});
#pragma once

#include <cstddef>

#include "vorma-sync-core/bytes.h"
#include "vorma-sync-core/error.h"

namespace vorma::sync {

struct DeflateChunking {
  std::size_t chunk_bytes = 1 << 20; // at least 64 KiB is used
  unsigned threads = 1;              // at least one
};

// `out` followed by the raw DEFLATE stream of `payload` (an empty payload
// gives an empty final block), so a caller's prefix needs no second copy;
// Codec for a compressor failure or a payload over 4 GiB.
SyncResult<Bytes> deflate_chunks(ByteView payload, const DeflateChunking& chunking, Bytes out = {});

} // namespace vorma::sync
