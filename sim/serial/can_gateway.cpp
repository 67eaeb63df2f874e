// sim/serial/can_gateway.cpp: the CAN gateway in a slot and its bus.
#include "sim/serial/can_gateway.h"

#include <cstdio>

#include "sim/backplane.h"
#include "sim/serial/serial_line.h"

namespace ctlio::sim {
namespace {

// Simulates a CAN gateway on a serial line: feed() buffers raw bytes, cuts them into CR-ended text
// commands or counted binary frames, and hands them to command() or frame(), whose reply goes back
// to the line. Frames from the host are logged in sent_, while inject() filters bus frames into
// rx_, from which "B" takes the oldest. The methods called from outside lock m_, and the private
// helpers run with it already held, so a helper must not call one of them. add_can_gateway() ties
// an instance to the backplane line.
constexpr uint32_t kRates[12] = {5000, 10000, 20000, 25000, 50000, 100000, 125000, 200000, 250000, 500000, 800000, 1000000};

int digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// `n` hex digits at `at`, or -1.
int64_t hex(std::string_view s, size_t at, size_t n) {
  if (at + n > s.size()) return -1;
  // Eight digits give at most 0xFFFFFFFF, which int64_t holds as a positive number, so -1 stays
  // free to mean failure.
  int64_t v = 0;
  for (size_t i = at; i < at + n; ++i) {
    int d = digit(s[i]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

std::string error(int value) {
  char b[8];
  std::snprintf(b, sizeof b, "?%02X\r", value);
  return b;
}

constexpr int kBadCommand = 1, kBadValue = 2, kNoFrame = 8;

}  // namespace

std::optional<std::string> CanGateway::feed(std::string_view bytes) {
  std::lock_guard lock(m_);
  pending_.append(bytes);
  std::string out;
  bool any = false;
  for (;;) {
    std::string reply;
    // A leading 'F' selects counted framing, because a data byte may itself equal CR and would cut
    // the frame short.
    if (!pending_.empty() && pending_[0] == 'F') {
      if (pending_.size() < 2) break;
      // The count covers information, identifier and data; 'F', the count itself and CR add 3. A
      // standard frame with 2 data bytes has count 1 + 2 + 2 = 5 and total 8. An incomplete frame
      // stays in pending_ for the next call.
      const size_t total = static_cast<unsigned char>(pending_[1]) + size_t{3};
      if (pending_.size() < total) break;
      std::string cmd = pending_.substr(0, total);
      pending_.erase(0, total);
      commands_.push_back(cmd);
      reply = frame(cmd);
    } else {
      const size_t cr = pending_.find('\r');
      if (cr == std::string::npos) break;
      std::string cmd = pending_.substr(0, cr + 1);
      pending_.erase(0, cr + 1);
      commands_.push_back(cmd);
      reply = command(std::string_view(cmd).substr(0, cr));
    }
    // The command has already run, so the override changes only the reply; settings and queues
    // keep its effect.
    if (next_reply_) {
      reply = *next_reply_;
      next_reply_.reset();
    }
    out += reply;
    any = true;
  }
  if (any) cv_.notify_all();
  // The line sees no reply both for an incomplete command and for one whose reply is empty, as in
  // no-acknowledge mode.
  if (!any || out.empty()) return std::nullopt;
  return out;
}

std::string CanGateway::ack() const { return no_ack_ ? std::string() : std::string(">\r"); }

std::string CanGateway::command(std::string_view t) {
  // In no-acknowledge mode an error is not reported either.
  auto fail = [&](int value) { return no_ack_ ? std::string() : error(value); };
  char b[48];
  if (t.size() == 4 && t.substr(0, 2) == "P0") {
    if ((t[2] != '0' && t[2] != '1') || (t[3] != '0' && t[3] != '1')) return fail(kBadValue);
    // The flag changes before ack() reads it, so "P010" already goes unanswered and "P000" is
    // acknowledged.
    no_ack_ = t[2] == '1';
    second_ = t[3] == '1';
    return ack();
  }
  if (t.size() == 7 && t.substr(0, 2) == "P1") {
    int64_t i = hex(t, 2, 1), b0 = hex(t, 3, 2), b1 = hex(t, 5, 2);
    // Both BTR fields must be valid hex even with a table index, where they are then stored as 0.
    // Indexes 13 to 15 are refused.
    if (i < 0 || i > 12 || b0 < 0 || b1 < 0) return fail(kBadValue);
    index_ = static_cast<uint8_t>(i);
    btr0_ = i == 12 ? static_cast<uint8_t>(b0) : 0;
    btr1_ = i == 12 ? static_cast<uint8_t>(b1) : 0;
    return ack();
  }
  if (t.size() == 18 && t.substr(0, 2) == "P2") {
    int64_t c = hex(t, 2, 8), k = hex(t, 10, 8);
    if (c < 0 || k < 0) return fail(kBadValue);
    code_ = static_cast<uint32_t>(c);
    mask_ = static_cast<uint32_t>(k);
    return ack();
  }
  if (t == "#P0") {
    std::snprintf(b, sizeof b, "!%d%d\r", no_ack_ ? 1 : 0, second_ ? 1 : 0);
    return b;
  }
  if (t == "#P1") {
    std::snprintf(b, sizeof b, "!%X%02X%02X\r", index_, btr0_, btr1_);
    return b;
  }
  if (t == "#P2") {
    std::snprintf(b, sizeof b, "!%08X%08X\r", code_, mask_);
    return b;
  }
  if (t == "C") {
    status_ = 0;
    second_status_ = 0;
    return ack();
  }
  if (t == "S") {
    std::snprintf(b, sizeof b, "!%02X%X\r", status_, second_status_ & 0xF);
    return b;
  }
  if (t == "RA") {
    // Only the queue and the first status byte are emptied; the settings made by "P0", "P1" and
    // "P2" survive a reset.
    ++resets_;
    rx_.clear();
    status_ = 0;
    return ack();
  }
  if (t == "B") {
    // Calls error() directly rather than fail(), so an empty queue is reported even in
    // no-acknowledge mode.
    if (rx_.empty()) return error(kNoFrame);
    Frame f = rx_.front();
    rx_.pop_front();
    const size_t payload = f.remote ? 0 : f.length;
    std::string out = "F";
    out += static_cast<char>((f.extended ? 5 : 3) + payload);
    // A remote frame keeps its length here although no data follows: extended, remote, length 8
    // gives 0xC8.
    out += static_cast<char>(f.length | (f.remote ? 0x40 : 0) | (f.extended ? 0x80 : 0));
    if (f.extended) {
      const uint32_t v = f.id << 3;
      for (int s = 24; s >= 0; s -= 8) out += static_cast<char>(v >> s);
    } else {
      // The 11 identifier bits sit at the top of two bytes: 0x123 << 5 is 0x2460, sent as 24 60.
      // The extended form puts 29 bits at the top of four bytes.
      const uint32_t v = f.id << 5;
      out += static_cast<char>(v >> 8);
      out += static_cast<char>(v & 0xFF);
    }
    for (size_t i = 0; i < payload; ++i) out += static_cast<char>(f.data[i]);
    return out + '\r';
  }
  return fail(kBadCommand);
}

std::string CanGateway::frame(std::string_view c) {
  auto fail = [&](int value) { return no_ack_ ? std::string() : error(value); };
  // 'F', count, information, identifier, data, CR.
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(c[i]); };
  // Six bytes is the shortest frame, a standard one without data, so the reads up to byte(4) stay
  // inside the text.
  if (c.back() != '\r' || c.size() < 6) return fail(kBadCommand);
  Frame f;
  const uint8_t info = byte(2);
  f.length = info & 0x0F;
  f.remote = info & 0x40;
  f.extended = info & 0x80;
  const size_t head = f.extended ? 7 : 5;
  const size_t payload = f.remote ? 0 : f.length;
  // The length limit protects the 8-byte data array, and the exact size check makes the identifier
  // and data reads below valid.
  if (f.length > 8 || c.size() != head + payload + 1) return fail(kBadValue);
  if (f.extended) {
    f.id = (uint32_t{byte(3)} << 24 | uint32_t{byte(4)} << 16 | uint32_t{byte(5)} << 8 | byte(6)) >> 3;
  } else {
    f.id = (uint32_t{byte(3)} << 8 | byte(4)) >> 5;
  }
  for (size_t i = 0; i < payload; ++i) f.data[i] = byte(head + i);
  sent_.push_back(f);
  return ack();
}

bool CanGateway::accepts(const Frame& f) const {
  const uint32_t word = f.extended ? f.id << 3 : f.id << 21;
  // Leaves out the bits below the identifier. Code 0x24600000 with mask 0x001FFFFF passes standard
  // identifier 0x123, and also extended ones with the same top 11 bits, as the frame kind is not
  // compared.
  const uint32_t care = f.extended ? 0xFFFFFFF8u : 0xFFE00000u;
  return ((word ^ code_) & ~mask_ & care) == 0;
}

bool CanGateway::inject(const Frame& f) {
  std::lock_guard lock(m_);
  if (!accepts(f)) return false;
  rx_.push_back(f);
  return true;
}

std::vector<CanGateway::Frame> CanGateway::sent() const {
  std::lock_guard lock(m_);
  return sent_;
}
size_t CanGateway::waiting() const {
  std::lock_guard lock(m_);
  return rx_.size();
}
bool CanGateway::no_ack() const {
  std::lock_guard lock(m_);
  return no_ack_;
}
bool CanGateway::second_flag() const {
  std::lock_guard lock(m_);
  return second_;
}
uint8_t CanGateway::rate_index() const {
  std::lock_guard lock(m_);
  return index_;
}
uint32_t CanGateway::bit_rate() const {
  std::lock_guard lock(m_);
  // Index 12 lies past the end of the table, so it must be caught before the lookup.
  return index_ < 12 ? kRates[index_] : 0;
}
uint8_t CanGateway::btr0() const {
  std::lock_guard lock(m_);
  return btr0_;
}
uint8_t CanGateway::btr1() const {
  std::lock_guard lock(m_);
  return btr1_;
}
uint32_t CanGateway::acceptance_code() const {
  std::lock_guard lock(m_);
  return code_;
}
uint32_t CanGateway::acceptance_mask() const {
  std::lock_guard lock(m_);
  return mask_;
}
uint8_t CanGateway::status() const {
  std::lock_guard lock(m_);
  return status_;
}
void CanGateway::set_status(uint8_t status, uint8_t second) {
  std::lock_guard lock(m_);
  status_ = status;
  second_status_ = second;
}
int CanGateway::resets() const {
  std::lock_guard lock(m_);
  return resets_;
}
std::vector<std::string> CanGateway::commands() const {
  std::lock_guard lock(m_);
  return commands_;
}
bool CanGateway::wait_commands(size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(m_);
  // The wait releases m_, which lets feed() run. The log is never cleared, so `n` counts from
  // construction, not from this call.
  return cv_.wait_for(lock, timeout, [&] { return commands_.size() >= n; });
}
void CanGateway::reply_next(std::string bytes) {
  std::lock_guard lock(m_);
  // An empty string still counts as set and silences one reply; a second call before the next
  // command replaces the first.
  next_reply_ = std::move(bytes);
}

std::shared_ptr<CanGateway> add_can_gateway(World& world, int slot) {
  auto gateway = std::make_shared<CanGateway>(slot);
  // The lambda holds `world` by reference, so the world must outlive it. Slot 3 tests bit 1 << 3 =
  // 8, and without a backplane model nothing is routed.
  auto routed = [&world, slot] {
    auto* bp = world.slot(0).model<Backplane>();
    return bp != nullptr && (bp->selected_slots & (1u << slot)) != 0;
  };
  // The handler's own shared_ptr keeps the gateway alive even when the caller drops the returned
  // one.
  serial_line(world, com_device(1))->add_route(routed, [gateway](std::string_view bytes) { return gateway->feed(bytes); });
  return gateway;
}

}  // namespace ctlio::sim
