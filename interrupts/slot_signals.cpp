// interrupts/slot_signals.cpp: scheduling for interrupt delivery and the
// registrations of the digital-input interrupt module.
#include "interrupts/slot_signals.h"

#include <sched.h>

#include "platform/platform.h"
#include "platform/state_hooks.h"

namespace ctlio::interrupts {
namespace {
// Its slot-0 entry does nothing: the backplane controller has no DI module.
SlotSignals g_di_module{false};
}  // namespace

void use_round_robin() {
  // Delivery still works under the normal policy, so a refusal (no
  // privilege) is not an error of the registration.
  platform::set_scheduler(SCHED_RR, platform::lowest_priority(SCHED_RR));
}

SlotSignals& di_module_signals() { return g_di_module; }
void di_module_trampoline(int signo) { g_di_module.dispatch(signo); }

void reset_slot_signals() {
  for (int s = 0; s < kSignalSlots; ++s) g_di_module.detach(s);
}

}  // namespace ctlio::interrupts

namespace ctlio::state_hooks {
int attach_di_module(int slot, void (*handler)(int)) {
  using interrupts::SlotSignals;
  return interrupts::di_module_signals().attach(slot, handler, interrupts::di_module_trampoline) ==
                 SlotSignals::Result::Ok
             ? 0
             : -1;
}
}  // namespace ctlio::state_hooks
