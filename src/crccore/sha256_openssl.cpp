// SHA-256 from OpenSSL 3's libcrypto, through EVP: the library is loaded
// and the algorithm fetched once, on the first hash, a context made per
// hash.  Loaded rather than linked: the loader's work on libcrypto (its
// mapping and relocations, 2.5 ms on the benchmark machine) would
// otherwise come with every run, the usage text's too, where only a run
// with hashes needs it.
#include <dlfcn.h>
#include <openssl/evp.h>
#include <openssl/opensslv.h>

#include "crccore/sha256.h"

namespace talven {

namespace {

// The library's soname: OpenSSL 3 keeps its ABI within the major version.
const char kLibrary[] = "libcrypto.so.3";

// The functions used, by their own prototypes (openssl/evp.h).
struct Crypto {
  decltype(&::EVP_MD_fetch) md_fetch;
  decltype(&::EVP_MD_CTX_new) ctx_new;
  decltype(&::EVP_MD_CTX_free) ctx_free;
  decltype(&::EVP_DigestInit_ex2) init;
  decltype(&::EVP_DigestUpdate) update;
  decltype(&::EVP_DigestFinal_ex) final;
  decltype(&::OpenSSL_version) version;
  EVP_MD* md;
};

template <typename F>
bool bind(void* lib, const char* name, F* f) {
  *f = reinterpret_cast<F>(dlsym(lib, name));
  return *f != nullptr;
}

// Loaded on first use (a thread-safe static) and kept for the run; null
// when the library, a function or the algorithm is missing.
const Crypto* crypto() {
  static const Crypto* loaded = []() -> const Crypto* {
    void* lib = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!lib) return nullptr;
    static Crypto c;
    if (!bind(lib, "EVP_MD_fetch", &c.md_fetch) || !bind(lib, "EVP_MD_CTX_new", &c.ctx_new) ||
        !bind(lib, "EVP_MD_CTX_free", &c.ctx_free) || !bind(lib, "EVP_DigestInit_ex2", &c.init) ||
        !bind(lib, "EVP_DigestUpdate", &c.update) || !bind(lib, "EVP_DigestFinal_ex", &c.final) ||
        !bind(lib, "OpenSSL_version", &c.version))
      return nullptr;
    c.md = c.md_fetch(nullptr, "SHA256", nullptr);
    return c.md ? &c : nullptr;
  }();
  return loaded;
}

EVP_MD_CTX* ctx_of(void* p) { return static_cast<EVP_MD_CTX*>(p); }

}  // namespace

Sha256::Sha256() {
  const Crypto* c = crypto();
  if (!c) return;
  EVP_MD_CTX* x = c->ctx_new();
  if (x && c->init(x, c->md, nullptr) != 1) {
    c->ctx_free(x);
    x = nullptr;
  }
  ctx_ = x;
}

Sha256::~Sha256() {
  if (ctx_) crypto()->ctx_free(ctx_of(ctx_));
}

void Sha256::restart() {
  const Crypto* c = crypto();
  if (ctx_ && c->init(ctx_of(ctx_), c->md, nullptr) != 1) {
    c->ctx_free(ctx_of(ctx_));
    ctx_ = nullptr;
  }
}

void Sha256::update(const void* p, size_t n) {
  if (!ctx_ || !n) return;
  const Crypto* c = crypto();
  if (c->update(ctx_of(ctx_), p, n) != 1) {
    c->ctx_free(ctx_of(ctx_));
    ctx_ = nullptr;
  }
}

bool Sha256::finish(Sha256Digest* out) {
  *out = Sha256Digest();
  unsigned int len = 0;
  const bool done =
      ctx_ && crypto()->final(ctx_of(ctx_), out->bytes, &len) == 1 && len == sizeof out->bytes;
  if (!done) *out = Sha256Digest();
  restart();
  return done;
}

bool Sha256Ready() { return crypto() != nullptr; }

const char* Sha256LibraryName() {
  const Crypto* c = crypto();
  return c ? c->version(OPENSSL_VERSION) : "none";
}

}  // namespace talven
