// slotserial/can.cpp: the CAN gateway in a slot. The backplane serial
// channel is routed to the slot, then the gateway is spoken to raw on COM
// port 1's descriptor: text commands and binary frames, replies read to CR.
#include "ctlio/can.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <span>
#include <string_view>

#include "ctlio/serial.h"
#include "ctlio/slot.h"
#include "platform/platform.h"
#include "platform/state_hooks.h"
#include "serial/port/port.h"
#include "slotserial/can_reply.h"

using namespace std::chrono_literals;
namespace transport = ctlio::serial::transport;
namespace can = ctlio::slotserial::can;

CTLIO_API uint8_t NoFeedBack = 0;
CTLIO_API uint8_t AsciiToChar[256] = {};

namespace {

const ctlio::state_hooks::Reset reset_state(ctlio::state_hooks::Stage::Devices, [] { NoFeedBack = 0; });

// The table is built before main; it is constant from then on.
const bool table_built = [] {
  for (int c = 0; c < 256; ++c) AsciiToChar[c] = can::hex_value(static_cast<char>(c));
  return true;
}();

constexpr int32_t kOk = 0;
constexpr uint8_t kLastSlot = 8;

// Each reply byte must come within the port's character time (the 1 second
// the timer is set to), and the whole reply within kReplyBound.
constexpr auto kCharWait = 1s;
constexpr std::chrono::milliseconds kReplyBound = 5s;
constexpr size_t kReplyCap = 100;  // bytes of a reply, CR included
constexpr size_t kFrameCap = 49;   // bytes of a GetCANMsg reply, CR included
constexpr size_t kTextCap = 50;    // a command text and its CR

// The '>' acknowledge, or none while the gateway is told not to send it.
uint8_t ack() { return NoFeedBack ? 0 : '>'; }

// Routes the backplane serial channel to `slot` and gives COM port 1's
// descriptor with its timer set; 0 when that cannot be done.
int route(uint8_t slot) {
  if (slot > kLastSlot || ChangeToSlot(slot) != 0) return 0;
  const int fd = _fd[0];
  if (fd <= 0) return 0;
  (void)sio_set_timer(fd, 0, 10);  // also drops stale input
  return fd;
}

bool write_bytes(int fd, std::span<const uint8_t> bytes) {
  return ctlio::serial::port::write_line(fd, bytes.data(), bytes.size()) == 0;
}

enum class Read { Cr, Full, NoByte };

// The one reader of gateway replies: bytes into `into` until a CR is stored
// at index `cr_from` or later (a CR before it is data), `into` is full, or a
// byte does not come in time. `stored` counts what was stored.
Read read_reply(int fd, std::span<uint8_t> into, size_t cr_from, size_t& stored, transport::Deadline bound) {
  stored = 0;
  while (stored < into.size()) {
    const auto left = bound - transport::Clock::now();
    if (left <= transport::Clock::duration::zero()) return Read::NoByte;
    const auto gap = std::min<transport::Clock::duration>(kCharWait, left);
    size_t got = 0;
    auto r = transport::read_to(fd, into.subspan(stored, 1), '\r', gap, got);
    stored += got;
    if (!r || got == 0) return Read::NoByte;
    if (into[stored - 1] == '\r' && stored - 1 >= cr_from) return Read::Cr;
  }
  return Read::Full;
}

Read read_reply(int fd, std::span<uint8_t> into, size_t cr_from, size_t& stored) {
  return read_reply(fd, into, cr_from, stored, transport::deadline_after(kReplyBound));
}

// Writes a command and judges the acknowledge, as SendCmdBufn documents.
int32_t command(uint8_t slot, uint8_t expected, std::span<const uint8_t> bytes) {
  const int fd = route(slot);
  if (fd == 0 || !write_bytes(fd, bytes)) return can::kPortFailure;
  if (expected == 0) return kOk;
  std::array<uint8_t, kReplyCap> reply{};
  size_t n = 0;
  switch (read_reply(fd, reply, 0, n)) {
    case Read::NoByte: return can::kPortFailure;
    case Read::Full: return can::kMalformed;
    case Read::Cr: break;
  }
  return can::judge_ack({reinterpret_cast<const char*>(reply.data()), n - 1}, static_cast<char>(expected));
}

int32_t command_text(uint8_t slot, uint8_t expected, std::string_view text) {
  if (text.size() + 1 > kTextCap) return can::kPortFailure;  // the text and its CR fit 50 bytes
  std::array<uint8_t, kTextCap> buf{};
  std::memcpy(buf.data(), text.data(), text.size());
  buf[text.size()] = '\r';
  return command(slot, expected, std::span(buf).first(text.size() + 1));
}

// A query: the reply text without its CR, at most 31 characters.
int32_t query(uint8_t slot, std::string_view text, std::array<char, can::kQueryCapacity>& out) {
  if (text.size() > kTextCap) return can::kPortFailure;
  const int fd = route(slot);
  std::array<uint8_t, kTextCap + 1> cmd{};
  std::memcpy(cmd.data(), text.data(), text.size());
  cmd[text.size()] = '\r';
  if (fd == 0 || !write_bytes(fd, std::span(cmd).first(text.size() + 1))) return can::kPortFailure;
  std::array<uint8_t, kReplyCap> reply{};
  size_t n = 0;
  const Read how = read_reply(fd, reply, 0, n);
  if (how == Read::NoByte) return can::kPortFailure;
  const size_t len = how == Read::Cr ? n - 1 : n;
  const size_t keep = std::min(len, out.size() - 1);
  std::memcpy(out.data(), reply.data(), keep);
  out[keep] = '\0';
  return how == Read::Cr && len == keep ? kOk : can::kMalformed;
}

// A query whose reply carries fields; '?' replies give their error.
int32_t query_fields(uint8_t slot, std::string_view text, std::array<char, can::kQueryCapacity>& out,
                     std::string_view& reply) {
  if (int32_t st = query(slot, text, out); st != kOk) return st;
  reply = std::string_view(out.data());
  if (!reply.empty() && reply[0] == '?') return can::error_reply(reply);
  return kOk;
}

void pause_after(int32_t status, std::chrono::milliseconds ms) {
  if (status == kOk) ctlio::platform::sleep_for(ms);
}

}  // namespace

