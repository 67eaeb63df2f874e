// slot/state_hooks.cpp: one reset for all of the library's process-wide state.
#include "slot/state_hooks.h"

namespace ctlio::state_hooks {

void reset_all() {
  reset_interrupts();
  reset_watchdog();
  reset_slots();
  reset_dio();
  reset_module_eeprom();
  reset_serial();
  reset_slotserial();
  reset_platform_cache();
  reset_sockets();
  reset_remote();
}

}  // namespace ctlio::state_hooks
