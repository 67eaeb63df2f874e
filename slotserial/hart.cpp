// slotserial/hart.cpp: the HART gateway at address 00 on COM port 1, over
// the shared exchange of the ASCII-protocol families.
#include "ctlio/hart.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <limits>
#include <span>

#include "serial/remote/call.h"
#include "serial/remote/text.h"
#include "slotserial/common.h"
#include "slotserial/hart_reply.h"

using namespace ctlio::serial::remote;
using namespace ctlio::slotserial::hart;
using ctlio::serial::remote::kBadReply;
using ctlio::serial::remote::kParameter;

namespace {

constexpr uint8_t kPort = 1;
constexpr uint8_t kAddress = 0;
constexpr size_t kConfigurationText = 10;
constexpr uint16_t kMostBytes = 121, kMostBytesChecksum = 58;
constexpr unsigned kLastChannel = 15;  // one hex digit

std::array<char, kReplyCapacity> szCmdHart{};
std::array<char, kReplyCapacity> szRecHart{};
const Family kFamily{szCmdHart, szRecHart, 0};

// One exchange: the reply as received (`raw`, for the trace and the length
// test) and without its checksum characters (`data`).
struct Exchange {
  uint16_t status = 0;
  std::string_view raw, data;
  std::string_view command;
};

Exchange talk(const Command& c, uint16_t checksum, uint16_t timeout) {
  const Link link{kPort, kAddress, 0, checksum, timeout, false, true};
  Call call(kFamily, link, nullptr, nullptr);
  Exchange e;
  Reply r = call.exchange(c, any_lead(), kParameter, false);
  // A checksummed reply too short to carry its digits is judged below.
  if (r.status != kOk && r.status != kBadReply) {
    e.status = r.status;
    return e;
  }
  e.command = std::string_view(szCmdHart.data());
  e.raw = std::string_view(szRecHart.data());
  e.data = e.raw;
  if (checksum != 0) e.data.remove_suffix(std::min<size_t>(2, e.data.size()));
  return e;
}

char at(std::string_view s, size_t i) { return i < s.size() ? s[i] : '\0'; }

Command head(char lead) { return Command(lead, kAddress); }

// The exchange and the trace line of a function with no length test.
template <class Trace>
uint16_t plain(const Command& c, char lead, uint16_t checksum, uint16_t timeout, std::string_view& data, Trace trace) {
  Exchange e = talk(c, checksum, timeout);
  if (e.status != kOk) return e.status;
  trace(e);
  data = e.data;
  return at(data, 0) == lead ? kOk : kBadReply;
}

// The exchange and the trace line of a reading of fixed length: `length`
// characters of data, and the two checksum characters when they are on.
uint16_t fixed(const Command& c, size_t length, uint16_t checksum, uint16_t timeout, std::string_view& data,
               const char* format) {
  Exchange e = talk(c, checksum, timeout);
  if (e.status != kOk) return e.status;
  std::printf(format, std::string(e.command).c_str(), std::string(e.raw).c_str());
  if (e.raw.size() != length + (checksum ? 2 : 0)) return kWrongLength;
  data = e.data;
  return kOk;
}

// A trace line "Lib NAME(COMMAND) respond REPLY" with the command as text.
auto traced(const char* format) {
  return [format](const Exchange& e) { std::printf(format, std::string(e.command).c_str(), std::string(e.raw).c_str()); };
}
// A trace line whose command is part of the format.
auto traced_reply(const char* format) {
  return [format](const Exchange& e) { std::printf(format, std::string(e.raw).c_str()); };
}
auto untraced() {
  return [](const Exchange&) {};
}

uint16_t simple(const Command& c, uint16_t checksum, uint16_t timeout, const char* format) {
  std::string_view data;
  return plain(c, '!', checksum, timeout, data, traced_reply(format));
}

// The reply text from character `from` (counted from 1) into the caller's buffer.
template <class Trace>
uint16_t text_from(const Command& c, size_t from, char* out, uint16_t checksum, uint16_t timeout, Trace trace) {
  if (out == nullptr) return kParameter;
  std::string_view data;
  if (uint16_t st = plain(c, '!', checksum, timeout, data, trace); st != kOk) return st;
  if (data.size() < from - 1) return kBadReply;
  std::string_view text = data.substr(from - 1);
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  return kOk;
}

// The decimal number from the reply's 4th character, within `largest`.
template <class T>
uint16_t number_from(const Command& c, T* out, uint16_t checksum, uint16_t timeout, const char* format) {
  if (out == nullptr) return kParameter;
  std::string_view data;
  if (uint16_t st = plain(c, '!', checksum, timeout, data, traced_reply(format)); st != kOk) return st;
  auto v = ctlio::slotserial::parse_count(part(data, 3));
  if (!v || *v > std::numeric_limits<T>::max()) return kBadReply;
  *out = static_cast<T>(*v);
  return kOk;
}

Command high_low(char what, uint8_t high) { return std::move(head('@').put(what).put(high ? 'H' : 'L')); }

bool channel_ok(uint8_t channel) { return channel <= kLastChannel; }

}  // namespace

