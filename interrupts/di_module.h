// interrupts/di_module.h: the DI interrupt module's slot-interrupt
// registration, shared by its driver and pac_UnregisterSlotInterrupt.
#pragma once

#include "interrupts/registration.h"

namespace ctlio::interrupts {

ModuleInterrupt& di_module_interrupt();

// Switches the module's rising-edge enables off (its register 9).
Result<void> di_module_source_off(int slot);

}  // namespace ctlio::interrupts
