// sim/watchdog_device.cpp: the watchdog device node.
#include "sim/watchdog_device.h"

#include <cerrno>
#include <linux/watchdog.h>

namespace ctlio::sim {

// Represents one open descriptor of the watchdog, while timer state and counters live in the
// WatchdogDevice and outlast a close. The opener checks the platform and the single-open flag,
// starts the timer and hands out a node; writes and keepalives then reload it, and the node's
// destructor decides whether it stops. The device must outlive its opener and nodes, which hold
// plain references to it.
class WatchdogNode : public Node {
 public:
  explicit WatchdogNode(WatchdogDevice& d) : d_(d) {}
  ~WatchdogNode() override {
    d_.open = false;
    if (d_.magic_) d_.running = false;
    else d_.unexpected_close = true;  // the timer keeps running
  }
  int ioctl(unsigned long request, void* arg) override {
    switch (request) {
      case WDIOC_KEEPALIVE:
        ++d_.keepalives;
        d_.kick();
        return 0;
      case WDIOC_SETTIMEOUT: {
        if (!arg) return fail(EFAULT);
        int t = *static_cast<int*>(arg);
        if (t < 1 || t > 1023) return fail(EINVAL);  // the timer's hardware range
        d_.timeout_s = t;
        d_.kick();
        return 0;
      }
      case WDIOC_GETTIMEOUT:
        if (!arg) return fail(EFAULT);
        *static_cast<int*>(arg) = d_.timeout_s;
        return 0;
      default:
        return fail(ENOTTY);
    }
  }
  ssize_t write(const void* buf, size_t len) override {
    const char* c = static_cast<const char*>(buf);
    // Each write judges afresh: "V" followed by a separate "1" no longer allows a clean stop,
    // while "V1" in one write does.
    d_.magic_ = false;
    for (size_t i = 0; i < len; ++i)
      if (c[i] == 'V') d_.magic_ = true;
    d_.kick();
    return static_cast<ssize_t>(len);
  }

 private:
  static int fail(int e) {
    errno = e;
    return -1;
  }
  WatchdogDevice& d_;
};

Opener WatchdogDevice::opener() {
  return [this](const std::string&, int) {
    Opened o;
    if (World::get().board().platform() != 4) {
      o.error = ENOENT;
      return o;
    }
    if (open) {
      o.error = EBUSY;
      return o;
    }
    open = running = true;
    // A 'V' from an earlier session must not count for this one.
    magic_ = false;
    unexpected_close = false;
    ++opens;
    kick();
    o.node = std::make_unique<WatchdogNode>(*this);
    return o;
  };
}

void WatchdogDevice::kick() {
  last_kick_ = World::get().clock().now();
}

bool WatchdogDevice::expired() const {
  // The comparison is strict: exactly 30 s after the last reload, a 30 s timeout has not yet
  // expired.
  return running && World::get().clock().now() - last_kick_ > std::chrono::seconds(timeout_s);
}

}  // namespace ctlio::sim
