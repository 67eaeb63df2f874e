// tools/cmd_di_interrupt.cpp: ctlio di-events, the edges of the DI
// interrupt module as they come.
//
// The module's handler reads the latched events in signal context and
// queues them; the main loop prints them. Between interrupts the loop also
// reads the latches itself, so that an edge the library kept aside after an
// interrupt (one that latched while the handler re-armed the module) is
// printed too.
#include <CLI/CLI.hpp>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <string>

#include "ctlio.h"
#include "tools/commands.h"

namespace {

struct DiArgs {
  int slot = 0;
  long long count = 0;
  double timeout = 0;
  std::string edges = "both";
  bool json = false;
};

// Edges from the handler (or from the main loop with the signal held) to
// the main loop: one producer at a time, one consumer.
struct Edge {
  uint8_t channel;
  bool rising;
  uint32_t count;
};
constexpr unsigned kRing = 1024;
Edge g_ring[kRing];
std::atomic<unsigned> g_head{0}, g_tail{0}, g_lost{0};
volatile std::sig_atomic_t g_stop = 0;

void queue(int channel, bool rising, uint32_t count) {
  const unsigned h = g_head.load(std::memory_order_relaxed);
  if (h - g_tail.load(std::memory_order_acquire) >= kRing) {
    g_lost.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  g_ring[h % kRing] = {static_cast<uint8_t>(channel), rising, count};
  g_head.store(h + 1, std::memory_order_release);
}

// One channel's latched events, counted by the library; the module re-armed.
struct Found {
  int rising, falling;
};
Found read_channel(int slot, int ch) {
  Found f{Q5032W_Read_RisingEvent(slot, ch), Q5032W_Read_FallingEvent(slot, ch)};
  if (f.rising > 0 || f.falling > 0) Q5032W_UnFreezeINT(slot, ch);
  return f;
}
void queue(int slot, int ch, const Found& f) {
  if (f.rising > 0) queue(ch, true, Q5032W_Read_RisingEventCount(slot, ch));
  if (f.falling > 0) queue(ch, false, Q5032W_Read_FallingEventCount(slot, ch));
}

void on_interrupt(int slot) {
  for (int ch = 0; ch < 8; ++ch) queue(slot, ch, read_channel(slot, ch));
}

// The main loop's own look at the latches. Each library call holds the
// slot's signal back while it runs; the queueing is held back here, so the
// loop and the handler never queue at once.
void sweep(int slot) {
  sigset_t set, old;
  sigemptyset(&set);
  sigaddset(&set, SIGRTMIN + slot);
  for (int ch = 0; ch < 8; ++ch) {
    const Found f = read_channel(slot, ch);
    if (f.rising <= 0 && f.falling <= 0) continue;
    pthread_sigmask(SIG_BLOCK, &set, &old);
    queue(slot, ch, f);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }
}

void print(const DiArgs& a, const Edge& e) {
  const char* kind = e.rising ? "rising" : "falling";
  if (a.json)
    outf("{\"slot\":%d,\"channel\":%u,\"edge\":\"%s\",\"count\":%u}\n", a.slot, static_cast<unsigned>(e.channel), kind,
         static_cast<unsigned>(e.count));
  else
    outf("channel %u %s, count %u\n", static_cast<unsigned>(e.channel), kind, static_cast<unsigned>(e.count));
}

// Sleeps up to `d`; a signal (an interrupt, or the stop) ends it early.
void nap(std::chrono::nanoseconds d) {
  timespec ts{static_cast<time_t>(d.count() / 1000000000), static_cast<long>(d.count() % 1000000000)};
  ::nanosleep(&ts, nullptr);
}

int run(const DiArgs& a, std::chrono::steady_clock::time_point deadline) {
  using namespace std::chrono;
  long long printed = 0;
  for (;;) {
    for (unsigned t = g_tail.load(std::memory_order_relaxed); t != g_head.load(std::memory_order_acquire);
         g_tail.store(++t, std::memory_order_release)) {
      if (a.count == 0 || printed < a.count) print(a, g_ring[t % kRing]);
      ++printed;
    }
    if (a.count != 0 && printed >= a.count) return kOk;
    if (g_stop) return kOk;
    const auto now = steady_clock::now();
    if (a.timeout > 0 && now >= deadline) {
      if (a.count == 0) return kOk;
      errf("timed out after %lld of %lld edges\n", printed, a.count);
      return kFailed;
    }
    nanoseconds step = milliseconds(50);
    if (a.timeout > 0 && deadline - now < step) step = deadline - now;
    nap(step);
    sweep(a.slot);
  }
}

int cmd_di_events(const DiArgs& a) {
  if (Open_Slot(a.slot) != 0 || Open_Slot(9) != 0) {
    errf("cannot open /dev/slot%d and the system register space\n", a.slot);
    return kFailed;
  }
  if (Q5032W_Init(a.slot) != 0) {
    errf("slot %d holds no DI interrupt module\n", a.slot);
    return kFailed;
  }
  const bool rising = a.edges != "falling", falling = a.edges != "rising";
  for (int ch = 0; ch < 8; ++ch)
    if (Q5032W_Set_RisingReg(a.slot, ch, rising) != 0 || Q5032W_Set_FallingReg(a.slot, ch, falling) != 0) {
      errf("cannot set the edge enables of slot %d\n", a.slot);
      return kFailed;
    }
  // The module's line stays up while an event is latched: a level interrupt.
  if (pac_SetTriggerType(static_cast<int8_t>(a.slot), 1) != 1 ||
      pac_EnableSlotInterrupt(static_cast<uint8_t>(a.slot), 1) != 0) {
    errf("cannot enable the interrupt of slot %d at the controller\n", a.slot);
    return kFailed;
  }
  struct sigaction stop {};
  stop.sa_handler = [](int) { g_stop = 1; };
  sigemptyset(&stop.sa_mask);
  sigaction(SIGINT, &stop, nullptr);  // no SA_RESTART: the stop ends the nap
  sigaction(SIGTERM, &stop, nullptr);
  if (Q5032W_InstallISR(a.slot, on_interrupt) != 0) {
    errf("cannot install the interrupt handler of slot %d\n", a.slot);
    pac_EnableSlotInterrupt(static_cast<uint8_t>(a.slot), 0);
    return kFailed;
  }
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(a.timeout));
  int rc = run(a, deadline);
  Q5032W_UnInstallISR(a.slot);
  pac_EnableSlotInterrupt(static_cast<uint8_t>(a.slot), 0);
  if (unsigned lost = g_lost.load(); lost != 0) {
    errf("%u edges came faster than they could be printed and are not shown\n", lost);
    rc = kFailed;
  }
  return rc;
}

}  // namespace

void add_di_interrupt_commands(CLI::App& app, CommandActions& actions) {
  auto* di = app.add_subcommand(
      "di-events",
      "DI interrupt module: print its input edges as they come, one line each (channel, edge, the channel's count "
      "of that edge). The module is initialised and every channel's edges are enabled; runs until --count edges, "
      "--timeout or Ctrl-C.");
  static DiArgs a;
  di->add_option("SLOT", a.slot, "Slot number (1 to 7; slot 8 has no bit in the interrupt masks)")
      ->required()
      ->check(CLI::Range(1, 7));
  di->add_option("--count", a.count, "Stop after N edges (exit 1 when --timeout comes first)")
      ->check(CLI::Range(1LL, 1LL << 40));
  di->add_option("--timeout", a.timeout, "Stop after SEC seconds")->check(CLI::Range(0.001, 1e6));
  di->add_option("--edges", a.edges, "Which edges to enable: rising, falling or both")
      ->check(CLI::IsMember({"rising", "falling", "both"}))
      ->capture_default_str();
  di->add_flag("--json", a.json, "One JSON object per edge");
  actions.push_back([=] { return di->parsed() ? cmd_di_events(a) : -1; });
}
