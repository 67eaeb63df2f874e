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
#include "slot/board/ops.h"

namespace ctlio::slot::board {
namespace {

// The guard value the slot driver expects for the module-watchdog requests.
constexpr uint32_t kModuleWatchdogKey = 0x5A5A;
constexpr uint32_t kR3600MaxSeconds = 510;
constexpr uint32_t kE38xxMinSeconds = 7, kE38xxMaxSeconds = 1026, kE38xxMargin = 3;
constexpr int kOutOfRange = 20, kDeviceFailed = 8;

// Descriptor of "/dev/watchdog" while armed; 0 when closed (never stdin).
int E38XX_WDT_fd = 0;

// The guard value of the system-watchdog requests (Geode, Z520).
constexpr uint32_t kSystemWatchdogKey = 0;

// The watchdog driver module of the E38xx board is loaded.
bool tco_driver_loaded() {
  std::string modules;
  if (!platform::read_text("/proc/modules", modules)) return false;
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
  bool written = platform::device_write(fd, "V", 1) == 1;
  bool closed = platform::close_device(fd) == 0;
  return written && closed ? 0 : -1;
}

}  // namespace

int e38xx_enable_sys_wdt(uint32_t ms) {
  if (!tco_driver_loaded()) return -1;
  if (E38XX_WDT_fd <= 0) {
    int fd = platform::open_device("/dev/watchdog", O_RDWR);
    if (fd <= 0) return kDeviceFailed;
    E38XX_WDT_fd = fd;
  }
  uint32_t s = ms / 1000;
  if (s < kE38xxMinSeconds || s > kE38xxMaxSeconds) {
    magic_close();
    return kOutOfRange;
  }
  int timeout = static_cast<int>(s - kE38xxMargin);
  if (platform::device_ioctl(E38XX_WDT_fd, WDIOC_SETTIMEOUT, &timeout) < 0) {
    magic_close();
    return kDeviceFailed;
  }
  return 0;
}

int e38xx_reload_sys_wdt() {
  if (E38XX_WDT_fd <= 0) return -1;
  int dummy = 0;
  return platform::device_ioctl(E38XX_WDT_fd, WDIOC_KEEPALIVE, &dummy) < 0 ? -1 : 0;
}

int e38xx_disable_sys_wdt() { return magic_close(); }

int driver_enable_sys_wdt(uint32_t ms) { return requests::status(requests::wdt_enable(ms, kSystemWatchdogKey)); }

int driver_disable_sys_wdt() { return requests::status(requests::wdt_disable(kSystemWatchdogKey)); }

int r3600_enable_sys_wdt(uint32_t ms) {
  if (ms / 1000 > kR3600MaxSeconds) return kOutOfRange;
  return kv5x_6x95_wdt(ms);
}

}  // namespace ctlio::slot::board

namespace ctlio::state_hooks {
namespace {
void reset_watchdog() {
  int& fd = slot::board::E38XX_WDT_fd;
  if (fd > 0) platform::close_device(fd);
  fd = 0;
}
const Reset registered_watchdog(Stage::Handlers, reset_watchdog);
}  // namespace
}  // namespace ctlio::state_hooks

using namespace ctlio::slot;
using namespace ctlio::slot::board;

extern "C" {

CTLIO_API int EnableSysWDT(uint32_t ms) { return call(ops().enable_sys_wdt, __func__, ms); }

CTLIO_API int ReloadSysWDT(void) { return call(ops().reload_sys_wdt, __func__); }

CTLIO_API int DisableSysWDT(void) { return call(ops().disable_sys_wdt, __func__); }

CTLIO_API int EnableWDT(uint32_t timeout) {
  if (ops().halves_module_wdt) timeout >>= 1;
  return requests::status(requests::wdt_enable(timeout, kModuleWatchdogKey));
}

CTLIO_API int DisableWDT(void) { return requests::status(requests::wdt_disable(kModuleWatchdogKey)); }

}  // extern "C"
