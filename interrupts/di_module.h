// interrupts/di_module.h: the DI interrupt module's slot-interrupt
// registration, shared by its driver and pac_UnregisterSlotInterrupt.
#pragma once

#include "interrupts/registration.h"

namespace ctlio::interrupts {

ModuleInterrupt& di_module_interrupt();

// Switches the module's edge enables off (registers 9 and 8, and the
// RR_Enable and FR_Enable cells of the slot).
Result<void> di_module_source_off(int slot);

}  // namespace ctlio::interrupts
