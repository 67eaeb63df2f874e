// interrupts/registration.h: the one road by which a module family takes and
// gives back a slot interrupt, and the one rule for a slot's bit in the
// controller's per-slot masks.
//
// The slot driver sends SIGRTMIN + slot to the registered process. Each
// interrupt-capable family owns a handler cell (an exported
// `void (*)(int slot)`), a table of nine trampolines made by isr_for_slot()
// (entry N calls the cell with N) and one ModuleInterrupt, which keeps the
// actions it replaced:
//
//   SlotHandler isr5032 = nullptr;
//   constexpr IsrTable kIsrForSlot = isr_for_slot<&isr5032, false>();
//   ModuleInterrupt g_irq{isr5032, kIsrForSlot};
//   ...
//   g_irq.install(slot, handler, [](int s) { return enable_my_source(s); });
//   g_irq.uninstall(slot, [](int s) { return disable_my_source(s); });
//
// install() runs the registration in this order: real-time scheduling, the
// handler cell, the action of SIGRTMIN + slot, setSignal, and the module's
// own source last. A failure at any step undoes the earlier ones (the
// scheduling, the cell and the action are as before). uninstall() switches
// the source off while the trampoline still serves it, and only then puts
// back the action saved by the first install; with nothing saved it changes
// nothing. Both run with every slot's signal held back, so no handler of
// the family (which may release its own slot) falls inside them. Only the
// application's thread installs and uninstalls; the trampolines run in
// signal context.
#pragma once

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <optional>
#include <utility>

#include "interrupts/controller.h"
#include "platform/platform.h"
#include "platform/result.h"
#include "platform/state_hooks.h"  // CTLIO_HOOK: the simulator build lets its tests call these

namespace ctlio::interrupts {

using SlotHandler = void (*)(int slot);
using Trampoline = void (*)(int signo);

// Slots that can signal: 0 to 8.
constexpr int kSignalSlots = 9;
using IsrTable = std::array<Trampoline, kSignalSlots>;

// ---------------------------------------------------------------- mask bits
// A slot's bit in every per-slot mask of the controller: the edge and level
// enables and acknowledges, and the master mask at offset 34. Bit N belongs
// to slot N, as the controller's register table numbers them; slot 8 (and
// anything else outside 0..7) has no bit. Some module documents number the
// master mask from slot 1 (bit slot - 1); that numbering is not used here.
// Should the target prove otherwise, this function is the one place to change.
constexpr std::optional<uint8_t> slot_bit(int slot) {
  if (slot < 0 || slot >= kMaskSlots) return std::nullopt;
  return static_cast<uint8_t>(1u << slot);
}

// Sets or clears one slot's bit in a slot-9 register by reading it and
// writing the changed byte; no other slot's bit changes. Every slot's
// signal is held back meanwhile, so a handler's own change of the register
// is never lost. A slot without a bit is BadArgument and nothing is read or
// written.
CTLIO_HOOK Result<void> change_slot_bit(uint32_t offset, int slot, bool on);

inline Result<void> set_master_mask(int slot, bool on) {
  return change_slot_bit(kMasterMask, slot, on);
}

// A module interrupt that is one register of the module (`value` on, 0 off)
// behind the slot's master mask. On: the register, then the mask; the
// register goes back to 0 when the mask fails. Off: the register to 0, then
// the mask off; the register's result.
Result<void> register_source_on(int slot, uint32_t reg, uint8_t value);
Result<void> register_source_off(int slot, uint32_t reg);

// ---------------------------------------------------------------- trampolines
// The handler's register accesses may set errno; the interrupted code
// finds its own errno as it left it.
template <SlotHandler* Cell, bool Slot0Calls, int N>
void isr_entry(int) {
  if constexpr (N == 0 && !Slot0Calls) {
    return;
  } else {
    if (SlotHandler h = std::atomic_ref<SlotHandler>(*Cell).load(std::memory_order_acquire)) {
      const int interrupted_errno = errno;
      h(N);
      errno = interrupted_errno;
    }
  }
}

// A family's trampoline table: entry N calls *Cell with N. Entry 0 does
// nothing unless `Slot0Calls`.
template <SlotHandler* Cell, bool Slot0Calls>
constexpr IsrTable isr_for_slot() {
  return []<int... N>(std::integer_sequence<int, N...>) {
    return IsrTable{&isr_entry<Cell, Slot0Calls, N>...};
  }(std::make_integer_sequence<int, kSignalSlots>{});
}

// Switches the process to round-robin at the lowest real-time priority and
// returns what it replaced (put back with restore_scheduler). A refusal (no
// privilege) is not a failure: delivery works under the normal policy.
struct Scheduling {
  int policy = 0;
  int priority = 0;
  bool changed = false;
};
CTLIO_HOOK Scheduling use_round_robin();
CTLIO_HOOK void restore_scheduler(const Scheduling& before);

// Holds one slot's signal back for the guard's life, so a transaction of the
// application thread is never interleaved with the module's own handler.
// A signal that arrives meanwhile is delivered when the guard ends.
// SignalHold(SignalHold::kAllSlots) holds every slot's signal.
class CTLIO_HOOK SignalHold {
 public:
  struct AllSlots {};
  static constexpr AllSlots kAllSlots{};
  explicit SignalHold(int slot);
  explicit SignalHold(AllSlots);
  ~SignalHold();
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;

