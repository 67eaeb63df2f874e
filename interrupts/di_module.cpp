// interrupts/di_module.cpp: the DI interrupt module.
#include "interrupts/di_module.h"

#include "platform/state_hooks.h"
#include "slot/requests.h"

namespace ctlio::interrupts {
namespace {
SlotHandler g_handler = nullptr;
// Its slot-0 entry does nothing: the backplane controller has no DI module.
constexpr IsrTable kIsrForSlot = isr_for_slot<&g_handler, false>();
ModuleInterrupt g_interrupt{g_handler, kIsrForSlot};

void reset() { g_interrupt.reset(); }
const state_hooks::Reset registered(state_hooks::Stage::Handlers, reset);
}  // namespace

ModuleInterrupt& di_module_interrupt() { return g_interrupt; }

Result<void> di_module_source_off(int slot) { return slot::requests::write_byte(slot, 9, 0); }

}  // namespace ctlio::interrupts

namespace ctlio::state_hooks {
int attach_di_module(int slot, void (*handler)(int)) {
  auto& irq = interrupts::di_module_interrupt();
  return irq.install(slot, handler, [](int) { return Result<void>{}; }) ==
                 interrupts::ModuleInterrupt::Outcome::Installed
             ? 0
             : -1;
}
}  // namespace ctlio::state_hooks
