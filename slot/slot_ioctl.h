// slot/slot_ioctl.h: the slot driver's request record and request codes.
// Shared by the library and the virtual controller; both sides must agree
// on every word. The library fills records only through the typed calls of
// slot/requests.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <linux/ioctl.h>

namespace ctlio {

struct slot_io_arg {
  uint32_t signo;   // register-signal: signal number
  uint32_t data;    // value written or read; mask, pid, time-out per request
  uint32_t aux2;    // 0 for the backplane-EEPROM byte requests
  uint32_t aux3;    // 1 for the register-signal request
  uint32_t hi;      // EEPROM address bits 8..15 in; serial number bytes 0..3 out
  uint32_t lo;      // EEPROM address bits 0..7 in; SN bytes 4..7, status out
  uint32_t offset;  // register offset, memory address or LED number
  uint32_t key;     // watchdog guard value
};

static_assert(sizeof(slot_io_arg) == 32);
static_assert(offsetof(slot_io_arg, signo) == 0 && offsetof(slot_io_arg, data) == 4 &&
              offsetof(slot_io_arg, aux2) == 8 && offsetof(slot_io_arg, aux3) == 12 &&
              offsetof(slot_io_arg, hi) == 16 && offsetof(slot_io_arg, lo) == 20 &&
              offsetof(slot_io_arg, offset) == 24 && offsetof(slot_io_arg, key) == 28);

// Read-direction requests of type 'W' with a 4-byte argument size, as the
// driver defines them (the record itself is 32 bytes; the size field is
// historical and must stay 4).
constexpr unsigned long slot_ioc(unsigned nr) { return _IOR('W', nr, int); }

constexpr unsigned long SLOT_IOC_SYSTEM_STATUS = slot_ioc(0x00);
constexpr unsigned long SLOT_IOC_SET_SIGNAL = slot_ioc(0x01);
constexpr unsigned long SLOT_IOC_READ_BYTE = slot_ioc(0x02);
constexpr unsigned long SLOT_IOC_WRITE_BYTE = slot_ioc(0x03);
constexpr unsigned long SLOT_IOC_SELECT_SLOT = slot_ioc(0x04);
constexpr unsigned long SLOT_IOC_EEP_READ = slot_ioc(0x05);
constexpr unsigned long SLOT_IOC_EEP_WRITE = slot_ioc(0x06);
constexpr unsigned long SLOT_IOC_EEP_WRITE_ENABLE = slot_ioc(0x07);
constexpr unsigned long SLOT_IOC_EEP_WRITE_DISABLE = slot_ioc(0x08);
constexpr unsigned long SLOT_IOC_READ_SN = slot_ioc(0x09);
constexpr unsigned long SLOT_IOC_SRAM_READ = slot_ioc(0x1A);
constexpr unsigned long SLOT_IOC_SRAM_WRITE = slot_ioc(0x1B);
constexpr unsigned long SLOT_IOC_WDT_ENABLE = slot_ioc(0x1C);
constexpr unsigned long SLOT_IOC_WDT_DISABLE = slot_ioc(0x1D);
constexpr unsigned long SLOT_IOC_WDT_SW_EVENT = slot_ioc(0x1E);
constexpr unsigned long SLOT_IOC_WDT_CLEAR_SW_EVENT = slot_ioc(0x1F);
constexpr unsigned long SLOT_IOC_TIMER_ENABLE = slot_ioc(0x20);
constexpr unsigned long SLOT_IOC_TIMER_DISABLE = slot_ioc(0x21);
constexpr unsigned long SLOT_IOC_READ_BACK_BYTE = slot_ioc(0x22);
constexpr unsigned long SLOT_IOC_SET_LED = slot_ioc(0x24);
constexpr unsigned long SLOT_IOC_READ_ROTARY = slot_ioc(0x29);
constexpr unsigned long SLOT_IOC_SET_ATOM_LED = slot_ioc(0x2A);
constexpr unsigned long SLOT_IOC_READ_WORD = slot_ioc(0x2B);
constexpr unsigned long SLOT_IOC_WRITE_WORD = slot_ioc(0x2C);

static_assert(SLOT_IOC_SYSTEM_STATUS == 0x80045700UL);
static_assert(SLOT_IOC_SET_SIGNAL == 0x80045701UL);
static_assert(SLOT_IOC_READ_BYTE == 0x80045702UL);
static_assert(SLOT_IOC_WRITE_BYTE == 0x80045703UL);
static_assert(SLOT_IOC_SELECT_SLOT == 0x80045704UL);
static_assert(SLOT_IOC_EEP_READ == 0x80045705UL);
static_assert(SLOT_IOC_EEP_WRITE == 0x80045706UL);
static_assert(SLOT_IOC_EEP_WRITE_ENABLE == 0x80045707UL);
static_assert(SLOT_IOC_EEP_WRITE_DISABLE == 0x80045708UL);
static_assert(SLOT_IOC_READ_SN == 0x80045709UL);
static_assert(SLOT_IOC_SRAM_READ == 0x8004571AUL);
static_assert(SLOT_IOC_SRAM_WRITE == 0x8004571BUL);
static_assert(SLOT_IOC_WDT_ENABLE == 0x8004571CUL);
static_assert(SLOT_IOC_WDT_DISABLE == 0x8004571DUL);
static_assert(SLOT_IOC_WDT_SW_EVENT == 0x8004571EUL);
static_assert(SLOT_IOC_WDT_CLEAR_SW_EVENT == 0x8004571FUL);
static_assert(SLOT_IOC_TIMER_ENABLE == 0x80045720UL);
static_assert(SLOT_IOC_TIMER_DISABLE == 0x80045721UL);
static_assert(SLOT_IOC_READ_BACK_BYTE == 0x80045722UL);
static_assert(SLOT_IOC_SET_LED == 0x80045724UL);
static_assert(SLOT_IOC_READ_ROTARY == 0x80045729UL);
static_assert(SLOT_IOC_SET_ATOM_LED == 0x8004572AUL);
static_assert(SLOT_IOC_READ_WORD == 0x8004572BUL);
static_assert(SLOT_IOC_WRITE_WORD == 0x8004572CUL);

// Slot numbers: 0 backplane controller, 1..8 I/O slots, 9 system registers.
constexpr int kSlotCount = 10;
constexpr int kSystemSlot = 9;

}  // namespace ctlio
