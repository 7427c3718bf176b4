// Row identifiers: lowercase UUID version 4 text, made from the kernel's CSPRNG.
// Every id that becomes part of a file path is checked with `is_uuid_v4` first.
//
//   std::string id = vorma::new_uuid_v4();   // "3f2b8c1e-9a4d-4e6f-b1c2-7d8e9f0a1b2c"
//   if (!vorma::is_uuid_v4(id)) return fail("Refusing unsafe id {}", id);
#pragma once

#include <string>
#include <string_view>

namespace vorma {

// A fresh random UUID version 4 in its 36-character lowercase text form.
std::string new_uuid_v4();

// Whether `text` is exactly a lowercase UUID version 4: 8-4-4-4-12 lowercase hex
// digits, version nibble 4, variant nibble one of 8, 9, a, b. Uppercase is refused,
// so an accepted id names one file whatever the file system's case rules.
bool is_uuid_v4(std::string_view text);

} // namespace vorma
