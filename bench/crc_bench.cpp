// Throughput of the two CRC-32 kernels and of IncCRC as built, over the
// engine's 64512-byte chunks.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "crc/crc32shr.h"

namespace {

std::vector<unsigned char>& chunk() {
  static std::vector<unsigned char> buf = [] {
    std::vector<unsigned char> b(K63);
    std::mt19937 gen(1);
    for (auto& c : b) c = static_cast<unsigned char>(gen());
    InitMagic();
    return b;
  }();
  return buf;
}

template <void (*Kernel)(const void*, uint16_t, uint32_t*)>
void BM_Kernel(benchmark::State& state) {
  auto& b = chunk();
  uint32_t crc;
  InitCRC(&crc);
  for (auto _ : state) {
    Kernel(b.data(), K63, &crc);
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * K63);
}

BENCHMARK(BM_Kernel<IncCRCTable>)->Name("table_loop");
BENCHMARK(BM_Kernel<IncCRCFast>)->Name("fast_kernel");
BENCHMARK(BM_Kernel<IncCRC>)->Name("IncCRC_as_built");

}  // namespace
