// sim/serial/can_gateway.h: the CAN gateway module in a slot. It hears the
// backplane serial channel (COM port 1's line) only while the channel is
// routed to its slot, and then takes the line whole: text commands ended
// by CR and binary frame commands ('F', a count, that many bytes, CR).
//
// Commands: "P0ab" serial-side flags (a = 1: no acknowledges), "P1ixxyy"
// bit-rate index 0-11 or 12 with the BTR bytes, "P2" acceptance code and
// mask (8 hex digits each), "#P0", "#P1", "#P2" read them back (reply '!'
// and the same fields), "C" clears the status, "S" reads it ('!', status
// byte, second digit), "RA" resets (the receive queue empties), "F..." sends
// a frame on the bus, "B" fetches the oldest received frame ('F', count,
// information byte, identifier, data, CR) or "?08" when none is waiting.
// Acknowledge: '>' and CR, none in no-acknowledge mode; errors "?EE".
//
// The bus model: frames the library sent are logged; frames a test injects
// are queued for "B" when the acceptance filter passes them (the
// identifier in the top bits of a 32-bit word, standard: bits 31-21,
// extended: bits 31-3; mask bits set are "don't care").
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/sim.h"

namespace ctlio::sim {

class CTLIO_SIM_API CanGateway {
 public:
  struct Frame {
    bool extended = false;
    uint32_t id = 0;
    bool remote = false;
    uint8_t length = 0;
    std::array<uint8_t, 8> data{};
    bool operator==(const Frame&) const = default;
  };

  explicit CanGateway(int slot) : slot_(slot) {}
  int slot() const { return slot_; }

  // The bytes of the line while the channel is routed here; the reply bytes.
  std::optional<std::string> feed(std::string_view bytes);

  // The bus.
  bool inject(const Frame& f);   // false when the acceptance filter drops it
  std::vector<Frame> sent() const;
  size_t waiting() const;

  // Settings.
  bool no_ack() const;
  bool second_flag() const;
  uint8_t rate_index() const;   // 0-11 a table rate, 12 the BTR bytes
  uint32_t bit_rate() const;    // 0 while the BTR bytes define it
  uint8_t btr0() const;
  uint8_t btr1() const;
  uint32_t acceptance_code() const;
  uint32_t acceptance_mask() const;
  uint8_t status() const;
  void set_status(uint8_t status, uint8_t second);
  int resets() const;
  std::vector<std::string> commands() const;  // every command, its CR included
  // Waits until `n` commands have arrived; false on time-out.
  bool wait_commands(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

  // The next reply is these bytes instead (empty: no reply at all).
  void reply_next(std::string bytes);

 private:
  std::string command(std::string_view text);
  std::string frame(std::string_view bytes);
  std::string ack() const;
  bool accepts(const Frame& f) const;

  int slot_;
  mutable std::mutex m_;
  mutable std::condition_variable cv_;
  std::string pending_;
  bool no_ack_ = false, second_ = false;
  uint8_t index_ = 6, btr0_ = 0, btr1_ = 0;  // 125 kbit/s
  uint32_t code_ = 0, mask_ = 0xFFFFFFFF;
  uint8_t status_ = 0, second_status_ = 0;
  int resets_ = 0;
  std::deque<Frame> rx_;
  std::vector<Frame> sent_;
  std::vector<std::string> commands_;
  std::optional<std::string> next_reply_;
};

// Puts a CAN gateway in `slot` on the world's backplane channel.
CTLIO_SIM_API std::shared_ptr<CanGateway> add_can_gateway(World& world, int slot);

}  // namespace ctlio::sim
