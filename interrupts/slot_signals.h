// interrupts/slot_signals.h: the signal side of slot interrupts, shared by
// every interrupt-capable module family. The slot driver sends
// SIGRTMIN + slot; the family's trampoline hands it to dispatch(), which
// calls the family's handler for that slot with the slot number.
//
// Registration (one family, one slot):
//   use_round_robin();                       // whole process to SCHED_RR
//   signals.attach(slot, handler, trampoline);
// and un-registration signals.detach(slot). Only the application's thread
// attaches and detaches; dispatch() runs in signal context.
#pragma once

#include <atomic>
#include <csignal>

#include "ctlio/slot.h"
#include "platform/platform.h"

namespace ctlio::interrupts {

using SlotHandler = void (*)(int slot);
using Trampoline = void (*)(int signo);

// Slots that can signal: 0 to 8.
constexpr int kSignalSlots = 9;

// Switches the process to round-robin real-time scheduling at the lowest
// priority, as interrupt delivery needs.
void use_round_robin();

class SlotSignals {
 public:
  enum class Result { Ok, BadArgument, ActionFailed, SignalFailed };

  // `slot0_calls_handler`: whether a signal of slot 0 reaches the handler.
  explicit constexpr SlotSignals(bool slot0_calls_handler) : slot0_(slot0_calls_handler) {}

  // Stores the handler, installs `trampoline` for SIGRTMIN + slot (only that
  // signal blocked while it runs, no flags) keeping the action it replaces,
  // and registers the process with the slot driver. On failure everything
  // is as before (the previous action is back).
  Result attach(int slot, SlotHandler handler, Trampoline trampoline) {
    if (slot < 0 || slot >= kSignalSlots || handler == nullptr || trampoline == nullptr)
      return Result::BadArgument;
    int signo = SIGRTMIN + slot;
    SlotHandler previous = handler_[slot].exchange(handler);
    struct sigaction act {};
    act.sa_handler = trampoline;
    sigemptyset(&act.sa_mask);
    sigaddset(&act.sa_mask, signo);
    act.sa_flags = 0;
    // A repeated attach keeps the action from before the first one.
    bool first = !saved_valid_[slot];
    struct sigaction replaced {};
    if (platform::set_signal_action(signo, act, &replaced) != 0) {
      handler_[slot].store(previous);
      return Result::ActionFailed;
    }
    if (setSignal(slot, signo, static_cast<int>(platform::process_id())) != 0) {
      platform::set_signal_action(signo, replaced, nullptr);
      handler_[slot].store(previous);
      return Result::SignalFailed;
    }
    if (first) {
      saved_[slot] = replaced;
      saved_valid_[slot] = true;
    }
    return Result::Ok;
  }

  // Puts back the action saved by the first attach, then clears the handler
  // (in this order, so a late signal never finds the cell empty while the
  // trampoline is still installed). sigaction's result; -1 when nothing is
  // attached on that slot.
  int detach(int slot) {
    if (slot < 0 || slot >= kSignalSlots || !saved_valid_[slot]) return -1;
    int r = platform::set_signal_action(SIGRTMIN + slot, saved_[slot], nullptr);
    if (r == 0) {
      saved_valid_[slot] = false;
      handler_[slot].store(nullptr);
    }
    return r;
  }

  bool attached(int slot) const { return slot >= 0 && slot < kSignalSlots && saved_valid_[slot]; }

  // Signal context: the handler of the signal's slot, if any.
  void dispatch(int signo) const {
    int slot = signo - SIGRTMIN;
    if (slot < 0 || slot >= kSignalSlots || (slot == 0 && !slot0_)) return;
    if (SlotHandler h = handler_[slot].load(std::memory_order_acquire)) h(slot);
  }

 private:
  bool slot0_;
  std::atomic<SlotHandler> handler_[kSignalSlots]{};
  struct sigaction saved_[kSignalSlots] {};
  bool saved_valid_[kSignalSlots]{};
};

static_assert(std::atomic<SlotHandler>::is_always_lock_free);

// The digital-input interrupt module's registrations; pac_UnregisterSlotInterrupt
// undoes them too.
SlotSignals& di_module_signals();
void di_module_trampoline(int signo);
// Detaches every registration (process state back to its start).
void reset_slot_signals();

}  // namespace ctlio::interrupts
