// sim/watchdog_device.h: the Linux watchdog device "/dev/watchdog" of the
// E38xx board. One opener at a time; opening starts the timer; any write
// or WDIOC_KEEPALIVE reloads it; a close stops it only right after the
// magic character 'V' was written.
#pragma once

#include <chrono>
#include <memory>

#include "sim/sim.h"

namespace ctlio::sim {

class CTLIO_SIM_API WatchdogDevice {
 public:
  // The opener to register with World::add_node.
  Opener opener();

  bool open = false;
  bool running = false;
  int timeout_s = 30;  // the driver's default
  int keepalives = 0;
  int opens = 0;
  bool unexpected_close = false;  // closed without the magic character
  // Whether the board would have been reset by now.
  bool expired() const;

 private:
  friend class WatchdogNode;
  void kick();
  std::chrono::microseconds last_kick_{0};
  bool magic_ = false;
};

}  // namespace ctlio::sim
