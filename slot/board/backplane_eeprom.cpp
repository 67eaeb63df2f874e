// slot/board/backplane_eeprom.cpp: the backplane EEPROM, which the slot driver
// reaches on the slot-0 device. The address travels twice: split into
// hi/lo and whole in offset.
#include "ctlio/memory.h"
#include "slot/slot_access.h"

namespace {

using ctlio::slot_io_arg;

slot_io_arg address_record(uint16_t address) {
  slot_io_arg a{};
  a.aux2 = 0;
  a.hi = address >> 8;
  a.lo = address & 0xFFu;
  a.offset = address;
  return a;
}

int simple_request(unsigned long code) {
  slot_io_arg a{};
  return ctlio::slot::request(0, code, a) < 0 ? -1 : 0;
}

}  // namespace

extern "C" {

CTLIO_API int Read_EEP(uint32_t, uint16_t address) {
  slot_io_arg a = address_record(address);
  if (ctlio::slot::request(0, ctlio::SLOT_IOC_EEP_READ, a) < 0) return -1;
  return static_cast<int>(a.data & 0xFFu);
}

CTLIO_API int Write_EEP(uint32_t, uint16_t address, uint8_t value) {
  slot_io_arg a = address_record(address);
  a.data = value;
  return ctlio::slot::request(0, ctlio::SLOT_IOC_EEP_WRITE, a) < 0 ? -1 : 0;
}

CTLIO_API int Enable_EEP(void) { return simple_request(ctlio::SLOT_IOC_EEP_WRITE_ENABLE); }

CTLIO_API int Disable_EEP(void) { return simple_request(ctlio::SLOT_IOC_EEP_WRITE_DISABLE); }

}  // extern "C"
