// SHA-256 of bytes, from the system's library: OpenSSL 3's libcrypto
// (sha256_openssl.cpp) or Windows' BCrypt (sha256_bcrypt.cpp), one of
// them chosen in CMake.  Both use the processor's SHA extensions where it
// has them; no hash code of our own.
#ifndef TALVEN_CRCCORE_SHA256_H
#define TALVEN_CRCCORE_SHA256_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace talven {

struct Sha256Digest {
  uint8_t bytes[32] = {};
  bool operator==(const Sha256Digest& o) const;
  bool operator!=(const Sha256Digest& o) const { return !(*this == o); }
};

// One hash being computed, fed in pieces of any length.  A context is
// one thread's at a time.
class Sha256 {
 public:
  Sha256();  // begun: ready for the first bytes
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  // False when the library gave no context (no memory, no algorithm):
  // update does nothing and finish fails.
  bool ok() const { return ctx_ != nullptr; }
  // Drops the bytes given so far.
  void restart();
  void update(const void* p, size_t n);
  // The digest of the bytes given, into *out (zeros on failure); the
  // context is begun again.  False when the library failed.
  bool finish(Sha256Digest* out);

 private:
  void* ctx_ = nullptr;
};

// Whether the library has SHA-256 (asked once): a run that wants hashes
// stops before it reads when it has not.
bool Sha256Ready();
// The library's name, for the benchmark ("OpenSSL 3.0.19", "BCrypt").
const char* Sha256LibraryName();

// The SHA-256 of n bytes (zeros where the library has none).
Sha256Digest Sha256Of(const void* p, size_t n);

// A digest as the lists and JSON write it: 64 lower-case hex digits, into
// out (65 bytes with the NUL), and as a string.
void Sha256Hex(const Sha256Digest& d, char out[65]);
std::string Sha256Hex(const Sha256Digest& d);
// The digest of the first 64 characters of text, hex digits of either
// case; false (and *out unchanged) when one of them is not.
bool Sha256FromHex(const char* text, Sha256Digest* out);

}  // namespace talven

#endif
