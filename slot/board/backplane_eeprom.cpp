// slot/board/backplane_eeprom.cpp: the backplane EEPROM, which the slot driver
// reaches on the slot-0 device.
#include "ctlio/memory.h"
#include "slot/slot_access.h"

namespace requests = ctlio::slot::requests;

extern "C" {

CTLIO_API int Read_EEP(uint32_t, uint16_t address) {
  auto v = requests::eep_read(address);
  return v ? *v : -1;
}

CTLIO_API int Write_EEP(uint32_t, uint16_t address, uint8_t value) {
  return requests::status(requests::eep_write(address, value));
}

CTLIO_API int Enable_EEP(void) { return requests::status(requests::eep_write_enable()); }

CTLIO_API int Disable_EEP(void) { return requests::status(requests::eep_write_disable()); }

}  // extern "C"
