// SHA-256 from Windows' BCrypt (bcrypt.dll): the algorithm provider is
// opened once for the run, a hash object made per hash, the system
// keeping its memory.
#include <windows.h>
#include <bcrypt.h>

#include "crccore/sha256.h"

namespace talven {

static BCRYPT_ALG_HANDLE algorithm() {
  static BCRYPT_ALG_HANDLE alg = [] {
    BCRYPT_ALG_HANDLE a = nullptr;
    if (BCryptOpenAlgorithmProvider(&a, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) a = nullptr;
    return a;
  }();
  return alg;
}

static BCRYPT_HASH_HANDLE make_hash() {
  BCRYPT_HASH_HANDLE h = nullptr;
  if (!algorithm() || BCryptCreateHash(algorithm(), &h, nullptr, 0, nullptr, 0, 0) != 0)
    return nullptr;
  return h;
}

Sha256::Sha256() : ctx_(make_hash()) {}

Sha256::~Sha256() {
  if (ctx_) BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(ctx_));
}

void Sha256::restart() {
  if (ctx_) BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(ctx_));
  ctx_ = make_hash();
}

void Sha256::update(const void* p, size_t n) {
  // BCryptHashData takes at most 4 GiB - 1 at a time.
  const unsigned char* b = static_cast<const unsigned char*>(p);
  while (ctx_ && n) {
    const ULONG part = n > 0x40000000u ? 0x40000000u : static_cast<ULONG>(n);
    if (BCryptHashData(static_cast<BCRYPT_HASH_HANDLE>(ctx_), const_cast<PUCHAR>(b), part, 0) != 0) {
      BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(ctx_));
      ctx_ = nullptr;
    }
    b += part;
    n -= part;
  }
}

bool Sha256::finish(Sha256Digest* out) {
  *out = Sha256Digest();
  const bool done = ctx_ && BCryptFinishHash(static_cast<BCRYPT_HASH_HANDLE>(ctx_), out->bytes,
                                             sizeof out->bytes, 0) == 0;
  if (!done) *out = Sha256Digest();
  // A finished hash object takes no more bytes: a new one for the next.
  restart();
  return done;
}

bool Sha256Ready() { return algorithm() != nullptr; }

const char* Sha256LibraryName() { return "BCrypt"; }

}  // namespace talven
