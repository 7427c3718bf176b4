// The labelled-hash framing under any label text: SHA-256 of the label, one
// 0x00 byte and the parts in order. The device id uses it with its own label.
#pragma once

#include <initializer_list>
#include <string_view>

#include "vorma-sync-core/bytes.h"

namespace vorma::sync::internal {

Digest32 framed_sha256(std::string_view label, std::initializer_list<ByteView> parts);

} // namespace vorma::sync::internal