CTLIO_API uint16_t hart_SetConfiguration(const char* text, uint16_t checksum, uint16_t timeout) {
  if (text == nullptr || strnlen(text, kConfigurationText + 1) > kConfigurationText) return kParameter;
  Command c = head('%');
  c.put("00070A").put(text);
  std::string_view data;
  return plain(c, '!', checksum, timeout, data, traced("Lib hart_SetConfiguration(%s) respond %s\n"));
}

CTLIO_API uint16_t hart_GetConfiguration(char* text, uint16_t checksum, uint16_t timeout) {
  return text_from(head('$').put('2'), 8, text, checksum, timeout,
                   traced_reply("Lib hart_GetConfiguration($002) respond %s\n"));
}

CTLIO_API uint16_t hart_GetModuleName(char* text, uint16_t checksum, uint16_t timeout) {
  return text_from(head('$').put('M'), 4, text, checksum, timeout, traced_reply("Lib hart_GetModuleName($00M) respond %s\n"));
}

CTLIO_API uint16_t hart_GetFwVersion(char* text, uint16_t checksum, uint16_t timeout) {
  return text_from(head('$').put('F'), 4, text, checksum, timeout, untraced());
}

CTLIO_API uint16_t hart_GetModRstSta(uint8_t* status, uint16_t checksum, uint16_t timeout) {
  return number_from(head('$').put('5'), status, checksum, timeout, "Lib hart_GetModRstSta($005) respond %s\n");
}

CTLIO_API uint16_t hart_GetModDBSta(uint8_t* status, uint16_t checksum, uint16_t timeout) {
  return number_from(head('@').put("OD"), status, checksum, timeout, "Lib hart_GetModDBSta(@00OD) respond %s\n");
}

CTLIO_API uint16_t hart_GetWDTStatus(uint16_t* status, uint16_t checksum, uint16_t timeout) {
  return number_from(head('~').put('0'), status, checksum, timeout, "Lib hart_GetWDTStatus(~000) respond %s\n");
}

CTLIO_API uint16_t hart_RstWDTStatus(uint16_t checksum, uint16_t timeout) {
  return simple(head('~').put('1'), checksum, timeout, "Lib hart_RstWDTStatus(~001) respond %s\n");
}

CTLIO_API uint16_t hart_GetWDTConfig(uint8_t* enable, uint32_t* time, uint16_t checksum, uint16_t timeout) {
  if (enable == nullptr || time == nullptr) return kParameter;
  std::string_view data;
  if (uint16_t st = plain(head('~').put('2'), '!', checksum, timeout, data,
                          traced_reply("Lib hart_GetWDTConfig(~002) respond %s\n"));
      st != kOk)
    return st;
  std::string_view digits = part(data, 4);
  auto t = !digits.empty() && digits.size() <= 8 ? parse_hex(digits) : std::nullopt;
  if (data.size() < 4 || !t) return kBadReply;
  *enable = data[3] == '0' ? 0 : 1;
  *time = *t;
  return kOk;
}

CTLIO_API uint16_t hart_SetWDTConfig(uint8_t enable, uint8_t time, uint16_t checksum, uint16_t timeout) {
  if (enable > 9) return kParameter;
  return simple(head('~').put('3').digit(enable).hex(time, 2), checksum, timeout,
                "Lib hart_SetWDTConfig(~003) respond %s\n");
}