CTLIO_API int32_t ErrorCodeMapping(uint8_t value) { return can::map_error(value); }

CTLIO_API int32_t SendCmdBufn(uint8_t slot, uint8_t expected, const uint8_t* buffer, uint32_t length) {
  if (buffer == nullptr && length > 0) return can::kPortFailure;
  return command(slot, expected, {buffer, length});
}

CTLIO_API int32_t SendCmdStr(uint8_t slot, uint8_t expected, const char* text) {
  if (text == nullptr) return can::kPortFailure;
  return command_text(slot, expected, {text, strnlen(text, kTextCap)});
}

CTLIO_API int32_t SendRecCmdStr(uint8_t slot, const char* text, char* reply) {
  if (text == nullptr || reply == nullptr) return can::kPortFailure;
  std::array<char, can::kQueryCapacity> out{};
  const int32_t st = query(slot, {text, strnlen(text, kTextCap + 1)}, out);
  std::memcpy(reply, out.data(), std::strlen(out.data()) + 1);
  return st;
}

CTLIO_API int32_t Q42KCANConfig(uint8_t slot, uint8_t no_ack, uint8_t second) {
  const char text[] = {'P', '0', no_ack ? '1' : '0', second ? '1' : '0', '\0'};
  // The gateway takes the new setting before it would acknowledge.
  const int32_t st = command_text(slot, no_ack ? 0 : '>', text);
  if (st == kOk) NoFeedBack = no_ack;
  pause_after(st, 10ms);
  return st;
}

CTLIO_API int32_t GetQ42KCANConfig(uint8_t slot, uint8_t* no_ack, uint8_t* second) {
  if (no_ack == nullptr || second == nullptr) return can::kPortFailure;
  std::array<char, can::kQueryCapacity> out{};
  std::string_view r;
  if (int32_t st = query_fields(slot, "#P0", out, r); st != kOk) return st;
  auto f = can::parse_config(r);
  if (!f) return can::kMalformed;
  *no_ack = f->first;
  *second = f->second;
  return kOk;
}

CTLIO_API int32_t SetCANBaud(uint8_t slot, uint32_t rate, uint8_t btr0, uint8_t btr1) {
  char text[16];
  can::baud_command(rate, btr0, btr1, text);
  const int32_t st = command_text(slot, ack(), text);
  pause_after(st, 10ms);
  return st;
}

CTLIO_API int32_t GetCANBaud(uint8_t slot, uint32_t* rate, uint8_t* btr0, uint8_t* btr1) {
  if (rate == nullptr || btr0 == nullptr || btr1 == nullptr) return can::kPortFailure;
  std::array<char, can::kQueryCapacity> out{};
  std::string_view r;
  if (int32_t st = query_fields(slot, "#P1", out, r); st != kOk) return st;
  auto b = can::parse_baud(r);
  if (!b) return can::kMalformed;
  *rate = b->rate;
  *btr0 = b->btr0;
  *btr1 = b->btr1;
  return kOk;
}

