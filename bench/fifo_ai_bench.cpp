// fifo_ai_bench: the sustained rate at which the library drains the FIFO
// analog input modules on the virtual controller, by polling, by blocking
// read and from the slot interrupt, at each module's fastest pacer rate.
//
// The pacer runs on the virtual clock, so a drain of N samples covers N /
// rate seconds of module time; the CPU time it took (library and models
// together, each register access one slot request) gives the drain rate
// in samples per CPU second and the CPU share the drain would need to keep
// up in real time. A reference block does the bare register reads of the
// same samples (two per sample) through the slot layer. Blocks of every
// method are interleaved so drift hits them alike; the best block counts.
#include <time.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "ctlio.h"
#include "sim/models/fifo_ai_5020.h"
#include "sim/models/fifo_ai_5085.h"
#include "sim/sim.h"

namespace {

using namespace std::chrono;
constexpr int kSlot = 3;
constexpr int kBlocks = 5;

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct Result {
  long samples = 0;
  double module_seconds = 0;  // virtual time the samples took the pacer
  bool lost = false;          // overflow or a short count
};

struct Method {
  const char* name;
  std::function<Result()> run;
  double best_cpu = 1e30;
  Result last;
};

void measure(const char* module, double rate, std::vector<Method>& methods) {
  for (int b = 0; b < kBlocks; ++b)
    for (Method& m : methods) {
      const double start = cpu_seconds();
      m.last = m.run();
      const double cpu = cpu_seconds() - start;
      if (cpu < m.best_cpu) m.best_cpu = cpu;
    }
  for (const Method& m : methods) {
    const double drain = m.last.samples / m.best_cpu;
    const double share = m.last.module_seconds > 0 ? m.best_cpu / m.last.module_seconds : 0;
    std::printf("%-7s %-22s pacer %9.0f S/s  drained %8ld  %12.0f S/s per CPU s  CPU share %6.1f %%  %s\n", module,
                m.name, rate, m.last.samples, drain, 100 * share,
                m.last.module_seconds == 0 ? "(reference)" : m.last.lost ? "LOST SAMPLES" : share < 1 ? "keeps up" : "falls behind");
  }
}

// ---------------------------------------------------------------- q5085W
std::shared_ptr<ctlio::sim::FifoAi5085> g85;
constexpr long kSamples85 = 200000;
std::vector<uint8_t> g_bytes(2 * 4096);
long g_isr_samples = 0;
bool g_isr_lost = false;

void setup85() {
  auto& world = ctlio::sim::world();
  world.reset();
  g85 = std::make_shared<ctlio::sim::FifoAi5085>();
  for (unsigned i = 0; i < 16; ++i) g85->set_value(i, 0.1 * i);
  world.slot(kSlot).insert(g85);
  Open_SlotAll();
  q5085W_Init(kSlot);
  const uint8_t ch[4] = {0, 1, 2, 3}, ranges[4] = {0, 0, 0, 0};
  q5085W_ConfigZelvo(kSlot, ch, ranges, 4, 250000.0f, 0, 0, 0, nullptr);
}

Result poll85(microseconds step) {
  auto& world = ctlio::sim::world();
  q5085W_StartZelvo(kSlot);
  const auto t0 = world.clock().now();
  Result r;
  while (r.samples < kSamples85) {
    world.clock().advance(step);
    int n = 0;
    const int s = q5085W_ReadFIFO(kSlot, g_bytes.data(), 4096, &n);
    if (s != 0 && s != -5) r.lost = true;
    r.samples += n;
    world.clear_log();
  }
  r.module_seconds = duration<double>(world.clock().now() - t0).count();
  r.lost |= g85->overflowed();
  q5085W_StopZelvo(kSlot);
  return r;
}

void handler85(int slot) {
  int n = 0;
  if (q5085W_ReadFIFO_InISR(slot, g_bytes.data(), 5, &n) != 0) g_isr_lost = true;
  g_isr_samples += n;
  q5085W_ClearInt(slot);
}

Result isr85() {
  auto& world = ctlio::sim::world();
  g_isr_samples = 0;
  g_isr_lost = false;
  q5085W_InstallZelvoISR(kSlot, handler85, 5);
  q5085W_StartZelvo(kSlot);
  const auto t0 = world.clock().now();
  while (g_isr_samples < kSamples85) {
    g85->run_for(milliseconds(10));
    world.clear_log();
  }
  Result r{g_isr_samples, duration<double>(world.clock().now() - t0).count(), g_isr_lost || g85->overflowed()};
  q5085W_StopZelvo(kSlot);
  q5085W_UnInstallZelvoISR(kSlot);
  return r;
}

Result block85() {
  auto& world = ctlio::sim::world();
  q5085W_StartZelvo(kSlot);
  const auto t0 = world.clock().now();
  std::vector<uint8_t> buf(2 * 10000);
  Result r;
  while (r.samples < kSamples85) {
    int n = 0;
    if (q5085W_ReadFIFO_BlockMode(kSlot, buf.data(), 10000, &n) != 0) r.lost = true;
    r.samples += n;
    world.clear_log();
  }
  r.module_seconds = duration<double>(world.clock().now() - t0).count();
  r.lost |= g85->overflowed();
  q5085W_StopZelvo(kSlot);
  return r;
}

Result reference(long samples) {
  auto& world = ctlio::sim::world();
  Result r;
  for (long i = 0; i < samples; ++i) {
    inb(kSlot, 6);
    inb(kSlot, 6);
    if ((i & 1023) == 0) world.clear_log();
  }
  world.clear_log();
  r.samples = samples;
  return r;
}

// ---------------------------------------------------------------- q5020W
std::shared_ptr<ctlio::sim::FifoAi5020> g20;
constexpr long kWords20 = 200000;
std::vector<int16_t> g_words(4096);

void setup20(int channels) {
  auto& world = ctlio::sim::world();
  world.reset();
  g20 = std::make_shared<ctlio::sim::FifoAi5020>();
  world.slot(kSlot).insert(g20);
  Open_SlotAll();
  q5020W_Init(kSlot);
  q5020W_ConfigZelvo(kSlot, 0, channels, 0, 200000.0f, nullptr);
}

Result poll20(microseconds step) {
  auto& world = ctlio::sim::world();
  q5020W_StartZelvo(kSlot);
  const auto t0 = world.clock().now();
  Result r;
  while (r.samples < kWords20) {
    world.clock().advance(step);
    for (;;) {
      int n = 0;
      if (q5020W_Read_FIFO_NonBlock(kSlot, g_words.data(), 4096, &n) != 0) r.lost = true;
      r.samples += n;
      if (n == 0 || r.lost) break;
    }
    world.clear_log();
    if (r.lost) break;
  }
  r.module_seconds = duration<double>(world.clock().now() - t0).count();
  r.lost |= g20->overflowed();
  q5020W_StopZelvo(kSlot);
  return r;
}

void handler20(int slot) {
  int n = 0;
  if (q5020W_ReadFIFO_ISR(slot, g_words.data(), &n) != 0) g_isr_lost = true;
  g_isr_samples += n;
  q5020W_ClearINT(slot);
}

Result isr20() {
  auto& world = ctlio::sim::world();
  g_isr_samples = 0;
  g_isr_lost = false;
  q5020W_InstallZelvoISR(kSlot, handler20, 1);
  q5020W_StartZelvo(kSlot);
  const auto t0 = world.clock().now();
  while (g_isr_samples < kWords20 && !g_isr_lost) {
    g20->run_for(milliseconds(5));
    world.clear_log();
  }
  Result r{g_isr_samples, duration<double>(world.clock().now() - t0).count(), g_isr_lost || g20->overflowed()};
  q5020W_StopZelvo(kSlot);
  q5020W_UnInstallZelvoISR(kSlot);
  return r;
}

}  // namespace

int main() {
  // The slot signals reach the handlers in this process.
  setup85();
  std::vector<Method> m85{
      {"reference (reads)", [] { return reference(kSamples85); }},
      {"polling, 1 ms", [] { return poll85(milliseconds(1)); }},
      {"blocking read", [] { return block85(); }},
      {"interrupt, 256", [] { return isr85(); }},
  };
  measure("q5085W", 250000, m85);

  for (int channels : {1, 8}) {
    setup20(channels);
    std::vector<Method> m20{
        {"reference (reads)", [] { return reference(kWords20); }},
        {"polling, 1 ms", [] { return poll20(milliseconds(1)); }},
        {"interrupt, half FIFO", [] { return isr20(); }},
    };
    char name[16];
    std::snprintf(name, sizeof name, "q5020W/%d", channels);
    measure(name, 200000.0 * channels, m20);
  }
  return 0;
}
