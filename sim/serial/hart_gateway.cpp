// sim/serial/hart_gateway.cpp: the HART gateway and its field devices.
#include "sim/serial/hart_gateway.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim/serial/line_text.h"

namespace ctlio::sim {
namespace {

// Simulates an eight-channel HART analog module: answer() picks the action by the command's lead
// character and builds the reply text. A HART exchange takes three commands in order: "$00HT"
// stores a header on the channel, "#00HTS" joins data to it and has device_reply() prepare the
// field device's answer, and "#00HTR" collects that answer once. The setters for tests change the
// same channel records that the commands read. The private helpers expect m_ to be held by their
// caller.
int digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Hex byte pairs of `s`, or nothing when one is not.
std::optional<std::vector<uint8_t>> bytes_of(std::string_view s) {
  // Empty text passes and gives an empty vector, which lets "#00HTSc" send a request without data.
  if (s.size() % 2 != 0) return std::nullopt;
  std::vector<uint8_t> out;
  for (size_t i = 0; i < s.size(); i += 2) {
    int hi = digit(s[i]), lo = digit(s[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  return out;
}

std::string hex2(unsigned v) { return hex_text(v & 0xFF, 2); }

// The channel of a one-digit field, or -1.
int channel_of(std::string_view s) {
  if (s.size() != 1) return -1;
  int c = digit(s[0]);
  // The digit is read as hex, so '8', '9' and 'A' to 'F' parse but are refused here as out of
  // range.
  return c >= 0 && c < HartGateway::kChannels ? c : -1;
}

constexpr const char* kRefused = "?00";
constexpr const char* kDone = "!00";
constexpr uint8_t kUnitMilliamps = 39;
constexpr uint8_t kNotImplemented = 64;

}  // namespace

HartGateway::HartGateway() {
  // The last byte differs by channel, 0x56 for channel 0 up to 0x5D for channel 7, so a long
  // address matches one device only.
  for (int c = 0; c < kChannels; ++c) ch_[c].long_address = {0x26, 0x10, 0x12, 0x34, static_cast<uint8_t>(0x56 + c)};
  for (int c = 0; c < kChannels; ++c) {
    ch_[c].now.count = 0x3333;  // 4 mA of 20
    ch_[c].high = ch_[c].low = ch_[c].now;
  }
}

bool HartGateway::hex_format() const {
  int hi = config_.size() >= 2 ? digit(config_[0]) : -1, lo = config_.size() >= 2 ? digit(config_[1]) : -1;
  // Configuration text "0A" has low digit 10, and 10 & 3 is 2, so readings are hex; "00" gives
  // decimals. Text shorter than two characters also means decimals.
  return hi >= 0 && lo >= 0 && (lo & 3) == 2;
}

std::string HartGateway::reading(const Reading& r) const {
  return hex_format() ? hex_text(r.count, 4) : r.text;
}

std::optional<std::string> HartGateway::answer(std::string_view text) {
  std::lock_guard lock(m_);
  // Returns before the command is parsed, so an overridden command has no effect on the module's
  // state.
  if (next_reply_) {
    std::string r = std::move(*next_reply_);
    next_reply_.reset();
    return r;
  }
  if (text.size() < 3 || text.substr(1, 2) != "00") return std::string(kRefused);
  const char lead = text[0];
  const std::string_view rest = text.substr(3);
  const std::string ok = kDone;
  switch (lead) {
    case '%':
      // After the module address come a second "00", two type and two rate characters; what is
      // left, possibly nothing, becomes the configuration text.
      if (rest.size() < 6 || rest.substr(0, 2) != "00") return std::string(kRefused);
      type_ = std::string(rest.substr(2, 2));
      baud_ = std::string(rest.substr(4, 2));
      config_ = std::string(rest.substr(6));
      return ok;
    case '$':
      if (rest == "2") return ok + type_ + baud_ + config_;
      if (rest == "M") return ok + "H8AI";
      if (rest == "F") return ok + "B1.04";
      if (rest == "5") {
        // The reply must be built before the status is cleared, since reading it is what resets
        // it.
        std::string r = ok + std::to_string(reset_status_);
        reset_status_ = 0;
        return r;
      }
      if (rest.size() == 3 && (rest.substr(0, 2) == "1C" || rest.substr(0, 2) == "0C")) {
        int c = channel_of(rest.substr(2));
        if (c < 0 || !cal_) return std::string(kRefused);
        // '1' counts a zero calibration and '0' a full-scale one, and both need an earlier
        // "~00E1".
        ++(rest[0] == '1' ? ch_[c].zero : ch_[c].full);
        return ok;
      }
      if (rest.substr(0, 2) == "HT") return pass_through(rest.substr(2), '$');
      return std::string(kRefused);
    case '~':
      if (rest == "0") return ok + std::to_string(wdt_status_);
      if (rest == "1") {
        wdt_status_ = 0;
        return ok;
      }
      if (rest == "2") return ok + (wdt_enabled_ ? "1" : "0") + hex2(wdt_time_);
      // The length of 4 leaves exactly two digits for the time, so the byte read below exists.
      // "~00310A" enables the watchdog with time 0x0A, and "~002" then answers "!0010A".
      if (rest.size() == 4 && rest[0] == '3' && (rest[1] == '0' || rest[1] == '1')) {
        auto t = bytes_of(rest.substr(2));
        if (!t) return std::string(kRefused);
        wdt_enabled_ = rest[1] == '1';
        wdt_time_ = (*t)[0];
        return ok;
      }
      if (rest == "E1" || rest == "E0") {
        cal_ = rest == "E1";
        return ok;
      }
      return std::string(kRefused);
    case '@': {
      if (rest == "OD") return ok + std::to_string(debug_status_);
      if (rest.size() < 2 || (rest[1] != 'H' && rest[1] != 'L') || (rest[0] != 'C' && rest[0] != 'R'))
        return std::string(kRefused);
      const bool high = rest[1] == 'H';
      const bool all = rest.size() == 2;
      const int c = all ? 0 : channel_of(rest.substr(2));
      if (c < 0) return std::string(kRefused);
      if (rest[0] == 'C') {
        // Clearing a stored high or low sets it to the present reading, not to zero. Without a
        // channel digit the loop covers all eight.
        for (int i = all ? 0 : c; i <= (all ? kChannels - 1 : c); ++i) (high ? ch_[i].high : ch_[i].low) = ch_[i].now;
        return ok;
      }
      std::string r = "!";
      for (int i = all ? 0 : c; i <= (all ? kChannels - 1 : c); ++i) r += reading(high ? ch_[i].high : ch_[i].low);
      return r;
    }
    case '#': {
      if (rest.empty()) {
        std::string r = ">";
        // Readings are joined without separators, so a reader splits them by width: in hex format
        // the reply is '>' and 8 times 4 digits, 33 characters.
        for (const auto& c : ch_) r += reading(c.now);
        return r;
      }
      if (rest.size() == 1) {
        int c = channel_of(rest);
        if (c < 0) return std::string(kRefused);
        return ">" + reading(ch_[c].now);
      }
      if (rest.substr(0, 2) == "HT") return pass_through(rest.substr(2), '#');
      return std::string(kRefused);
    }
    default:
      return std::string(kRefused);
  }
}

std::string HartGateway::pass_through(std::string_view rest, char lead) {
  if (rest.empty()) return kRefused;
  if (lead == '$') {
    // Channel, preamble count, delimiter, address, command.
    int c = channel_of(rest.substr(0, 1));
    auto b = bytes_of(rest.substr(1));
    if (c < 0 || !b || b->size() < 2) return kRefused;
    // Bit 7 of the delimiter selects the 5-byte long address over the 1-byte short one.
    const size_t address = ((*b)[1] & 0x80) ? 5 : 1;
    // Preamble count, delimiter, address and command must fill the text exactly: 4 bytes in the
    // short form, 8 in the long. "05028000" is a valid short header for command 0.
    if (b->size() != 2 + address + 1) return kRefused;
    ch_[c].header.assign(b->begin() + 1, b->end());  // without the preamble count
    // Until the next send, request() returns nothing rather than the bytes sent under the previous
    // header.
    ch_[c].request.clear();
    return kDone;
  }
  if (rest[0] == 'S' && rest.size() >= 2) {
    int c = channel_of(rest.substr(1, 1));
    auto data = bytes_of(rest.substr(2));
    // The header check also protects device_reply(), which reads the header's first and last
    // bytes. The header is kept, so several sends can follow one "$00HT".
    if (c < 0 || !data || ch_[c].header.empty()) return kRefused;
    ch_[c].request = ch_[c].header;
    ch_[c].request.insert(ch_[c].request.end(), data->begin(), data->end());
    // The answer is ready at once and replaces one not yet collected; the send itself returns just
    // ">".
    ch_[c].receive = device_reply(c);
    return ">";
  }
  if (rest[0] == 'R' && rest.size() == 2) {
    int c = channel_of(rest.substr(1, 1));
    if (c < 0) return kRefused;
    std::string r = ch_[c].receive.value_or(">00R" + std::string(1, rest[1]));
    // An answer can be collected once; a second "#00HTRc" gets ">00R" and the channel until
    // another send.
    ch_[c].receive.reset();
    return r;
  }
  return kRefused;
}

// The device's answer to the request on a channel, as "#00HTRc" gives it;
// nothing when the request is not for this device.
std::string HartGateway::device_reply(int c) {
  Channel& ch = ch_[c];
  const std::vector<uint8_t>& h = ch.header;
  const bool long_form = h[0] & 0x80;
  std::vector<uint8_t> address(h.begin() + 1, h.begin() + (long_form ? 6 : 2));
  // The top two bits of the first long-address byte are ignored, so 0xA6 matches 0x26. A short
  // address is compared by its low four bits, which must be 0.
  const bool mine = long_form ? (address[0] & 0x3F) == (ch.long_address[0] & 0x3F) &&
                                    std::equal(address.begin() + 1, address.end(), ch.long_address.begin() + 1)
                              : (address[0] & 0x0F) == 0;
  const char digit_c = static_cast<char>('0' + c);
  if (!mine) return ">00R" + std::string(1, digit_c);
  const uint8_t command = h.back();
  std::vector<uint8_t> data;
  uint8_t response = 0;
  if (command == 0) {
    // The five long-address bytes are spread over this reply, two near the start and three at the
    // end, so a host can build the long form from it.
    data = {254, ch.long_address[0], ch.long_address[1], 5, 5, 1, 1, 1, 0,
            ch.long_address[2], ch.long_address[3], ch.long_address[4]};
  } else if (command == 1) {
    // Copying the bits and shifting them out gives big-endian order on either kind of host: 4.0 is
    // 0x40800000, sent as 40 80 00 00.
    uint32_t bits;
    std::memcpy(&bits, &ch.primary, 4);
    data = {kUnitMilliamps, static_cast<uint8_t>(bits >> 24), static_cast<uint8_t>(bits >> 16),
            static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits)};
  } else {
    response = kNotImplemented;
  }
  std::string r = ">00F" + std::string(1, digit_c) + "FFFFFFFFFF";
  r += hex2(long_form ? 0x86 : 0x06);
  for (uint8_t a : address) r += hex2(a);
  // The count includes the response code and the status byte ahead of the data: command 1 has 5
  // data bytes and reports 07.
  r += hex2(command) + hex2(static_cast<unsigned>(data.size() + 2)) + hex2(response) + hex2(0);
  for (uint8_t d : data) r += hex2(d);
  return r;
}

void HartGateway::set_reading(int channel, std::string text, uint16_t count) {
  std::lock_guard lock(m_);
  // at() throws std::out_of_range for a channel outside 0 to 7; a negative one becomes a huge
  // index.
  Channel& c = ch_.at(static_cast<size_t>(channel));
  // Must be parsed before the text is moved away below. High and low are compared by their decimal
  // text, not by the counts, and an equal value leaves them alone.
  const double v = std::strtod(text.c_str(), nullptr);
  c.now = {std::move(text), count};
  if (v > std::strtod(c.high.text.c_str(), nullptr)) c.high = c.now;
  if (v < std::strtod(c.low.text.c_str(), nullptr)) c.low = c.now;
}

void HartGateway::set_reading(int channel, double milliamps) {
  char b[16];
  std::snprintf(b, sizeof b, "%+07.3f", milliamps);
  // Clamping comes before the cast, so currents below 0 or above 20 mA stay within 16 bits. 12 mA
  // gives 39321, or 0x9999.
  const double counts = std::clamp(milliamps / 20.0 * 65535.0, 0.0, 65535.0);
  // Takes no lock here because the other overload does, and m_ cannot be locked twice by one
  // thread.
  set_reading(channel, b, static_cast<uint16_t>(std::lround(counts)));
}

void HartGateway::set_high(int channel, std::string text, uint16_t count) {
  std::lock_guard lock(m_);
  // Stored as given, without a comparison to the present reading; a later, higher set_reading()
  // still replaces it.
  ch_.at(static_cast<size_t>(channel)).high = {std::move(text), count};
}
void HartGateway::set_low(int channel, std::string text, uint16_t count) {
  std::lock_guard lock(m_);
  ch_.at(static_cast<size_t>(channel)).low = {std::move(text), count};
}
void HartGateway::set_primary(int channel, float value) {
  std::lock_guard lock(m_);
  // Seen only through HART command 1; set_reading() does not change it, so the two can be set to
  // disagree.
  ch_.at(static_cast<size_t>(channel)).primary = value;
}
void HartGateway::reply_next(std::string text) {
  std::lock_guard lock(m_);
  next_reply_ = std::move(text);
}
void HartGateway::set_receive_text(int channel, std::string text) {
  std::lock_guard lock(m_);
  // Stands in for a device answer and is collected once; a "#00HTS" on the channel before that
  // overwrites it.
  ch_.at(static_cast<size_t>(channel)).receive = std::move(text);
}
std::string HartGateway::configuration() const {
  std::lock_guard lock(m_);
  return config_;
}
bool HartGateway::calibration_enabled() const {
  std::lock_guard lock(m_);
  return cal_;
}
int HartGateway::zero_calibrations(int channel) const {
  std::lock_guard lock(m_);
  return ch_.at(static_cast<size_t>(channel)).zero;
}
int HartGateway::full_calibrations(int channel) const {
  std::lock_guard lock(m_);
  return ch_.at(static_cast<size_t>(channel)).full;
}
bool HartGateway::watchdog_enabled() const {
  std::lock_guard lock(m_);
  return wdt_enabled_;
}
uint8_t HartGateway::watchdog_time() const {
  std::lock_guard lock(m_);
  return wdt_time_;
}
void HartGateway::set_watchdog_status(uint16_t status) {
  std::lock_guard lock(m_);
  wdt_status_ = status;
}
void HartGateway::set_reset_status(uint8_t status) {
  std::lock_guard lock(m_);
  reset_status_ = status;
}
std::vector<uint8_t> HartGateway::request(int channel) const {
  std::lock_guard lock(m_);
  return ch_.at(static_cast<size_t>(channel)).request;
}

}  // namespace ctlio::sim
