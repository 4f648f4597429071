// Throughput of every CRC-32 kernel this machine runs, beside libdeflate's
// when the build has it and beside the table loop: over the engine's
// 64512-byte chunks, and over the short pieces small files give.  The
// kernel the program chose here is named in the header
// (crc32_kernel_chosen) and measured as IncCRC_chosen:<name>.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "crccore/crc32_kernels.h"
#include "crc/crc32shr.h"

using namespace talven;

namespace {

const size_t kSizes[] = {256, 4096, K63};

const std::vector<unsigned char>& data() {
  static const std::vector<unsigned char> buf = [] {
    std::vector<unsigned char> b(K63);
    std::mt19937 gen(1);
    for (auto& c : b) c = static_cast<unsigned char>(gen());
    return b;
  }();
  return buf;
}

// The engine's entry points, as the program calls them.
void BM_Engine(benchmark::State& state, void (*kernel)(const void*, size_t, uint32_t*)) {
  const auto& b = data();
  const auto n = static_cast<size_t>(state.range(0));
  uint32_t crc;
  InitCRC(&crc);
  for (auto _ : state) {
    kernel(b.data(), n, &crc);
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
}

void BM_Own(benchmark::State& state, Crc32Kernel fold) {
  const auto& b = data();
  const auto n = static_cast<size_t>(state.range(0));
  uint32_t crc = 0xFFFFFFFFu;
  for (auto _ : state) {
    crc = fold(crc, b.data(), n);
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

void add(benchmark::internal::Benchmark* b) {
  for (size_t n : kSizes) b->Arg(static_cast<int64_t>(n));
}

// Registered at run time: which own kernels exist depends on the processor.
const bool registered = [] {
  add(benchmark::RegisterBenchmark("table_loop", BM_Engine, IncCRCTable));
#ifdef TALVEN_HAVE_LIBDEFLATE
  add(benchmark::RegisterBenchmark("libdeflate", BM_Engine, IncCRCLibdeflate));
#endif
  for (const Crc32KernelEntry& k : crc32_available_kernels())
    add(benchmark::RegisterBenchmark(k.name, BM_Own, k.fold));
  // The kernel the program runs here, chosen by the processor's features:
  // in the header and in the name of its own line.
  benchmark::AddCustomContext("crc32_kernel_chosen", CRCKernelName());
  add(benchmark::RegisterBenchmark((std::string("IncCRC_chosen:") + CRCKernelName()).c_str(),
                                   BM_Engine, IncCRC));
  return true;
}();

}  // namespace
