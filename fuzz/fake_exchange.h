// fuzz/fake_exchange.h: the in-process exchange of the protocol-family fuzz
// targets. It hands the fuzzed bytes to the family as the exchange layer
// would: at most 250 characters, cut at the first CR or NUL, NUL-terminated.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace fuzz {

struct FuzzedReplies {
  const uint8_t* bytes = nullptr;
  size_t size = 0;
  uint16_t status = 0;  // what every exchange returns
  int exchanges = 0;
  // When set, each exchange consumes its reply and its CR, so a second
  // exchange gets the rest of the input; otherwise every exchange gets the
  // same reply.
  bool consume = false;

  void start(const uint8_t* data, size_t n, uint16_t exchange_status, bool consume_replies) {
    bytes = data;
    size = n;
    status = exchange_status;
    exchanges = 0;
    consume = consume_replies;
  }
};

inline FuzzedReplies g_replies;

inline uint16_t fake_exchange(uint8_t, const char* command, char* reply, uint16_t, uint16_t) {
  if (command == nullptr || std::strlen(command) > 250) std::abort();
  FuzzedReplies& r = g_replies;
  size_t n = 0;
  while (n < r.size && n < 250 && r.bytes[n] != '\r' && r.bytes[n] != '\0') {
    reply[n] = static_cast<char>(r.bytes[n]);
    ++n;
  }
  reply[n] = '\0';
  if (r.consume) {
    size_t used = n < r.size ? n + 1 : n;
    r.bytes += used;
    r.size -= used;
  }
  ++r.exchanges;
  return r.status;
}

}  // namespace fuzz