CTLIO_API uint16_t hart_EnableCal(uint16_t checksum, uint16_t timeout) {
  return simple(head('~').put("E1"), checksum, timeout, "Lib hart_EnableCal(~00E1) respond %s\n");
}

CTLIO_API uint16_t hart_DisableCal(uint16_t checksum, uint16_t timeout) {
  return simple(head('~').put("E0"), checksum, timeout, "Lib hart_DisableCal(~00E0) respond %s\n");
}

CTLIO_API uint16_t hart_SetZeroCal(uint8_t channel, uint16_t checksum, uint16_t timeout) {
  if (!channel_ok(channel)) return kParameter;
  std::string_view data;
  return plain(head('$').put("1C").hex(channel, 1), '!', checksum, timeout, data,
               traced("Lib hart_SetZeroCal(%s) respond %s\n"));
}

CTLIO_API uint16_t hart_SetFullCal(uint8_t channel, uint16_t checksum, uint16_t timeout) {
  if (!channel_ok(channel)) return kParameter;
  std::string_view data;
  return plain(head('$').put("0C").hex(channel, 1), '!', checksum, timeout, data,
               traced("Lib hart_SetFullCal(%s) respond %s\n"));
}

CTLIO_API uint16_t hart_ClrAllChHLVal(uint8_t high, uint16_t checksum, uint16_t timeout) {
  std::string_view data;
  return plain(high_low('C', high), '!', checksum, timeout, data, traced("Lib hart_ClrAllChHLVal(%s) respond %s\n"));
}

CTLIO_API uint16_t hart_ClrChHLVal(uint8_t high, uint8_t channel, uint16_t checksum, uint16_t timeout) {
  if (!channel_ok(channel)) return kParameter;
  std::string_view data;
  return plain(high_low('C', high).hex(channel, 1), '!', checksum, timeout, data,
               traced("Lib hart_ClrChHLVal(%s) respond %s\n"));
}

CTLIO_API uint16_t hart_ReadChHLfVal(uint8_t high, uint8_t channel, float* value, uint16_t checksum, uint16_t timeout) {
  if (!channel_ok(channel) || value == nullptr) return kParameter;
  std::string_view data;
  if (uint16_t st = fixed(high_low('R', high).hex(channel, 1), 8, checksum, timeout, data,
                          "Lib hart_ReadChHLfVal(%s) respond %s\n");
      st != kOk)
    return st;
  auto v = at(data, 0) == '!' ? parse_decimal_exact(part(data, 1)) : std::nullopt;
  if (!v) return kBadReply;
  *value = static_cast<float>(*v);
  return kOk;
}

CTLIO_API uint16_t hart_ReadChHLhVal(uint8_t high, uint8_t channel, uint32_t* value, uint16_t checksum, uint16_t timeout) {
  if (!channel_ok(channel) || value == nullptr) return kParameter;
  std::string_view data;
  if (uint16_t st = fixed(high_low('R', high).hex(channel, 1), 5, checksum, timeout, data,
                          "Lib hart_ReadChHLhVal(%s) respond %s\n");
      st != kOk)
    return st;
  auto v = at(data, 0) == '!' ? parse_hex(part(data, 1)) : std::nullopt;
  if (!v) return kBadReply;
  *value = *v;
  return kOk;
}

CTLIO_API uint16_t hart_ReadAllChHLfVal(uint8_t high, float* values, uint16_t checksum, uint16_t timeout) {
  if (values == nullptr) return kParameter;
  std::string_view data;
  if (uint16_t st = fixed(high_low('R', high), kDecimalLength, checksum, timeout, data,
                          "Lib hart_ReadAllChHLfVal(%s) respond %s\n");
      st != kOk)
    return st;
  if (at(data, 0) != '!') return kBadReply;
  return parse_all_decimal(data, std::span<float, kChannels>(values, kChannels));
}

CTLIO_API uint16_t hart_ReadAllChHLhVal(uint8_t high, uint16_t* values, uint16_t checksum, uint16_t timeout) {
  if (values == nullptr) return kParameter;
  std::string_view data;
  if (uint16_t st = fixed(high_low('R', high), kHexLength, checksum, timeout, data,
                          "Lib hart_ReadAllChHLhVal(%s) respond %s\n");
      st != kOk)
    return st;
  if (at(data, 0) != '!') return kBadReply;
  return parse_all_hex(data, std::span<uint16_t, kChannels>(values, kChannels));
}

