// counter_bench: slot accesses and time per operation of the counter
// module drivers on the virtual controller: count read, frequency read,
// EEPROM word read and InitDriver with nothing to change. Each access is
// one slot request; the time is the library's and the models' together.
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>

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

void measure(const char* module, const Op& op) {
  auto& world = ctlio::sim::world();
  world.clear_log();
  op.call();
  const size_t accesses = world.log().size();
  // Interleaved blocks so drift hits every operation alike.
  double best = 1e30;
  for (int block = 0; block < 5; ++block) {
    const auto start = steady_clock::now();
    for (int i = 0; i < op.repeats; ++i) {
      op.call();
      world.clear_log();
    }
    const double us = duration<double, std::micro>(steady_clock::now() - start).count() / op.repeats;
    if (us < best) best = us;
  }
  std::printf("%-6s %-26s %6zu accesses  %9.2f us\n", module, op.name, accesses, best);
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
  for (const Op& op : ops5028) measure("5028W", op);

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
  for (const Op& op : ops5033) measure("5033", op);
  return 0;
}
