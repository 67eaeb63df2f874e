// slot/board/watchdog.cpp: the system watchdog of every board and the backplane's
// module watchdog. The E38xx board uses the Linux watchdog device: opening
// it starts the timer, only the magic character 'V' before the close stops it.
#include <fcntl.h>
#include <linux/watchdog.h>
#include <string>

#include "ctlio/system.h"
#include "platform/platform.h"
#include "slot/slot_access.h"
#include "platform/state_hooks.h"
#include "slot/board/system_internal.h"

namespace {

using ctlio::slot::board::Board;

// The guard value the slot driver expects for the module-watchdog requests.
constexpr uint32_t kModuleWatchdogKey = 0x5A5A;
constexpr uint32_t kR3600MaxSeconds = 510;
constexpr uint32_t kE38xxMinSeconds = 7, kE38xxMaxSeconds = 1026, kE38xxMargin = 3;
constexpr int kOutOfRange = 20, kDeviceFailed = 8;

// Descriptor of "/dev/watchdog" while armed; 0 when closed (never stdin).
int E38XX_WDT_fd = 0;

int watchdog_request(unsigned long code, uint32_t key, uint32_t data = 0) {
  ctlio::slot_io_arg a{};
  a.key = key;
  a.data = data;
  return ctlio::slot::request(0, code, a) < 0 ? -1 : 0;
}

// The watchdog driver module of the E38xx board is loaded.
bool tco_driver_loaded() {
  std::string modules;
  if (!ctlio::platform::read_text("/proc/modules", modules)) return false;
  for (size_t pos = 0; pos < modules.size();) {
    size_t end = modules.find('\n', pos);
    std::string_view line(modules.data() + pos, (end == std::string::npos ? modules.size() : end) - pos);
    if (line.substr(0, 9) == "iTCO_wdt ") return true;
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return false;
}

// Stops the timer with the magic close; 0, or -1 when the write failed
// (the device is closed either way).
int magic_close() {
  int fd = E38XX_WDT_fd;
  E38XX_WDT_fd = 0;
  if (fd <= 0) return -1;
  bool written = ctlio::platform::device_write(fd, "V", 1) == 1;
  bool closed = ctlio::platform::close_device(fd) == 0;
  return written && closed ? 0 : -1;
}

int e38xx_enable(uint32_t ms) {
  if (!tco_driver_loaded()) return -1;
  if (E38XX_WDT_fd <= 0) {
    int fd = ctlio::platform::open_device("/dev/watchdog", O_RDWR);
    if (fd <= 0) return kDeviceFailed;
    E38XX_WDT_fd = fd;
  }
  uint32_t s = ms / 1000;
  if (s < kE38xxMinSeconds || s > kE38xxMaxSeconds) {
    magic_close();
    return kOutOfRange;
  }
  int timeout = static_cast<int>(s - kE38xxMargin);
  if (ctlio::platform::device_ioctl(E38XX_WDT_fd, WDIOC_SETTIMEOUT, &timeout) < 0) {
    magic_close();
    return kDeviceFailed;
  }
  return 0;
}

}  // namespace

namespace ctlio::state_hooks {
namespace {
void reset_watchdog() {
  if (E38XX_WDT_fd > 0) ctlio::platform::close_device(E38XX_WDT_fd);
  E38XX_WDT_fd = 0;
}
const Reset registered_watchdog(Stage::Handlers, reset_watchdog);
}  // namespace
}  // namespace ctlio::state_hooks

extern "C" {

CTLIO_API int EnableSysWDT(uint32_t ms) {
  switch (ctlio::slot::board::board()) {
    case Board::Geode:
    case Board::AtomZ520: return watchdog_request(ctlio::SLOT_IOC_WDT_ENABLE, 0, ms);
    case Board::R3600Pci:
    case Board::R3600:
      if (ms / 1000 > kR3600MaxSeconds) return kOutOfRange;
      return kv5x_6x95_wdt(ms);
    case Board::AtomE38xx: return e38xx_enable(ms);
    default: return ctlio::slot::board::not_supported(__func__);
  }
}

CTLIO_API int ReloadSysWDT(void) {
  switch (ctlio::slot::board::board()) {
    case Board::R3600Pci:
    case Board::R3600: return kv5x_6x95_wdt_rlod();
    case Board::AtomE38xx: {
      if (E38XX_WDT_fd <= 0) return -1;
      int dummy = 0;
      return ctlio::platform::device_ioctl(E38XX_WDT_fd, WDIOC_KEEPALIVE, &dummy) < 0 ? -1 : 0;
    }
    default: return ctlio::slot::board::not_supported(__func__);
  }
}

CTLIO_API int DisableSysWDT(void) {
  switch (ctlio::slot::board::board()) {
    case Board::Geode:
    case Board::AtomZ520: return watchdog_request(ctlio::SLOT_IOC_WDT_DISABLE, 0);
    case Board::R3600Pci:
    case Board::R3600: return kv5x_6x95_wdt_dis();
    case Board::AtomE38xx: return magic_close();
    default: return ctlio::slot::board::not_supported(__func__);
  }
}

CTLIO_API int EnableWDT(uint32_t timeout) {
  Board b = ctlio::slot::board::board();
  // The drivers of these boards take half the time-out.
  if (b == Board::R3600Pci || b == Board::AtomE38xx) timeout >>= 1;
  return watchdog_request(ctlio::SLOT_IOC_WDT_ENABLE, kModuleWatchdogKey, timeout);
}

CTLIO_API int DisableWDT(void) { return watchdog_request(ctlio::SLOT_IOC_WDT_DISABLE, kModuleWatchdogKey); }

}  // extern "C"
