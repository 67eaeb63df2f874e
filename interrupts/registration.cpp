// interrupts/registration.cpp: the slot-interrupt registration road.
#include "interrupts/registration.h"

#include <sched.h>

#include "ctlio/slot.h"
#include "slot/requests.h"

namespace ctlio::interrupts {

// The masks are shared by every slot and handlers change their own bits
// (a DI handler unfreezes its slot): every slot's signal is held back for
// the read and the write, so no handler's change falls between them.
Result<void> change_slot_bit(uint32_t offset, int slot, bool on) {
  std::optional<uint8_t> b = slot_bit(slot);
  if (!b) return Failure{Fault::BadArgument, 0};
  SignalHold hold(SignalHold::kAllSlots);
  // The guard outlives the evaluation of this expression, so the register access ends before
  // signals are let in. Slot 5 has bit 0x20: a register holding 0x03 becomes 0x23 when switched
  // on.
  return on ? set_bits(offset, *b) : clear_bits(offset, *b);
}

Result<void> register_source_on(int slot, uint32_t reg, uint8_t value) {
  if (auto r = slot::requests::write_byte(slot, reg, value); !r) return r;
  // Slot 8 has no mask bit, so it fails here with the register already written, and the write is
  // undone.
  if (auto r = set_master_mask(slot, true); !r) {
    (void)slot::requests::write_byte(slot, reg, 0);
    return r;
  }
  return {};
}

Result<void> register_source_off(int slot, uint32_t reg) {
  // A failed write does not stop the mask from being switched off; the caller still gets this
  // failure.
  Result<void> off = slot::requests::write_byte(slot, reg, 0);
  (void)set_master_mask(slot, false);
  return off;
}

Scheduling use_round_robin() {
  Scheduling before;
  // With the current policy unknown there would be nothing to restore, so no switch is tried.
  if (platform::get_scheduler(&before.policy, &before.priority) != 0) return before;
  before.changed = platform::set_scheduler(SCHED_RR, platform::lowest_priority(SCHED_RR)) == 0;
  return before;
}

void restore_scheduler(const Scheduling& before) {
  if (before.changed) (void)platform::set_scheduler(before.policy, before.priority);
}

ModuleInterrupt::Outcome ModuleInterrupt::attach(int slot, struct sigaction& replaced) {
  int signo = signal_of(slot);
  struct sigaction act {};
  act.sa_handler = (*table_)[slot];
  sigemptyset(&act.sa_mask);
  sigaddset(&act.sa_mask, signo);
  // Without SA_RESTART, a blocking system call that the signal interrupts may return EINTR.
  act.sa_flags = 0;
  if (platform::set_signal_action(signo, act, &replaced) != 0) return Outcome::ActionFailed;
  // The trampoline must be in place first: the default action of a real-time signal ends the
  // process.
  if (setSignal(slot, signo, static_cast<int>(platform::process_id())) != 0) {
    (void)platform::set_signal_action(signo, replaced, nullptr);
    return Outcome::SignalFailed;
  }
  return Outcome::Installed;
}

SignalHold::SignalHold(int slot) {
  if (slot < 0 || slot >= kSignalSlots) return;
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, ModuleInterrupt::signal_of(slot));
  hold(set);
}

SignalHold::SignalHold(AllSlots) {
  sigset_t set;
  sigemptyset(&set);
  for (int s = 0; s < kSignalSlots; ++s) sigaddset(&set, ModuleInterrupt::signal_of(s));
  hold(set);
}

void SignalHold::hold(const sigset_t& set) { held_ = platform::change_signal_mask(SIG_BLOCK, set, &previous_) == 0; }

SignalHold::~SignalHold() {
  // Guards nest: inside install(), an inner guard restores a mask that still blocks every slot, so
  // signals wait for the outermost one.
  if (held_) (void)platform::change_signal_mask(SIG_SETMASK, previous_, nullptr);
}

}  // namespace ctlio::interrupts
