// sim/backplane.cpp: decodes the system requests of slot 0, reading only the
// record words each request defines and refusing records that disagree.
#include "sim/backplane.h"

#include <cerrno>

namespace ctlio::sim {
namespace {
// Sets errno and gives -1, the ioctl convention, so a case can refuse in one return statement.
int fail(int e) {
  errno = e;
  return -1;
}
}  // namespace

Backplane::Backplane() : RegisterDevice(0, 256) {}

// Answers go back in the caller's own record. Every check comes before the first store, so a
// refused request leaves both the record and the device state as they were.
int Backplane::request(unsigned long code, slot_io_arg& a) {
  switch (code) {
    case SLOT_IOC_SYSTEM_STATUS:
      a.lo = status;
      return 0;
    case SLOT_IOC_SELECT_SLOT:
      if (a.offset != 0) return fail(EINVAL);
      selected_slots = a.data;
      return 0;
    case SLOT_IOC_EEP_READ:
    case SLOT_IOC_EEP_WRITE: {
      // The address travels twice: split in hi/lo and whole in offset.
      if (a.aux2 != 0 || a.hi > 0xFF || a.lo > 0xFF || a.offset != ((a.hi << 8) | a.lo))
        return fail(EINVAL);
      // The check above wants hi 0x12 and lo 0x34 to come with offset 0x1234. That caps the offset
      // at 0xFFFF, the last cell of the default size, so this test matters only once the public
      // vector has been made smaller.
      if (a.offset >= eeprom.size()) return fail(EINVAL);
      if (code == SLOT_IOC_EEP_READ) {
        a.data = eeprom[a.offset];
      } else {
        // Only writes need the enable, which holds until a disable request. EPERM tells a locked
        // EEPROM from a bad address.
        if (!eeprom_write_enabled) return fail(EPERM);
        eeprom[a.offset] = static_cast<uint8_t>(a.data);
      }
      return 0;
    }
    case SLOT_IOC_EEP_WRITE_ENABLE:
      eeprom_write_enabled = true;
      return 0;
    case SLOT_IOC_EEP_WRITE_DISABLE:
      eeprom_write_enabled = false;
      return 0;
    case SLOT_IOC_READ_SN:
      // Bytes 0..3 in hi and 4..7 in lo, first byte on top.
      a.hi = static_cast<uint32_t>(serial_number[0]) << 24 | serial_number[1] << 16 | serial_number[2] << 8 |
             serial_number[3];
      // The cast keeps a first byte of 0x80 or more out of the sign bit of int. The default number
      // reads as hi 0x01234567, lo 0x89ABCDEF.
      a.lo = static_cast<uint32_t>(serial_number[4]) << 24 | serial_number[5] << 16 | serial_number[6] << 8 |
             serial_number[7];
      return 0;
    case SLOT_IOC_SRAM_READ:
      if (a.offset >= sram.size()) return fail(EINVAL);
      a.data = sram[a.offset];
      return 0;
    case SLOT_IOC_SRAM_WRITE:
      if (a.offset >= sram.size()) return fail(EINVAL);
      sram[a.offset] = static_cast<uint8_t>(a.data);
      return 0;
    case SLOT_IOC_WDT_ENABLE:
    case SLOT_IOC_WDT_DISABLE: {
      // Key 0 picks the system watchdog, even if watchdog_key were itself set to 0.
      if (a.key != 0 && a.key != watchdog_key) return fail(EACCES);
      Watchdog& w = a.key == 0 ? system_watchdog : module_watchdog;
      // Enabling again replaces the timeout; disabling keeps the last one readable.
      if (code == SLOT_IOC_WDT_ENABLE) w = {true, a.data};
      else w.enabled = false;
      return 0;
    }
    case SLOT_IOC_WDT_SW_EVENT:
      a.data = sw_event;
      return 0;
    case SLOT_IOC_WDT_CLEAR_SW_EVENT:
      // Set bits in data are the ones cleared: 0b0110 with data 0b0010 leaves 0b0100.
      sw_event &= ~a.data;
      return 0;
    case SLOT_IOC_TIMER_ENABLE:
      timer_enabled = true;
      timer_value = a.data;
      return 0;
    case SLOT_IOC_TIMER_DISABLE:
      timer_enabled = false;
      return 0;
    case SLOT_IOC_SET_LED:
      if (a.offset != 84) return fail(EINVAL);
      led = a.data;
      return 0;
    case SLOT_IOC_READ_ROTARY:
      if (a.offset != 0) return fail(EINVAL);
      a.data = rotary;
      return 0;
    case SLOT_IOC_SET_ATOM_LED:
      if (a.offset >= atom_led.size()) return fail(EINVAL);
      atom_led[a.offset] = a.data;
      return 0;
    default:
      return fail(ENOTTY);
  }
}

}  // namespace ctlio::sim
