// tests/model_server.h: the test register map served through the library's
// own server calls (TCP, RTU or ASCII), for peers acting as clients.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "ctlio.h"
#include "peers/model.h"

namespace ctlio::test {

struct ModelMap {
  std::array<uint8_t, kModelSize> coils{}, discrete{};
  std::array<uint16_t, kModelSize> holding{}, input{};
  ModelMap() {
    for (int i = 0; i < kModelSize; ++i) {
      coils[i] = static_cast<uint8_t>(model_coil(i));
      discrete[i] = static_cast<uint8_t>(model_discrete(i));
      holding[i] = model_holding(i);
      input[i] = model_input(i);
    }
  }

  // Answers one request: the function code to reply with (bit 7 set for an
  // exception) and the reply data in `out` (length in `n`).
  uint8_t answer(uint32_t fc, const uint8_t* data, uint32_t start, uint32_t qty, uint8_t* out, uint16_t& n) {
    const auto exception = [&](uint8_t code) {
      out[0] = code;
      n = 1;
      return static_cast<uint8_t>(fc | 0x80);
    };
    const bool single = fc == 5 || fc == 6;
    if (start + (single ? 1 : qty) > kModelSize) return exception(2);
    n = 0;
    switch (fc) {
      case 1: case 2: {
        const auto& bits = fc == 1 ? coils : discrete;
        n = static_cast<uint16_t>((qty + 7) / 8);
        for (uint16_t i = 0; i < n; ++i) out[i] = 0;
        for (uint32_t i = 0; i < qty; ++i)
          if (bits[start + i]) out[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
        return static_cast<uint8_t>(fc);
      }
      case 3: case 4: {
        const auto& regs = fc == 3 ? holding : input;
        for (uint32_t i = 0; i < qty; ++i) {
          out[2 * i] = static_cast<uint8_t>(regs[start + i] >> 8);
          out[2 * i + 1] = static_cast<uint8_t>(regs[start + i]);
        }
        n = static_cast<uint16_t>(2 * qty);
        return static_cast<uint8_t>(fc);
      }
      case 5:
        coils[start] = data[0] == 0xFF;
        out[0] = data[0];
        out[1] = data[1];
        return 5;
      case 6:
        holding[start] = static_cast<uint16_t>(data[0] << 8 | data[1]);
        out[0] = data[0];
        out[1] = data[1];
        return 6;
      case 15:
        for (uint32_t i = 0; i < qty; ++i) coils[start + i] = (data[i / 8] >> (i % 8)) & 1;
        out[0] = static_cast<uint8_t>(qty >> 8);
        out[1] = static_cast<uint8_t>(qty);
        return 15;
      case 16:
        for (uint32_t i = 0; i < qty; ++i) holding[start + i] = static_cast<uint16_t>(data[2 * i] << 8 | data[2 * i + 1]);
        out[0] = static_cast<uint8_t>(qty >> 8);
        out[1] = static_cast<uint8_t>(qty);
        return 16;
      default:
        return exception(1);
    }
  }
};

// Serves TCP requests on `listener` until `done()` says so. Counts the
// requests answered.
inline int serve_tcp(int32_t listener, ModelMap& map, const std::function<bool()>& done, uint8_t unit = 0) {
  int served = 0;
  while (!done()) {
    uint32_t tid = 0, fc = 0, start = 0, qty = 0;
    int32_t client = -1;
    uint8_t data[2048];
    const int32_t n = modbusReadE(listener, unit, &tid, &client, &fc, data, sizeof data, &start, &qty, 50);
    if (n < 0) continue;
    uint8_t out[2048];
    uint16_t len = 0;
    const uint8_t rfc = map.answer(fc, data, start, qty, out, len);
    if (modbusReplyE(listener, kModelUnit, tid, client, rfc, out, len, static_cast<uint16_t>(start)) == 0) ++served;
  }
  return served;
}

}  // namespace ctlio::test

namespace ctlio::test {

// Serves RTU (ascii false) or ASCII requests on COM port `port` as unit
// kModelUnit until `done()` says so.
inline int serve_serial(int8_t port, ModelMap& map, const std::function<bool()>& done, bool ascii) {
  int served = 0;
  while (!done()) {
    uint32_t fc = 0, start = 0, qty = 0;
    uint8_t data[2048];
    const int32_t n = ascii ? modbusReadA(port, kModelUnit, &fc, data, sizeof data, &start, &qty, 50)
                            : modbusRead(port, kModelUnit, &fc, data, sizeof data, &start, &qty, 50);
    if (n < 0) continue;
    uint8_t out[2048];
    uint16_t len = 0;
    const uint8_t rfc = map.answer(fc, data, start, qty, out, len);
    const int32_t r = ascii ? modbusReplyA(port, kModelUnit, rfc, out, len, static_cast<uint16_t>(start))
                            : modbusReply(port, kModelUnit, rfc, out, len, static_cast<uint16_t>(start));
    if (r == 0) ++served;
  }
  return served;
}

}  // namespace ctlio::test
