// slot/board/clocks.cpp: wall-clock milliseconds, the backplane's tick counter and
// milliseconds since boot.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>

#include "ctlio/system.h"
#include "platform/platform.h"
#include "slot/slot_access.h"

namespace {

constexpr uint32_t kTicks = 20;  // four counter bytes, lowest first
constexpr int kTickReads = 8;

// The counter bytes, read one at a time from the lowest upward.
ctlio::Result<uint32_t> read_ticks() {
  uint32_t value = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    auto b = ctlio::slot::read_system_register(kTicks + i);
    if (!b) return b.failure();
    value |= static_cast<uint32_t>(*b) << (8 * i);
  }
  return value;
}

}  // namespace

extern "C" {

CTLIO_API uint32_t GetTimeTicks_ms(void) {
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                ctlio::platform::wall_now().time_since_epoch())
                .count();
  uint64_t s = static_cast<uint64_t>(us / 1000000), frac = static_cast<uint64_t>(us % 1000000);
  return static_cast<uint32_t>(s * 1000u + frac / 1000u);
}

CTLIO_API uint32_t GetTimeTicks(void) {
  // The counter runs while its bytes are read: a carry between two byte
  // reads gives a torn value. Two reads that agree on the upper three bytes
  // bracket the second read's low byte, so that value was real.
  auto first = read_ticks();
  if (!first) return 0;
  uint32_t previous = *first;
  for (int i = 0; i < kTickReads; ++i) {
    auto current = read_ticks();
    if (!current) return 0;
    if ((*current >> 8) == (previous >> 8)) return *current;
    previous = *current;
  }
  return previous;
}

CTLIO_API uint32_t Getjiffies(void) {
  std::string text;
  errno = 0;
  if (!ctlio::platform::read_text("/proc/uptime", text)) {
    if (errno == 0) errno = ENOENT;
    std::perror("open");
    return 0;
  }
  text = text.substr(0, 64);
  // "seconds.hundredths idle"
  uint64_t seconds = 0, hundredths = 0;
  size_t i = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    seconds = seconds * 10 + static_cast<uint64_t>(text[i] - '0');
  if (i < text.size() && text[i] == '.') {
    ++i;
    int digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 2; ++i, ++digits)
      hundredths = hundredths * 10 + static_cast<uint64_t>(text[i] - '0');
    if (digits == 1) hundredths *= 10;
  }
  return static_cast<uint32_t>((seconds * 100 + hundredths) * 10);
}

}  // extern "C"
