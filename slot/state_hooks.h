// slot/state_hooks.h: resets of the library's process-wide state, for the
// virtual controller's reset between tests. Exported only by the simulator
// build.
#pragma once

// Visible to the linker; the Linux build's version script keeps them local.
#define CTLIO_HOOK __attribute__((visibility("default")))

namespace ctlio::state_hooks {

CTLIO_HOOK void reset_all();  // every unit's state, as at process start
CTLIO_HOOK void reset_platform_cache();
CTLIO_HOOK void reset_slots();  // closes every slot descriptor
CTLIO_HOOK void reset_dio();    // universal I/O configuration cells back to 0
CTLIO_HOOK void reset_module_eeprom();  // register-7 EEPROM line state and results
CTLIO_HOOK void reset_watchdog();    // closes the watchdog device
CTLIO_HOOK void reset_interrupts();  // signal actions restored, handler tables as at start
CTLIO_HOOK void reset_serial(); // closes every COM port and serial port record
CTLIO_HOOK void reset_sockets();  // closes every connection of the socket table
CTLIO_HOOK void reset_remote(); // remote-module family: the real exchange again
CTLIO_HOOK void reset_slotserial(); // the slot family's CRC table unbuilt again
// For tests: registers `handler` as the DI interrupt module's handler of
// `slot` (its trampoline and signal), as that family's installer does; 0 done.
CTLIO_HOOK int attach_di_module(int slot, void (*handler)(int slot));

}  // namespace ctlio::state_hooks
