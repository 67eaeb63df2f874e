// Fuzz target: the readers of the CAN gateway's replies: received frames,
// acknowledges and error replies, and the query replies.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "slotserial/can_reply.h"

namespace can = ctlio::slotserial::can;

namespace {

bool known(int32_t code) { return code == 0 || code == 21 || code == 22 || code == 23 || code == 25 || code == 26; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 200) return 0;
  const uint8_t selector = data[0];
  std::span<const uint8_t> reply(data + 1, size - 1);
  std::string_view text(reinterpret_cast<const char*>(reply.data()), reply.size());

  can::Frame f;
  std::array<uint8_t, 8> bytes{};
  const int32_t st = can::parse_frame_reply(reply, f, bytes);
  if (!known(st)) std::abort();
  if (st == 0) {
    if (f.length > 8 || f.id > (f.extended ? 0x1FFFFFFFu : 0x7FFu)) std::abort();
    // What was read goes out again as the same frame.
    std::array<uint8_t, can::kFrameCommandCapacity> out{};
    if (can::frame_command(f, bytes.data(), out) == 0) std::abort();
  }
  const int32_t ack = can::judge_ack(text, static_cast<char>(selector));
  if (!known(ack) || (ack == 0 && (text.empty() || text[0] != static_cast<char>(selector)))) std::abort();
  if (!text.empty() && text[0] == '?' && can::error_reply(text) == 0) std::abort();
  if (auto b = can::parse_baud(text); b && b->rate != 0 && can::baud_index(b->rate) > 11) std::abort();
  (void)can::parse_config(text);
  (void)can::parse_mask(text);
  if (auto s = can::parse_status(text); s && s->second > 15) std::abort();
  return 0;
}
