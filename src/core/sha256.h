// sha256.h: the SHA-256 digest of a byte string as lowercase hex text, the
// form in which file contents are fingerprinted in the store.
#pragma once

#include <string>
#include <string_view>

namespace holvek {

// 64 lowercase hexadecimal characters, two per digest byte in order.
std::string sha256_hex(std::string_view data);

}  // namespace holvek
