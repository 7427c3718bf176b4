// Checking a minisign signature over bytes held in memory: the public key and
// the signature arrive as the Base64 text of their files (a `.pub` file as
// `minisign -G` writes it, a `.minisig` file as `minisign -S` writes it), as
// the release manifest and the build carry them. Both the plain Ed25519 form
// ("Ed") and the prehashed one over BLAKE2b-512 ("ED") are accepted; the key
// id must match and the trusted comment must carry a valid global signature.
//
//   if (auto checked = verify_minisign(build_key, entry.signature, installer); !checked)
//     return fail("{}", checked.error().message);  // "The signature verification failed"
#pragma once

#include <string>
#include <string_view>

#include "vorma-core/error.h"

namespace vorma::app::updater {

// The signature's trusted comment, only when `signature_file_base64` is a
// signature by the key of `public_key_file_base64` over exactly `bytes`
// (the comment is then as trustworthy as the bytes). Errors: "The public key could
// not be decoded: " + cause; "The signature could not be decoded: " + cause;
// "Unexpected signature algorithm"; "The signature was created with a different
// key than the one provided"; "The signature verification failed" (the bytes or
// the trusted comment do not match their signatures).
Result<std::string> verify_minisign(std::string_view public_key_file_base64,
                                    std::string_view signature_file_base64,
                                    std::string_view bytes);

} // namespace vorma::app::updater
