// sim/serial/remote_module.h: remote serial I/O modules on a simulated line.
//
// A RemoteBus is attached to a line as its catch-all module and hands each
// command to the module whose current address it names (modules can change
// their address); "**" broadcasts reach every module and get no answer.
// RemoteModule answers what every module of the family knows: host
// watchdog, configuration, address change, reset status and firmware; the
// family models (analog, digital, counter) add their own commands.
// Unknown commands get "?AA".
//
// The host watchdog runs on real time (std::chrono::steady_clock), as the
// line does: with the watchdog on and no host-alive message for its time
// (tenths of a second), the module trips, puts its outputs to their safe
// values and ignores output commands until its status is reset.
//
// Models are shared between the line's thread and the test thread: every
// public call locks the module.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/serial/serial_line.h"

namespace ctlio::sim {

class CTLIO_SIM_API RemoteModule {
 public:
  RemoteModule(int address, uint16_t code);
  virtual ~RemoteModule();
  RemoteModule(const RemoteModule&) = delete;
  RemoteModule& operator=(const RemoteModule&) = delete;

  int address() const;
  uint16_t code() const { return code_; }
  // Configuration codes as "$AA2" reports them: input type, baud code, data format.
  void set_config(uint8_t type, uint8_t baud, uint8_t format);
  uint8_t format() const;
  void set_firmware(std::string text);  // after "!AA", e.g. "A1.30"

  // Host watchdog.
  bool watchdog_tripped();
  // Power cycle: outputs take their power-on values, the reset flag is set.
  void power_cycle();

  // The reply to one command addressed to this module, or nothing.
  std::optional<std::string> handle(std::string_view command);
  void host_alive();

 protected:
  // The family's commands; called locked. Nothing: not a command of the model.
  virtual std::optional<std::string> command(std::string_view c) = 0;
  virtual void apply_safe_values() {}
  virtual void apply_power_on_values() {}
  std::string ack() const;  // "!AA"
  std::string refused() const;  // "?AA"
  bool tripped() const { return tripped_; }  // locked callers only
  uint8_t data_format() const { return format_; }  // locked callers only
  mutable std::mutex m_;

 private:
  void check_watchdog();
  std::optional<std::string> common(std::string_view c);

  int address_;
  const uint16_t code_;
  uint8_t type_ = 0x08, baud_ = 0x06, format_ = 0x00;
  std::string firmware_ = "A1.30";
  bool wd_enabled_ = false, tripped_ = false, reset_flag_ = true;
  uint8_t wd_time_ = 0;
  std::chrono::steady_clock::time_point last_alive_ = std::chrono::steady_clock::now();
};

class CTLIO_SIM_API RemoteBus : public LineModule {
 public:
  void add(std::shared_ptr<RemoteModule> module);
  std::optional<std::string> answer(std::string_view command) override;
  std::vector<std::shared_ptr<RemoteModule>> modules() const;

 private:
  mutable std::mutex m_;
  std::vector<std::shared_ptr<RemoteModule>> modules_;
};

// The bus of the line behind `device`, attached as its catch-all on first use.
CTLIO_SIM_API std::shared_ptr<RemoteBus> remote_bus(const std::string& device);
CTLIO_SIM_API std::shared_ptr<RemoteBus> remote_bus(World& world, const std::string& device);
// A model of the module with this code (analog, digital or counter family),
// or null for a code no model knows.
CTLIO_SIM_API std::shared_ptr<RemoteModule> make_remote_module(uint16_t code, int address);

// Fixed-point text as the modules write it (C locale): at least `width`
// characters, zero-padded after the sign, '+' for non-negative values when `plus`.
std::string remote_fixed(double v, int width, int decimals, bool plus);
std::string remote_hex(uint32_t v, int digits);

}  // namespace ctlio::sim