CTLIO_API uint16_t hart_ReadChfVal(uint8_t channel, float* value, uint16_t checksum, uint16_t timeout) {
  if (!channel_ok(channel) || value == nullptr) return kParameter;
  std::string_view data;
  if (uint16_t st = fixed(head('#').hex(channel, 1), 8, checksum, timeout, data, "Lib hart_ReadChfVal(%s) respond %s\n");
      st != kOk)
    return st;
  auto v = parse_decimal_exact(part(data, 1));
  if (!v) return kBadReply;
  *value = static_cast<float>(*v);
  if (at(data, 0) != '>') return kBadReply;
  return decimal_range(data);
}

CTLIO_API uint16_t hart_ReadChhVal(uint8_t channel, uint16_t* value, uint16_t checksum, uint16_t timeout) {
  if (!channel_ok(channel) || value == nullptr) return kParameter;
  std::string_view data;
  if (uint16_t st = fixed(head('#').hex(channel, 1), 5, checksum, timeout, data, "Lib hart_ReadChhVal(%s) respond %s\n");
      st != kOk)
    return st;
  auto v = parse_hex(part(data, 1));
  if (!v) return kBadReply;
  *value = static_cast<uint16_t>(*v);
  if (at(data, 0) != '>') return kBadReply;
  return hex_range(data);
}

CTLIO_API uint16_t hart_ReadAllfVal(float* values, uint16_t checksum, uint16_t timeout) {
  if (values == nullptr) return kParameter;
  std::string_view data;
  if (uint16_t st = fixed(head('#'), kDecimalLength, checksum, timeout, data, "Lib hart_ReadAllfVal%s) respond %s\n");
      st != kOk)
    return st;
  if (at(data, 0) != '>') return kBadReply;
  return parse_all_decimal(data, std::span<float, kChannels>(values, kChannels));
}

CTLIO_API uint16_t hart_ReadAllhVal(uint16_t* values, uint16_t checksum, uint16_t timeout) {
  if (values == nullptr) return kParameter;
  std::string_view data;
  if (uint16_t st = fixed(head('#'), kHexLength, checksum, timeout, data, "Lib hart_ReadAllfVal%s) respond %s\n");
      st != kOk)
    return st;
  if (at(data, 0) != '>') return kBadReply;
  return parse_all_hex(data, std::span<uint16_t, kChannels>(values, kChannels));
}

CTLIO_API uint16_t hart_Send(const HartFrame* frame, uint8_t channel, uint16_t checksum, uint16_t timeout) {
  if (frame == nullptr || !channel_ok(channel)) return kParameter;
  if (frame->byteCount > (checksum ? kMostBytesChecksum : kMostBytes)) return kParameter;
  Command c = head('$');
  c.put("HT").hex(channel, 1).hex(frame->preambleCount, 2).hex(frame->delimiter, 2);
  const int address_bytes = frame->delimiter < 0x80 ? 1 : 5;
  for (int i = 0; i < address_bytes; ++i) c.hex(frame->address[i], 2);
  c.hex(frame->command, 2);
  std::string_view data;
  if (uint16_t st = plain(c, '!', checksum, timeout, data, untraced()); st != kOk) return st;
  Command d = head('#');
  d.put("HTS").hex(channel, 1);
  for (size_t i = 0; i < frame->byteCount; ++i) d.hex(frame->data[i], 2);
  return plain(d, '>', checksum, timeout, data, untraced());
}

CTLIO_API int32_t hart_Recv(HartFrame* frame, uint8_t channel, uint16_t checksum, uint16_t timeout) {
  if (frame == nullptr || !channel_ok(channel)) return kParameter;
  Exchange e = talk(head('#').put("HTR").hex(channel, 1), checksum, timeout);
  if (e.status != kOk) return e.status;
  // Read without the checksum characters, which could pass for more digits.
  if (auto reported = reported_error(e.data)) return *reported;
  return parse_recv(e.data, *frame, [](std::string_view digits, unsigned value) {
    std::printf("cTemp is %s\n", std::string(digits).c_str());
    std::printf("GetFrame->data is 0x%x\n", value);
  });
}
