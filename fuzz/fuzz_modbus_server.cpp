// Fuzz target: any bytes arriving at a server, over RTU, ASCII and TCP. The
// first byte picks the transport (and for RTU whether the CRC is made right),
// the second the own address; the rest is the incoming traffic.
#include <termios.h>

#include "modbus_link.h"

namespace {

struct Links {
  fuzz::PtyLink pty;
  fuzz::TcpLink tcp;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Links links;
  if (size < 3 || size > 3000) return 0;
  const uint8_t mode = data[0] % 3;
  const bool fix = data[0] & 0x80;
  const uint8_t own = data[1] & 0x03;
  const uint16_t bufsize = static_cast<uint16_t>(data[2] * 4);
  std::vector<uint8_t> traffic(data + 3, data + size);
  std::vector<uint8_t> buffer(bufsize + 1, 0x5A);
  uint32_t fc = 0, start = 0, qty = 0, tid = 0;
  int32_t client = 0;
  if (mode < 2) {
    if (fix && mode == 0 && traffic.size() >= 4) {
      const uint16_t crc = fuzz::crc16(traffic.data(), traffic.size() - 2);
      traffic[traffic.size() - 2] = static_cast<uint8_t>(crc);
      traffic[traffic.size() - 1] = static_cast<uint8_t>(crc >> 8);
    }
    if (!traffic.empty() && ::write(links.pty.master, traffic.data(), traffic.size()) < 0) std::abort();
    for (int i = 0; i < 3; ++i) {
      const int r = mode == 0 ? modbusRead(fuzz::kComPort, own, &fc, buffer.data(), bufsize, &start, &qty, 2)
                              : modbusReadA(fuzz::kComPort, own, &fc, buffer.data(), bufsize, &start, &qty, 2);
      if (r > static_cast<int>(bufsize)) std::abort();
    }
    ::tcflush(links.pty.slave, TCIFLUSH);
  } else {
    const int fd = links.tcp.connect_client();
    if (!traffic.empty() && ::send(fd, traffic.data(), traffic.size(), MSG_NOSIGNAL) < 0) std::abort();
    for (int i = 0; i < 4; ++i) {
      const int r = modbusReadE(links.tcp.listener, own, &tid, &client, &fc, buffer.data(), bufsize, &start, &qty, 2);
      if (r > static_cast<int>(bufsize)) std::abort();
    }
    ::close(fd);
    // The server notices the close and frees the client's record.
    while (modbusReadE(links.tcp.listener, own, &tid, &client, &fc, buffer.data(), bufsize, &start, &qty, 1) != -15) {}
  }
  if (buffer[bufsize] != 0x5A) std::abort();
  return 0;
}
