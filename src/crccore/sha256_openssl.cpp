// SHA-256 from OpenSSL 3's libcrypto, through EVP: the algorithm is
// fetched once for the run, a context made per hash.
#include <openssl/evp.h>
#include <openssl/opensslv.h>

#include "crccore/sha256.h"

namespace talven {

// Fetched on first use (a thread-safe static), kept for the run.
static EVP_MD* algorithm() {
  static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return md;
}

static EVP_MD_CTX* ctx_of(void* p) { return static_cast<EVP_MD_CTX*>(p); }

Sha256::Sha256() {
  if (!algorithm()) return;
  EVP_MD_CTX* c = EVP_MD_CTX_new();
  if (c && EVP_DigestInit_ex2(c, algorithm(), nullptr) != 1) {
    EVP_MD_CTX_free(c);
    c = nullptr;
  }
  ctx_ = c;
}

Sha256::~Sha256() { EVP_MD_CTX_free(ctx_of(ctx_)); }

void Sha256::restart() {
  if (ctx_ && EVP_DigestInit_ex2(ctx_of(ctx_), algorithm(), nullptr) != 1) {
    EVP_MD_CTX_free(ctx_of(ctx_));
    ctx_ = nullptr;
  }
}

void Sha256::update(const void* p, size_t n) {
  if (ctx_ && n) EVP_DigestUpdate(ctx_of(ctx_), p, n);
}

bool Sha256::finish(Sha256Digest* out) {
  *out = Sha256Digest();
  unsigned int len = 0;
  const bool done = ctx_ && EVP_DigestFinal_ex(ctx_of(ctx_), out->bytes, &len) == 1 &&
                    len == sizeof out->bytes;
  if (!done) *out = Sha256Digest();
  restart();
  return done;
}

bool Sha256Ready() { return algorithm() != nullptr; }

const char* Sha256LibraryName() { return OpenSSL_version(OPENSSL_VERSION); }

}  // namespace talven
