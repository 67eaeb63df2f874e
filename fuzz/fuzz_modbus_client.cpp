// Fuzz target: any reply to a client request, over RTU, ASCII and TCP. The
// first bytes pick the transport and the request; the rest is what the peer
// answers (for TCP and RTU optionally given a correct header or CRC, so that
// the parsers behind those checks are reached too).
#include <cstring>

#include "modbus_link.h"

namespace {

struct Links {
  fuzz::PtyLink pty;
  fuzz::TcpLink tcp;
  fuzz::Answer serial_answer, tcp_answer;
  uint16_t next_tid = 0;
  Links() {
    std::thread(fuzz::answer_loop, pty.master, &serial_answer).detach();
    std::thread(fuzz::answer_loop, tcp.peer, &tcp_answer).detach();
  }
};

constexpr uint8_t kFunctions[] = {1, 2, 3, 4, 5, 6, 15, 16, 70};
constexpr uint8_t kSubs[] = {0, 4, 5, 6, 7, 8, 32, 37, 38, 41, 42};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Links links;
  if (size < 5 || size > 3000) return 0;
  const uint8_t mode = data[0] % 3;
  const bool fix = data[0] & 0x80;
  const uint8_t fc = kFunctions[data[1] % sizeof kFunctions];
  const uint16_t start = fc == 70 ? kSubs[data[2] % sizeof kSubs] : data[2];
  const uint16_t qty = static_cast<uint16_t>(data[3] % 130);
  const uint16_t bufsize = static_cast<uint16_t>(data[4] * 2);
  data += 5;
  size -= 5;
  std::vector<uint8_t> reply(data, data + size);
  std::vector<uint8_t> buffer(bufsize + 1, 0x5A);
  int r = 0;
  switch (mode) {
    case 0:
      if (fix && reply.size() >= 4) {
        const uint16_t crc = fuzz::crc16(reply.data(), reply.size() - 2);
        reply[reply.size() - 2] = static_cast<uint8_t>(crc);
        reply[reply.size() - 1] = static_cast<uint8_t>(crc >> 8);
      }
      links.serial_answer.set(reply.data(), reply.size());
      r = modbusRequest(fuzz::kComPort, 17, fc, start, qty, buffer.data(), bufsize, 3, nullptr);
      break;
    case 1:
      links.serial_answer.set(reply.data(), reply.size());
      r = modbusRequestA(fuzz::kComPort, 17, fc, start, qty, buffer.data(), bufsize, 3, nullptr);
      break;
    default:
      if (fix && reply.size() >= 6) {
        reply[0] = static_cast<uint8_t>(links.next_tid >> 8);
        reply[1] = static_cast<uint8_t>(links.next_tid);
        reply[2] = reply[3] = 0;
        reply[4] = static_cast<uint8_t>((reply.size() - 6) >> 8);
        reply[5] = static_cast<uint8_t>(reply.size() - 6);
      }
      links.tcp_answer.set(reply.data(), reply.size());
      r = modbusRequestE(links.tcp.client, 17, fc, start, qty, buffer.data(), bufsize, 3, 0);
      ++links.next_tid;
      break;
  }
  // The call never writes past the size it was given.
  if (buffer[bufsize] != 0x5A) std::abort();
  if (!(r == 0 || r == 1 || r == 11 || r == 12 || r == 13 || r == 15 || r == 20 || r == -1)) std::abort();
  return 0;
}
