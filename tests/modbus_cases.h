// tests/modbus_cases.h: client cases shared by the three transports: the
// request each call must put on the wire and the reply it gets, as bodies
// (unit or address first, no CRC, LRC or MBAP header).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace ctlio::test {

using Bytes = std::vector<uint8_t>;

// The reply body a case answers with, built from the request body.
using Reply = std::function<Bytes(const Bytes& request_body)>;
inline Reply fixed(Bytes b) { return [b](const Bytes&) { return b; }; }
inline Reply echo() { return [](const Bytes& r) { return Bytes(r.begin(), r.begin() + 6); }; }

struct ClientCase {
  const char* name;
  uint8_t fc;
  uint16_t start, qty;
  Bytes request_data;  // data given to the call
  Bytes expect_request; // body expected on the wire (unit first)
  Reply reply;
  int status;
  Bytes expect_data;   // leading bytes of the data buffer after the call
};

inline const ClientCase kClientCases[] = {
    {"read coils", 1, 0x10, 10, {}, {17, 1, 0, 0x10, 0, 10}, fixed({17, 1, 2, 0xAA, 0x01}), 0, {0xAA, 0x01}},
    {"read discrete", 2, 3, 8, {}, {17, 2, 0, 3, 0, 8}, fixed({17, 2, 1, 0x5A}), 0, {0x5A}},
    {"read holding", 3, 0x0102, 2, {}, {17, 3, 1, 2, 0, 2}, fixed({17, 3, 4, 0x12, 0x34, 0x56, 0x78}), 0,
     {0x12, 0x34, 0x56, 0x78}},
    {"read input", 4, 9, 1, {}, {17, 4, 0, 9, 0, 1}, fixed({17, 4, 2, 0xBE, 0xEF}), 0, {0xBE, 0xEF}},
    {"write coil on", 5, 7, 1, {1}, {17, 5, 0, 7, 0xFF, 0}, echo(), 0, {}},
    {"write coil off", 5, 7, 1, {0}, {17, 5, 0, 7, 0, 0}, echo(), 0, {}},
    {"write register", 6, 8, 1, {0xBE, 0xEF}, {17, 6, 0, 8, 0xBE, 0xEF}, echo(), 0, {}},
    {"write coils", 15, 20, 10, {0x55, 0x02}, {17, 15, 0, 20, 0, 10, 2, 0x55, 0x02}, echo(), 0, {}},
    {"write coils, 0", 15, 20, 0, {0}, {17, 15, 0, 20, 0, 0, 1}, echo(), 0, {}},
    {"write registers", 16, 30, 2, {1, 2, 3, 4}, {17, 16, 0, 30, 0, 2, 4, 1, 2, 3, 4}, echo(), 0, {}},
    {"write registers, 0", 16, 30, 0, {}, {17, 16, 0, 30, 0, 0, 0}, echo(), 0, {}},
    {"70 sub 0", 70, 0, 2, {9, 8}, {17, 70, 0, 9, 8}, fixed({17, 70, 0, 1, 2, 3, 4}), 0, {1, 2, 3, 4, 0, 0}},
    {"70 sub 4", 70, 4, 0, {}, {17, 70, 4}, fixed({17, 70, 4, 1, 2, 3, 4}), 0, {1, 2, 3, 4, 0, 0}},
    {"70 sub 32", 70, 32, 1, {7}, {17, 70, 32, 7}, fixed({17, 70, 32, 1, 2, 3, 4}), 0, {1, 2, 3, 4}},
    {"70 sub 5", 70, 5, 1, {7}, {17, 70, 5, 7}, fixed({17, 70, 5, 1, 2, 3, 4, 5, 6, 7, 8}), 0,
     {1, 2, 3, 4, 5, 6, 7, 8, 0, 0}},
    {"70 sub 6", 70, 6, 0, {}, {17, 70, 6}, fixed({17, 70, 6, 1, 2, 3, 4, 5, 6, 7, 8}), 0, {1, 2, 3, 4, 5, 6, 7, 8}},
    {"70 sub 7", 70, 0x0107, 0, {}, {17, 70, 7}, fixed({17, 70, 7, 9}), 0, {9, 0, 0}},
    {"70 sub 8", 70, 8, 0, {}, {17, 70, 8}, fixed({17, 70, 8, 9}), 0, {9, 0, 0}},
    {"70 sub 37", 70, 37, 0, {}, {17, 70, 37}, fixed({17, 70, 37, 9}), 0, {9}},
    {"70 sub 38", 70, 38, 0, {}, {17, 70, 38}, fixed({17, 70, 38, 9}), 0, {9}},
    {"70 sub 41", 70, 41, 0, {}, {17, 70, 41}, fixed({17, 70, 41, 9}), 0, {9}},
    {"70 sub 42", 70, 42, 0, {}, {17, 70, 42}, fixed({17, 70, 42, 9}), 0, {9}},
    {"exception", 3, 0, 2, {}, {17, 3, 0, 0, 0, 2}, fixed({17, 0x83, 2}), 13, {2}},
    {"wrong unit", 3, 0, 1, {}, {17, 3, 0, 0, 0, 1}, fixed({18, 3, 2, 0, 1}), 12, {}},
    {"wrong function", 3, 0, 1, {}, {17, 3, 0, 0, 0, 1}, fixed({17, 4, 2, 0, 1}), 12, {}},
    {"wrong byte count", 3, 0, 2, {}, {17, 3, 0, 0, 0, 2}, fixed({17, 3, 2, 0, 1, 0, 2}), 12, {}},
    {"short data", 3, 0, 2, {}, {17, 3, 0, 0, 0, 2}, fixed({17, 3, 4, 0, 1}), 12, {}},
    {"echo mismatch", 6, 8, 1, {1, 2}, {17, 6, 0, 8, 1, 2}, fixed({17, 6, 0, 8, 1, 3}), 12, {}},
    {"70 reply too short", 70, 0, 0, {}, {17, 70, 0}, fixed({17, 70, 0, 1}), 12, {}},
};


}  // namespace ctlio::test
