// serial/remote/call.cpp: the exchange shared by the ASCII-protocol families.
#include "serial/remote/call.h"

#include <algorithm>
#include <cstring>

#include "ctlio/serial.h"
#include "serial/remote/text.h"

namespace ctlio::serial::remote {
namespace {

uint16_t send_receive(uint8_t port, const char* command, char* reply, uint16_t timeout, uint16_t checksum) {
  return Send_Receive_Cmd(port, command, reply, timeout, checksum, nullptr);
}

// Shared by every Call in the process and read without a lock, so set_exchange belongs before any
// exchange is running.
ExchangeFn g_exchange = send_receive;

bool printable(unsigned c) { return c >= 0x21 && c <= 0x7E; }

// A bounded copy that always terminates the destination.
void copy_bounded(char* dst, size_t capacity, std::string_view src) {
  if (dst == nullptr || capacity == 0) return;
  size_t n = std::min(src.size(), capacity - 1);
  std::memcpy(dst, src.data(), n);
  dst[n] = '\0';
}

}  // namespace

void set_exchange(ExchangeFn fn) { g_exchange = fn ? fn : send_receive; }

Command::Command(char lead, uint8_t address) { put(lead).hex(address, 2); }

Command& Command::put(char c) {
  // A refused character is skipped and marks the whole command bad for good; later puts do not
  // clear the mark. Chained calls therefore need no checks, as Call::exchange tests ok() once.
  if (!printable(static_cast<unsigned char>(c)) || n_ >= buf_.size() - 1) {
    ok_ = false;
    return *this;
  }
  buf_[n_++] = c;
  return *this;
}

Command& Command::put(std::string_view s) {
  for (char c : s) put(c);
  return *this;
}

Command& Command::digit(unsigned v) {
  if (v > 9) {
    ok_ = false;
    return *this;
  }
  return put(static_cast<char>('0' + v));
}

Command& Command::zero_plus(unsigned v) {
  if (v > 0x7E - '0') {
    ok_ = false;
    return *this;
  }
  return put(static_cast<char>('0' + v));
}

Command& Command::hex(uint32_t v, int digits) {
  // Refuses a value too wide for its field rather than cutting it: 0x1F in one digit fails. Eight
  // digits skip the test, because shifting 32 bits by 32 is undefined.
  if (digits < 8 && (v >> (4 * digits)) != 0) {
    ok_ = false;
    return *this;
  }
  for (int i = digits - 1; i >= 0; --i) put(to_hex_digit(v >> (4 * i)));
  return *this;
}

Command& Command::dec(uint32_t v, int digits) {
  char tmp[12];
  int n = 0;
  do {
    tmp[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0 && n < 11);
  if (v != 0 || n > digits) {
    ok_ = false;
    return *this;
  }
  // The digits were collected lowest first, so zeros are added in front and the digits then taken
  // from the end: 42 in four digits gives "0042".
  for (int i = n; i < digits; ++i) put('0');
  while (n > 0) put(tmp[--n]);
  return *this;
}

void Call::echo_command(const Command& c) {
  if (!link_.echo) return;
  copy_bounded(send_, family_.echo_capacity, c.text());
  copy_bounded(reply_, family_.echo_capacity, "");
}

Reply Call::exchange(const Command& c, Expect expect, uint16_t bad_status, bool echo) {
  Reply r;
  if (!link_.address_ok) {
    r.status = kParameter;
    return r;
  }
  // The caller chooses bad_status, so an unusable command is reported as the parameter error it
  // came from.
  if (!c.ok() || c.text().size() >= family_.command.size()) {
    r.status = bad_status;
    return r;
  }
  if (family_.reply.size() < kReplyCapacity) {
    r.status = kExchangeFailed;
    return r;
  }
  // The command buffer keeps the last command, the reply buffer the last
  // reply; both are cleared first so nothing stale is ever parsed.
  copy_bounded(family_.command.data(), family_.command.size(), c.text());
  std::fill(family_.reply.begin(), family_.reply.end(), '\0');
  if (echo) echo_command(c);
  uint16_t st = g_exchange(link_.port, family_.command.data(), family_.reply.data(), link_.timeout, link_.checksum);
  family_.reply.back() = '\0';
  std::string_view raw(family_.reply.data(), strnlen(family_.reply.data(), family_.reply.size()));
  // Copied before the status and checksum steps, so the caller sees the full reply even when the
  // exchange fails.
  if (echo && link_.echo) copy_bounded(reply_, family_.echo_capacity, raw);
  if (st != 0) {
    r.status = st;
    return r;
  }
  if (link_.checksum != 0) {
    if (raw.size() < 2) {
      r.status = kBadReply;
      return r;
    }
    // Positions and lengths in the callers count without the two checksum characters, which are
    // dropped here.
    raw.remove_suffix(2);
  }
  // A view into the family's reply buffer: the next exchange overwrites it, so values must be
  // parsed before then.
  r.data = raw;
  // A lead of 0 accepts any first character and a negative length any size.
  if ((expect.lead != 0 && (raw.empty() || raw[0] != expect.lead)) ||
      (expect.length >= 0 && raw.size() != static_cast<size_t>(expect.length))) {
    r.status = kBadReply;
    return r;
  }
  return r;
}

}  // namespace ctlio::serial::remote
