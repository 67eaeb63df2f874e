// stepper_bench: the cost of feeding the stepper module on the virtual
// controller. For each path: slot requests per byte written to the FIFO,
// status polls per millisecond spent waiting for room (virtual time), and
// the CPU time per interpolation cycle, the library's and the model's
// together. The reference streams the same number of ready-made pulse
// commands with Q5018_INTP_PULSE, so the difference is the path's own
// computation. Paths are timed in interleaved blocks, so drift hits every
// one of them alike.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

#include "ctlio.h"
#include "sim/models/stepper.h"
#include "sim/sim.h"

namespace {

using namespace std::chrono;
constexpr uint8_t kSlot = 2;

double cpu_us() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

struct Path {
  const char* name;
  std::function<void()> start;  // starts a job, or streams pulses itself
  bool job = true;
};

struct Run {
  size_t requests = 0, reads = 0, cycles = 0;
  uint64_t bytes = 0;
  double cpu = 0, waited_ms = 0;
};

ctlio::sim::StepperModule* fresh() {
  auto& world = ctlio::sim::world();
  world.reset();
  auto m = std::make_shared<ctlio::sim::StepperModule>();
  world.slot(kSlot).insert(m);
  Open_SlotAll();
  Q5018_REGISTRATION(kSlot, 0);
  Q5018_SET_VAR(kSlot, 1, 2, 10, 2047);
  Q5018_WAIT_X(kSlot);
  world.clear_log();
  return m.get();
}

Run run(const Path& p) {
  auto& world = ctlio::sim::world();
  ctlio::sim::StepperModule* m = fresh();
  const uint64_t bytes0 = m->bytes_written();
  const auto t0 = world.clock().now();
  const double c0 = cpu_us();
  p.start();
  if (p.job)
    while (Q5018_INTP_STOP() == 1) {
    }
  Run r;
  r.cpu = cpu_us() - c0;
  r.waited_ms = duration<double, std::milli>(world.clock().now() - t0).count();
  r.requests = world.log().size();
  for (const auto& q : world.log())
    if (q.code == ctlio::SLOT_IOC_READ_BYTE) ++r.reads;
  Q5018_WAIT_X(kSlot);
  Q5018_WAIT_Y(kSlot);
  r.bytes = m->bytes_written() - bytes0;
  r.cycles = m->pulses().size();
  world.clear_log();
  return r;
}

}  // namespace

int main() {
  // Pulses of the reference: as many cycles as the line at constant speed.
  const Path paths[] = {
      {"line, constant speed", [] { Q5018_INTP_LINE02(kSlot, 30000, 11000, 50, 1); }},
      {"line, ramps", [] { Q5018_INTP_LINE02(kSlot, 30000, 11000, 200, 0); }},
      {"circle r=1000", [] { Q5018_INTP_CIRCLE02(kSlot, 1000, 0, 1, 50, 1); }},
      {"arc r=-1000", [] { Q5018_INTP_ARC02(kSlot, 1000, 1000, -1000, 1, 50, 0); }},
      {"reference: 640 pulses", [] { for (int i = 0; i < 640; ++i) Q5018_INTP_PULSE(kSlot, 50, 18); }, false},
  };
  const size_t n = sizeof paths / sizeof paths[0];
  std::vector<Run> first(n);
  std::vector<double> best(n, 1e300);
  for (int block = 0; block < 5; ++block)
    for (size_t k = 0; k < n; ++k) {
      const Run r = run(paths[k]);
      if (block == 0) first[k] = r;
      const double per_cycle = r.cpu / static_cast<double>(r.cycles ? r.cycles : 1);
      if (per_cycle < best[k]) best[k] = per_cycle;
    }
  std::printf("%-24s %7s %9s %12s %14s %12s\n", "path", "cycles", "bytes", "ioctl/byte", "polls/ms wait", "cpu us/cycle");
  for (size_t k = 0; k < n; ++k) {
    const Run& r = first[k];
    const double polls = static_cast<double>(r.reads) - 2.0 * static_cast<double>(r.bytes);  // beyond the two per byte
    std::printf("%-24s %7zu %9llu %12.2f %14.2f %12.3f\n", paths[k].name, r.cycles,
                static_cast<unsigned long long>(r.bytes), static_cast<double>(r.requests) / static_cast<double>(r.bytes),
                r.waited_ms > 0 ? polls / r.waited_ms : 0.0, best[k]);
  }
  return 0;
}
