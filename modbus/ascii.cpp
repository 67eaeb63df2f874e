// modbus/ascii.cpp: Modbus ASCII client and server on a COM port.
#include <algorithm>
#include <cstring>

#include "ctlio/modbus.h"
#include "modbus/ascii_codec.h"
#include "modbus/pdu.h"
#include "modbus/serial_client.h"
#include "modbus/serial_link.h"

namespace ctlio::modbus {
namespace {

using Text = std::array<uint8_t, kAsciiLimit>;

// Collects one frame: from its ':' (anything before it is line noise, and a
// new ':' starts the frame again) through CR LF. The frame length, or a
// status: 0 time-out, -1 link error, -11 longer than any frame. A non-zero
// `frame_time` gives a frame that has begun that long to complete.
int read_frame(int fd, Text& text, transport::Deadline deadline, std::chrono::milliseconds frame_time) {
  // These outlive each chunk, so a frame that arrives in several reads is still put together.
  size_t have = 0;
  bool begun = false;
  uint8_t chunk[256];
  for (;;) {
    const auto r = transport::read_some(fd, chunk, deadline);
    // A hang-up also gives 0 here. No frame can be mistaken for it, since even ':' CR LF alone has
    // length 3.
    if (!r) return link::status_of(r.fault(), 0);
    for (size_t i = 0; i < *r; ++i) {
      const uint8_t c = chunk[i];
      if (c == ':') {
        // The first ':' alone moves the deadline. A later ':' restarts the text but not the clock,
        // so repeated colons cannot stretch the wait.
        if (!begun && frame_time.count() > 0) deadline = transport::deadline_after(frame_time);
        begun = true;
        have = 0;
      }
      if (!begun) continue;
      // Tested before the store, so a frame of exactly kAsciiLimit characters (2 * 2048 + 5 =
      // 4101) still gets through when its last one is the LF.
      if (have == text.size()) return -11;
      text[have++] = c;
      // Looks back into `text` and not into the chunk, so a CR that ended one read still pairs
      // with the LF that starts the next.
      if (c == '\n' && have >= 2 && text[have - 2] == '\r') {
        // What came after the frame is the next one's.
        transport::unread(fd, {chunk + i + 1, *r - i - 1});
        return static_cast<int>(have);
      }
    }
  }
}

class AsciiClient final : public SerialClient {
  size_t frame(const Request& req, std::array<uint8_t, kWireLimit>& out) override {
    // Takes 2 * length + 5 characters: a 6-byte read request becomes 17. build_request keeps the
    // body within kFrameLimit, so the text fits `out`.
    return static_cast<size_t>(BinToAsc(reinterpret_cast<char*>(out.data()), req.body.data(),
                                        static_cast<int32_t>(req.length)));
  }

  int receive(int fd, const Request& req, transport::Deadline deadline, uint8_t* data, uint16_t size) override {
    Text text;
    // A frame time of 0 keeps the deadline of the whole exchange; a reply that has begun gets no
    // extra time.
    const int n = read_frame(fd, text, deadline, std::chrono::milliseconds(0));
    if (n == 0) return kTimeout;
    // Must come before the test for negative values, which passes the link error -1 on unchanged.
    if (n == -11) return kTooLong;
    if (n < 0) return n;
    // AscToBin stores the LRC byte as well: the longest text gives (4101 - 3) / 2 = 2049 bytes,
    // and there is room for 2050.
    std::array<uint8_t, kAsciiLimit / 2> body;
    const int len = AscToBin(body.data(), reinterpret_cast<const char*>(text.data()), n);
    if (len < 0) return kBadReply;
    return parse_reply(req, {body.data(), static_cast<size_t>(len)}, static_cast<size_t>(len), data, size);
  }
};

}  // namespace
}  // namespace ctlio::modbus

using namespace ctlio::modbus;

CTLIO_API int32_t modbusRequestA(uint8_t port, uint8_t slave, uint8_t function, uint16_t start, uint16_t quantity,
                                 uint8_t* data, uint16_t size, uint16_t timeout_ms, uint16_t* elapsed_ms) {
  AsciiClient client;
  return client.request(port, slave, function, start, quantity, data, size, timeout_ms, elapsed_ms);
}

CTLIO_API int32_t modbusReadA(int8_t port, uint8_t own_address, uint32_t* function, uint8_t* data, uint16_t size,
                              uint32_t* start, uint32_t* quantity, uint16_t timeout_ms) {
  const int fd = link::port_fd(port);
  if (fd < 0) return -1;
  const auto timeout = std::chrono::milliseconds(timeout_ms);
  Text text;
  // The time-out covers the wait for the ':'; the rest then gets frame_time. With a time-out of 10
  // ms the ':' must come within 10 ms and the remainder within 50 ms after it.
  const int n = read_frame(fd, text, transport::deadline_after(timeout), frame_time(timeout_ms));
  // 0 cannot be passed on as it is, because a count of 0 is the good result for a read request,
  // which carries no data.
  if (n == 0) return -15;
  if (n < 0) return n;
  std::array<uint8_t, kAsciiLimit / 2> body;
  const int len = AscToBin(body.data(), reinterpret_cast<const char*>(text.data()), n);
  if (len < 0) return -15;
  Received r;
  // The tail is 0 because the LRC is not handed to the caller, unlike the CRC in the RTU version.
  const int count = parse_request({body.data(), static_cast<size_t>(len)}, static_cast<size_t>(len), 0, own_address,
                                  data, size, r);
  // On failure the caller's function, start and quantity keep their old values.
  if (count >= 0) store_received(r, function, start, quantity);
  return count;
}

CTLIO_API int32_t modbusReplyA(int8_t port, uint8_t slave, uint8_t function, const uint8_t* data, uint16_t length,
                               uint16_t start) {
  return send_reply(port, slave, function, data, length, start,
                    [](std::span<const uint8_t> body, std::array<uint8_t, kWireLimit>& out) {
                      const int n = BinToAsc(reinterpret_cast<char*>(out.data()), body.data(),
                                             static_cast<int32_t>(body.size()));
                      // A -1 converted straight to size_t would become a huge length for the write
                      // that follows.
                      return static_cast<size_t>(n > 0 ? n : 0);
                    });
}