CTLIO_API int32_t SetCANMask(uint8_t slot, uint32_t code, uint32_t mask) {
  char text[24];
  std::snprintf(text, sizeof text, "P2%08X%08X", static_cast<unsigned>(code), static_cast<unsigned>(mask));
  return command_text(slot, ack(), text);
}

CTLIO_API int32_t GetCANMask(uint8_t slot, uint32_t* code, uint32_t* mask) {
  if (code == nullptr || mask == nullptr) return can::kPortFailure;
  std::array<char, can::kQueryCapacity> out{};
  std::string_view r;
  if (int32_t st = query_fields(slot, "#P2", out, r); st != kOk) return st;
  auto m = can::parse_mask(r);
  if (!m) return can::kMalformed;
  *code = m->first;
  *mask = m->second;
  return kOk;
}

CTLIO_API int32_t ClearStatus(uint8_t slot) { return command_text(slot, ack(), "C"); }

CTLIO_API int32_t GetStatus(uint8_t slot, uint8_t* status, uint8_t* second) {
  if (status == nullptr || second == nullptr) return can::kPortFailure;
  std::array<char, can::kQueryCapacity> out{};
  std::string_view r;
  if (int32_t st = query_fields(slot, "S", out, r); st != kOk) return st;
  auto s = can::parse_status(r);
  if (!s) return can::kMalformed;
  *status = s->first;
  *second = s->second;
  return kOk;
}

CTLIO_API int32_t ResetQ42KCAN(uint8_t slot) {
  const int32_t st = command_text(slot, ack(), "RA");
  pause_after(st, 300ms);
  return st;
}

CTLIO_API int32_t Q42KCANInit(uint8_t slot, uint32_t rate, uint8_t btr0, uint8_t btr1, uint32_t code, uint32_t mask,
                              uint8_t no_ack, uint8_t second) {
  if (int32_t st = Q42KCANConfig(slot, no_ack, second); st != kOk) return st;
  if (int32_t st = ResetQ42KCAN(slot); st != kOk) return st;
  if (int32_t st = SetCANBaud(slot, rate, btr0, btr1); st != kOk) return st;
  if (int32_t st = SetCANMask(slot, code, mask); st != kOk) return st;
  return ClearStatus(slot);
}

CTLIO_API int32_t SendCANMsg(uint8_t slot, uint8_t extended, uint32_t id, uint8_t remote, uint8_t length,
                             const uint8_t* data) {
  std::array<uint8_t, can::kFrameCommandCapacity> buf{};
  const size_t n = can::frame_command({extended != 0, id, remote != 0, length}, data, buf);
  if (n == 0) return can::kPortFailure;
  return command(slot, ack(), std::span(buf).first(n));
}

CTLIO_API int32_t GetCANMsg(uint8_t slot, uint8_t* extended, uint32_t* id, uint8_t* remote, uint8_t* length,
                            uint8_t* data) {
  if (extended == nullptr || id == nullptr || remote == nullptr || length == nullptr || data == nullptr)
    return can::kPortFailure;
  const int fd = route(slot);
  if (fd == 0) return can::kPortFailure;
  static constexpr uint8_t kFetch[] = {'B', '\r'};
  if (!write_bytes(fd, kFetch)) {
    std::printf("Write Ret=%d\n", -1);
    return can::kPortFailure;
  }
  const auto bound = transport::deadline_after(kReplyBound);
  std::array<uint8_t, kFrameCap> buf{};
  size_t n = 0;
  if (read_reply(fd, std::span(buf).first(1), 0, n, bound) == Read::NoByte) return can::kPortFailure;
  size_t rest = 0;
  Read how;
  if (buf[0] == '?') {
    how = read_reply(fd, std::span(buf).subspan(1), 0, rest, bound);
  } else if (buf[0] == '\r') {
    return can::kMalformed;
  } else {
    if (read_reply(fd, std::span(buf).subspan(1, 1), 1, rest, bound) == Read::NoByte) return can::kPortFailure;
    // The CR that ends the frame stands after byte 1's count of bytes.
    const size_t end = static_cast<size_t>(buf[1]) + 2;
    how = read_reply(fd, std::span(buf).subspan(2), end >= 2 ? end - 2 : 0, rest, bound);
    ++rest;  // byte 1
  }
  if (how == Read::NoByte) return can::kPortFailure;
  if (how == Read::Full) return can::kMalformed;
  can::Frame f;
  std::array<uint8_t, 8> bytes{};
  const int32_t st = can::parse_frame_reply({buf.data(), 1 + rest - 1}, f, bytes);
  if (st != kOk) return st;
  *extended = f.extended ? 1 : 0;
  *id = f.id;
  *remote = f.remote ? 1 : 0;
  *length = f.length;
  if (!f.remote) std::memcpy(data, bytes.data(), f.length);
  return kOk;
}
