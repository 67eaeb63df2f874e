// modbus/rtu.cpp: Modbus RTU client and server on a COM port.
#include <algorithm>

#include "ctlio/framing.h"
#include "ctlio/modbus.h"
#include "modbus/pdu.h"
#include "modbus/serial_client.h"
#include "modbus/serial_link.h"

namespace ctlio::modbus {
namespace {

using namespace std::chrono_literals;
constexpr size_t kCrc = 2;
// Silence after a frame whose length its function code does not tell (70):
// a CRC match followed by this gap ends it.
constexpr auto kEndGap = 20ms;

// `frame` must have room for two bytes past `n`. Returns the new length.
size_t append_crc(uint8_t* frame, size_t n) {
  const uint16_t crc = getCRC16(frame, static_cast<uint16_t>(n));
  frame[n] = static_cast<uint8_t>(crc >> 8);  // the low-order CRC byte goes first on the wire
  frame[n + 1] = static_cast<uint8_t>(crc);
  return n + kCrc;
}

// Run over a frame and its own CRC, the calculation gives 0, so the two bytes need not be taken
// out and compared. Unit, function and CRC make 4 the shortest frame.
bool crc_ok(const uint8_t* frame, size_t n) { return n >= 4 && getCRC16(frame, static_cast<uint16_t>(n)) == 0; }

class RtuClient final : public SerialClient {
  size_t frame(const Request& req, std::array<uint8_t, kWireLimit>& out) override {
    std::copy_n(req.body.begin(), req.length, out.begin());
    return append_crc(out.data(), req.length);
  }

  int receive(int fd, const Request& req, transport::Deadline deadline, uint8_t* data, uint16_t size) override {
    std::array<uint8_t, kFrameLimit> reply;
    size_t have = 0;
    for (;;) {
      // Worked out again after each read. It starts at 2 + 2 = 4 bytes; for a reply with 2
      // registers it then becomes 7 + 2 = 9, for an exception 3 + 2 = 5.
      const size_t need = std::min(reply_needed(req, {reply.data(), have}) + kCrc, reply.size());
      if (have >= need) break;
      // Asks for no more than the frame still lacks, so bytes that follow it are not taken from
      // the port.
      const auto r = transport::read_some(fd, {reply.data() + have, need - have}, deadline);
      if (!r) return link::status_of(r.fault(), kTimeout);
      have += *r;
    }
    if (!crc_ok(reply.data(), have)) return kBadReply;
    // The view includes the CRC while the body length leaves it out; function 70 copies the CRC to
    // the caller.
    return parse_reply(req, {reply.data(), have}, have - kCrc, data, size);
  }
};

int read_request(int fd, uint8_t own, uint8_t* data, uint16_t size, Received& out, uint16_t timeout_ms) {
  // This first deadline covers the wait for a request to begin.
  transport::Deadline deadline = transport::deadline_after(std::chrono::milliseconds(timeout_ms));
  std::array<uint8_t, kFrameLimit> frame;
  size_t have = 0;
  for (;;) {
    const size_t body = request_needed({frame.data(), have});
    if (body != kUnknownLength) {
      // For example, 1020 registers need 7 + 2040 + 2 = 2049 bytes, one more than the buffer. The
      // input is dropped because the rest of such a request would be read as new frames.
      if (body + kCrc > frame.size()) {  // a quantity no frame can carry
        transport::drop_input(fd);
        return -11;
      }
      if (have >= body + kCrc) break;
      const auto r = transport::read_some(fd, {frame.data() + have, body + kCrc - have}, deadline);
      if (!r) return link::status_of(r.fault(), -15);
      // With nothing held the length needed is 2, so the first bytes always arrive through this
      // branch and the deadline is moved once per request.
      if (have == 0) deadline = transport::deadline_after(frame_time(timeout_ms));  // the frame has begun
      have += *r;
      continue;
    }
    // No length in the header: take the CRC match that the line's
    // silence confirms.
    const bool match = crc_ok(frame.data(), have);
    if (have == frame.size()) {
      transport::drop_input(fd);
      return -11;
    }
    // A CRC can match by chance in the middle of a frame, so a match is only provisional: if more
    // bytes come within 20 ms, collecting goes on. Without a match the wait lasts until the
    // frame's own deadline, which the gap never extends.
    const transport::Deadline wait = match ? std::min(deadline, transport::deadline_after(kEndGap)) : deadline;
    const auto r = transport::read_some(fd, {frame.data() + have, frame.size() - have}, wait);
    // Silence ends the frame only after a match; the same time-out without one is reported as -15.
    if (!r && r.fault() == Fault::Timeout && match) break;
    if (!r) return link::status_of(r.fault(), -15);
    have += *r;
  }
  // For function 70 the CRC has already matched; this decides for requests whose length came from
  // the header, where a damaged quantity may have put the end in the wrong place.
  if (!crc_ok(frame.data(), have)) {
    transport::drop_input(fd);  // resynchronise on the next frame
    return -15;
  }
  // The tail of kCrc gives function 70 its two CRC bytes, and they are included in the count.
  // Unsupported functions also get this far and are answered with -1 there.
  return parse_request({frame.data(), have}, have - kCrc, kCrc, own, data, size, out);
}

}  // namespace
}  // namespace ctlio::modbus

using namespace ctlio::modbus;

CTLIO_API int32_t modbusRequest(uint8_t port, uint8_t slave, uint8_t function, uint16_t start, uint16_t quantity,
                                uint8_t* data, uint16_t size, uint16_t timeout_ms, uint16_t* elapsed_ms) {
  RtuClient client;
  return client.request(port, slave, function, start, quantity, data, size, timeout_ms, elapsed_ms);
}

CTLIO_API int32_t modbusRead(int8_t port, uint8_t own_address, uint32_t* function, uint8_t* data, uint16_t size,
                             uint32_t* start, uint32_t* quantity, uint16_t timeout_ms) {
  const int fd = link::port_fd(port);
  if (fd < 0) return -1;
  Received r;
  const int count = read_request(fd, own_address, data, size, r, timeout_ms);
  // A count of 0 is a success too: it is a read request, described by start and quantity alone.
  if (count >= 0) store_received(r, function, start, quantity);
  return count;
}

CTLIO_API int32_t modbusReply(int8_t port, uint8_t slave, uint8_t function, const uint8_t* data, uint16_t length,
                              uint16_t start) {
  return send_reply(port, slave, function, data, length, start,
                    [](std::span<const uint8_t> body, std::array<uint8_t, kWireLimit>& out) {
                      // The body ends at least two bytes before kFrameLimit, since build_reply
                      // allows for the serial overhead, so the CRC fits behind it.
                      std::copy(body.begin(), body.end(), out.begin());
                      return append_crc(out.data(), body.size());
                    });
}