 private:
  void hold(const sigset_t& set);
  sigset_t previous_{};
  bool held_ = false;
};

// ---------------------------------------------------------------- registration
class CTLIO_HOOK ModuleInterrupt {
 public:
  enum class Outcome { Installed, BadArgument, ActionFailed, SignalFailed, SourceFailed };

  constexpr ModuleInterrupt(SlotHandler& cell, const IsrTable& table) : cell_(&cell), table_(&table) {}

  // `enable_source(slot)` returns Result<void>.
  template <class EnableSource>
  Outcome install(int slot, SlotHandler handler, EnableSource&& enable_source) {
    if (slot < 0 || slot >= kSignalSlots || handler == nullptr) return Outcome::BadArgument;
    // No handler of the family (whose release may clear the cell) runs
    // inside the sequence; what comes meanwhile is delivered at the end.
    SignalHold hold(SignalHold::kAllSlots);
    Scheduling before = use_round_robin();
    SlotHandler previous = cell().exchange(handler, std::memory_order_acq_rel);
    struct sigaction replaced {};
    if (Outcome o = attach(slot, replaced); o != Outcome::Installed) {
      cell().store(previous, std::memory_order_release);
      restore_scheduler(before);
      return o;
    }
    // Saved before the source goes on: an interrupt that comes at once may
    // release the slot from its handler. A repeated install keeps the
    // action from before the first one.
    const bool first = !saved_valid_[slot];
    if (first) {
      saved_[slot] = replaced;
      saved_valid_[slot] = true;
    }
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (Result<void> r = enable_source(slot); !r) {
      if (first) saved_valid_[slot] = false;
      (void)platform::set_signal_action(signal_of(slot), replaced, nullptr);
      cell().store(previous, std::memory_order_release);
      restore_scheduler(before);
      return Outcome::SourceFailed;
    }
    return Outcome::Installed;
  }

  // Switches the source off (`disable_source(slot)`, its result ignored: the
  // action must come back in any case), then puts back the saved action.
  // sigaction's result, or -1 (nothing changed) when nothing is installed.
  template <class DisableSource>
  int uninstall(int slot, DisableSource&& disable_source) {
    if (!installed(slot)) return -1;
    SignalHold hold(SignalHold::kAllSlots);
    (void)disable_source(slot);
    return release(slot);
  }

  // Puts back the saved action without touching the source (the family's own
  // watchdog path does this from its handler; sigaction is safe there).
  // The handler cell is cleared when no slot is left installed. -1 when
  // nothing is saved.
  int release(int slot) {
    if (!installed(slot)) return -1;
    SignalHold hold(SignalHold::kAllSlots);
    int r = platform::set_signal_action(signal_of(slot), saved_[slot], nullptr);
    if (r != 0) return r;
    saved_valid_[slot] = false;
    bool any = false;
    for (bool v : saved_valid_) any |= v;
    if (!any) cell().store(nullptr, std::memory_order_release);
    return 0;
  }

  bool installed(int slot) const { return slot >= 0 && slot < kSignalSlots && saved_valid_[slot]; }

  // Every installed slot released (process state back to its start).
  void reset() {
    for (int s = 0; s < kSignalSlots; ++s) release(s);
    cell().store(nullptr, std::memory_order_release);
  }

  static int signal_of(int slot) { return SIGRTMIN + slot; }

 private:
  std::atomic_ref<SlotHandler> cell() { return std::atomic_ref<SlotHandler>(*cell_); }

  // The action (the slot's trampoline, only its own signal blocked while it
  // runs, no flags) and setSignal; on failure the action is put back.
  Outcome attach(int slot, struct sigaction& replaced);

  SlotHandler* cell_;
  const IsrTable* table_;
  struct sigaction saved_[kSignalSlots] {};
  bool saved_valid_[kSignalSlots]{};
};

static_assert(std::atomic_ref<SlotHandler>::is_always_lock_free);

}  // namespace ctlio::interrupts
