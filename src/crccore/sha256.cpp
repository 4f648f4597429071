// What the SHA-256 unit does alike with every library: digests compared,
// written and read as hex.
#include "crccore/sha256.h"

#include <cstring>

#include "crccore/crc32.h"

namespace talven {

bool Sha256Digest::operator==(const Sha256Digest& o) const {
  return std::memcmp(bytes, o.bytes, sizeof bytes) == 0;
}

Sha256Digest Sha256Of(const void* p, size_t n) {
  Sha256Digest d;
  Sha256 h;
  h.update(p, n);
  h.finish(&d);
  return d;
}

void Sha256Hex(const Sha256Digest& d, char out[65]) {
  static const char kDigits[] = "0123456789abcdef";
  for (int i = 0; i < 32; i++) {
    out[2 * i] = kDigits[d.bytes[i] >> 4];
    out[2 * i + 1] = kDigits[d.bytes[i] & 0xF];
  }
  out[64] = '\0';
}

std::string Sha256Hex(const Sha256Digest& d) {
  char b[65];
  Sha256Hex(d, b);
  return b;
}

bool Sha256FromHex(const char* text, Sha256Digest* out) {
  Sha256Digest d;
  for (int i = 0; i < 32; i++) {
    // A NUL is no digit: a shorter text stops here.
    const int hi = HexDigit(text[2 * i]);
    if (hi < 0) return false;
    const int lo = HexDigit(text[2 * i + 1]);
    if (lo < 0) return false;
    d.bytes[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  *out = d;
  return true;
}

}  // namespace talven
