// interrupts/trigger.cpp: trigger types, enables and acknowledges of the
// slot interrupts, and undoing the DI module's handler installation.
#include "ctlio/interrupts.h"

#include "interrupts/controller.h"
#include "interrupts/di_module.h"
#include "interrupts/registration.h"

using namespace ctlio::interrupts;

extern "C" {
CTLIO_API int32_t _pac_TriggerType[9] = {};
}

namespace {

struct TriggerRegs {
  uint32_t enable, ack;
};
constexpr TriggerRegs kTriggerRegs[3] = {
    {kRisingEnable, kRisingAck}, {kLevelEnable, kLevelAck}, {kFallingEnable, kFallingAck}};

// The table is the application's to write: an unknown type is rising edge,
// as pac_SetTriggerType stores it.
const TriggerRegs& regs_of(int slot) {
  int32_t t = _pac_TriggerType[slot];
  return kTriggerRegs[t >= 0 && t <= 2 ? t : 0];
}

}  // namespace

namespace ctlio::interrupts {
void reset_trigger_types() {
  for (auto& t : _pac_TriggerType) t = 0;
}
}  // namespace ctlio::interrupts

extern "C" {

CTLIO_API int pac_SetTriggerType(int8_t slot, int type) {
  if (slot < 0 || slot > 8) return -1;
  _pac_TriggerType[slot] = type >= 0 && type <= 2 ? type : 0;
  return _pac_TriggerType[slot];
}

CTLIO_API int pac_InterruptDone(int slot) {
  auto b = slot_bit(slot);
  if (!b) return -1;
  return status(write_system_register(regs_of(slot).ack, *b));
}

CTLIO_API int pac_EnableSlotInterrupt(uint8_t slot, int8_t enable) {
  if (!slot_bit(slot)) return -1;
  const TriggerRegs& r = regs_of(slot);
  if (enable) {
    if (auto e = first_failure({change_slot_bit(r.enable, slot, true), set_master_mask(slot, true)}); !e)
      return status(e);
    return pac_InterruptDone(slot);
  }
  return status(first_failure({change_slot_bit(r.enable, slot, false), set_master_mask(slot, false)}));
}

CTLIO_API int pac_UnregisterSlotInterrupt(int slot) {
  // The module's source goes off while the trampoline still serves it: a
  // signal that came after the old action is back could end the process.
  return di_module_interrupt().uninstall(slot, di_module_source_off);
}

}  // extern "C"
