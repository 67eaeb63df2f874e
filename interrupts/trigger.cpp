// interrupts/trigger.cpp: trigger types, enables and acknowledges of the
// slot interrupts, and undoing the DI module's handler installation.
#include "ctlio/interrupts.h"

#include "interrupts/controller.h"
#include "interrupts/slot_signals.h"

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

constexpr uint8_t bit(int slot) { return static_cast<uint8_t>(1u << slot); }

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
  if (slot < 0 || slot >= kMaskSlots) return -1;
  return status(write_system_register(regs_of(slot).ack, bit(slot)));
}

CTLIO_API int pac_EnableSlotInterrupt(uint8_t slot, int8_t enable) {
  if (slot >= kMaskSlots) return -1;
  const TriggerRegs& r = regs_of(slot);
  if (enable) {
    if (auto e = first_failure({set_bits(r.enable, bit(slot)), set_bits(kMasterMask, bit(slot))}); !e)
      return status(e);
    return pac_InterruptDone(slot);
  }
  return status(first_failure({clear_bits(r.enable, bit(slot)), clear_bits(kMasterMask, bit(slot))}));
}

CTLIO_API int pac_UnregisterSlotInterrupt(int slot) {
  SlotSignals& di = di_module_signals();
  if (!di.attached(slot)) return -1;
  // The module's source goes off while the trampoline still serves it: a
  // signal that came after the old action is back could end the process.
  (void)ctlio::slot::requests::write_byte(slot, 9, 0);  // the module's rising-edge enables off
  // The action goes back before the handler cell is cleared.
  return di.detach(slot);
}

}  // extern "C"
