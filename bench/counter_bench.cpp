// counter_bench: slot accesses and time per operation of the counter
// module drivers on the virtual controller: count read, frequency read,
// EEPROM word read and InitDriver with nothing to change. Each access is
// one slot request; the time is the library's and the models' together.
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "ctlio.h"
#include "sim/models/counter32.h"
#include "sim/models/timer_counter.h"
#include "sim/sim.h"

namespace {

using namespace std::chrono;
constexpr int kSlot = 3;

struct Op {
  const char* name;
  int repeats;
  std::function<void()> call;
};

// Counts each operation's accesses on one call, then times the operations
// in interleaved blocks so drift hits every one of them alike.
void measure(const char* module, std::span<const Op> ops) {
  auto& world = ctlio::sim::world();
  std::vector<size_t> accesses;
  for (const Op& op : ops) {
    world.clear_log();
    op.call();
    accesses.push_back(world.log().size());
  }
  std::vector<double> best(ops.size(), 1e30);
  for (int block = 0; block < 5; ++block) {
    for (size_t k = 0; k < ops.size(); ++k) {
      const auto start = steady_clock::now();
      for (int i = 0; i < ops[k].repeats; ++i) {
        ops[k].call();
        world.clear_log();
      }
      const double us = duration<double, std::micro>(steady_clock::now() - start).count() / ops[k].repeats;
      if (us < best[k]) best[k] = us;
    }
  }
  for (size_t k = 0; k < ops.size(); ++k)
    std::printf("%-6s %-26s %6zu accesses  %9.2f us\n", module, ops[k].name, accesses[k], best[k]);
}

}  // namespace

int main() {
  auto& world = ctlio::sim::world();
  uint32_t u = 0, o = 0;
  uint16_t w = 0;
  float f = 0;

  world.reset();
  world.slot(kSlot).insert(std::make_shared<ctlio::sim::Counter32Module>());
  Open_SlotAll();
  q5028W_InitDriver(kSlot);
  q5028W_SetChannelMode(kSlot, 1, 2);
  const Op ops5028[] = {
      {"ReadCntUp", 2000, [&] { q5028W_ReadCntUp(kSlot, 0, &u, &o); }},
      {"ReadFreq", 2000, [&] { q5028W_ReadFreq(kSlot, 1, &u); }},
      {"ReadFreq_Float", 2000, [&] { q5028W_ReadFreq_Float(kSlot, 1, &f); }},
      {"EepReadWord", 500, [&] { q5028W_EepReadWord(kSlot, 40, &w); }},
      {"InitDriver (unchanged)", 20, [&] { q5028W_InitDriver(kSlot); }},
  };
  measure("5028W", ops5028);

  world.reset();
  world.slot(kSlot).insert(std::make_shared<ctlio::sim::TimerCounterModule>());
  Open_SlotAll();
  q5033_InitDriver(kSlot);
  q5033_SetChannelMode(kSlot, 1, 2);
  const Op ops5033[] = {
      {"ReadCntUp", 2000, [&] { q5033_ReadCntUp(kSlot, 0, &u, &o); }},
      {"ReadFreq", 2000, [&] { q5033_ReadFreq(kSlot, 1, &u); }},
      {"EepReadWord", 500, [&] { q5033_EepReadWord(kSlot, 40, &w); }},
      {"InitDriver (unchanged)", 20, [&] { q5033_InitDriver(kSlot); }},
  };
  measure("5033", ops5033);
  return 0;
}
