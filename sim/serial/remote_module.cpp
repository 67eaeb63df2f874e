// sim/serial/remote_module.cpp: what every remote module answers, and the
// bus that routes a line's commands to them.
#include "sim/serial/remote_module.h"

#include <charconv>
#include <map>

namespace ctlio::sim {
namespace {

// Plays addressed I/O modules that share one serial line. RemoteBus offers each command to its
// modules in turn, and handle() takes it only when the two hex digits after the lead character
// equal the module's current address. Under the module's lock it then updates the watchdog, tries
// the derived model's command(), falls back to common(), and refuses what neither accepts. The
// watchdog has no timer: it is evaluated only when a command, a host-alive message or a query
// arrives. remote_bus() keeps one bus per device path and renews it when the line behind that path
// changes.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads only the first two characters, so callers may pass a longer tail. Short input or anything
// but upper-case hex gives -1; "1F" gives 1 * 16 + 15 = 31.
int hex_pair(std::string_view s) {
  if (s.size() < 2) return -1;
  int hi = hex_value(s[0]), lo = hex_value(s[1]);
  return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

}  // namespace

std::string remote_hex(uint32_t v, int digits) {
  // Filled from the last digit backwards, so bits beyond the requested digits are dropped: 0x3085
  // with two digits gives "85".
  std::string s(static_cast<size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, v >>= 4) s[static_cast<size_t>(i)] = "0123456789ABCDEF"[v & 0xF];
  return s;
}

std::string remote_fixed(double v, int width, int decimals, bool plus) {
  char buf[64];
  double a = v < 0 ? -v : v;
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::fixed, decimals);
  // A value too long for the buffer makes to_chars fail and is written as a padded "0".
  std::string body = ec == std::errc{} ? std::string(buf, end) : "0";
  std::string sign = v < 0 ? "-" : plus ? "+" : "";
  // The sign counts towards the width but stays ahead of the zeros: -1.5 with width 7 and two
  // decimals has pad 7 - 5 = 2 and gives "-001.50".
  int pad = width - static_cast<int>(sign.size() + body.size());
  return sign + std::string(pad > 0 ? static_cast<size_t>(pad) : 0, '0') + body;
}

RemoteModule::RemoteModule(int address, uint16_t code) : address_(address & 0xFF), code_(code) {}
RemoteModule::~RemoteModule() = default;

int RemoteModule::address() const {
  std::lock_guard lock(m_);
  return address_;
}

void RemoteModule::set_config(uint8_t type, uint8_t baud, uint8_t format) {
  std::lock_guard lock(m_);
  type_ = type;
  baud_ = baud;
  format_ = format;
}

uint8_t RemoteModule::format() const {
  std::lock_guard lock(m_);
  return format_;
}

void RemoteModule::set_firmware(std::string text) {
  std::lock_guard lock(m_);
  firmware_ = std::move(text);
}

bool RemoteModule::watchdog_tripped() {
  std::lock_guard lock(m_);
  check_watchdog();
  return tripped_;
}

void RemoteModule::power_cycle() {
  std::lock_guard lock(m_);
  tripped_ = false;
  reset_flag_ = true;
  // The watchdog settings survive a power cycle, so its period has to restart here or an enabled
  // watchdog could trip at once.
  last_alive_ = std::chrono::steady_clock::now();
  apply_power_on_values();
}

void RemoteModule::host_alive() {
  std::lock_guard lock(m_);
  // Checked before the time is renewed, so a host-alive message that comes too late still trips
  // the module.
  check_watchdog();
  last_alive_ = std::chrono::steady_clock::now();
}

void RemoteModule::check_watchdog() {
  // A time of zero never trips, and a module already tripped does not apply its safe values again.
  if (!wd_enabled_ || wd_time_ == 0 || tripped_) return;
  if (std::chrono::steady_clock::now() - last_alive_ > std::chrono::milliseconds(100) * wd_time_) {
    tripped_ = true;
    // Runs with m_ held, as the power-on hook does, so an override must not lock m_ itself.
    apply_safe_values();
  }
}

std::string RemoteModule::ack() const { return "!" + remote_hex(static_cast<uint32_t>(address_), 2); }
std::string RemoteModule::refused() const { return "?" + remote_hex(static_cast<uint32_t>(address_), 2); }

std::optional<std::string> RemoteModule::handle(std::string_view c) {
  std::lock_guard lock(m_);
  // Nothing, rather than a refusal, lets the bus try the next module. Invalid digits give -1,
  // which no address in 0 to 255 equals.
  if (c.size() < 3 || hex_pair(c.substr(1)) != address_) return std::nullopt;
  check_watchdog();
  // The model comes first and can therefore replace a common command.
  if (auto r = command(c)) return r;
  if (auto r = common(c)) return r;
  return refused();
}

std::optional<std::string> RemoteModule::common(std::string_view c) {
  std::string_view rest = c.substr(3);
  if (c[0] == '~') {
    if (rest == "0") return ack() + (tripped_ ? "04" : "00");
    if (rest == "1") {
      tripped_ = false;
      last_alive_ = std::chrono::steady_clock::now();
      return ack();
    }
    if (rest == "2") return ack() + (wd_enabled_ ? "1" : "0") + remote_hex(wd_time_, 2);
    // The whole command is checked before anything changes: "~01310A" enables the watchdog with
    // 0x0A = 10 tenths, one second.
    if (rest.size() == 4 && rest[0] == '3' && (rest[1] == '0' || rest[1] == '1') && hex_pair(rest.substr(2)) >= 0) {
      wd_enabled_ = rest[1] == '1';
      wd_time_ = static_cast<uint8_t>(hex_pair(rest.substr(2)));
      last_alive_ = std::chrono::steady_clock::now();
      return ack();
    }
  } else if (c[0] == '$') {
    if (rest == "2") return ack() + remote_hex(type_, 2) + remote_hex(baud_, 2) + remote_hex(format_, 2);
    if (rest == (code_ == 0x3085 ? "R" : "5")) {
      std::string r = ack() + (reset_flag_ ? "1" : "0");
      // Reading clears the flag: the first query answers 1, later ones 0 until the next power
      // cycle.
      reset_flag_ = false;
      return r;
    }
    if (rest == "F") return ack() + firmware_;
    if (rest == "M") return ack() + remote_hex(code_, 4);  // the module name: its model number
  } else if (c[0] == '%' && rest.size() == 8) {
    // All four fields are parsed before one is stored, so a bad digit leaves the configuration as
    // it was and handle() refuses the command.
    int fields[4];
    for (int i = 0; i < 4; ++i)
      if ((fields[i] = hex_pair(rest.substr(2 * static_cast<size_t>(i)))) < 0) return std::nullopt;
    address_ = fields[0];
    type_ = static_cast<uint8_t>(fields[1]);
    baud_ = static_cast<uint8_t>(fields[2]);
    format_ = static_cast<uint8_t>(fields[3]);
    // The address has already changed, so "%0102080600" is acknowledged as "!02".
    return ack();
  }
  return std::nullopt;
}

void RemoteBus::add(std::shared_ptr<RemoteModule> module) {
  std::lock_guard lock(m_);
  modules_.push_back(std::move(module));
}

std::vector<std::shared_ptr<RemoteModule>> RemoteBus::modules() const {
  std::lock_guard lock(m_);
  return modules_;
}

std::optional<std::string> RemoteBus::answer(std::string_view command) {
  // Works on a copy of the list, so the bus is not locked while modules run.
  auto all = modules();
  // Of the broadcasts only "~**" has an effect: it renews every module's watchdog.
  if (command.size() >= 3 && command.substr(1, 2) == "**") {
    if (command[0] == '~' && command.size() == 3)
      for (auto& m : all) m->host_alive();
    return std::nullopt;
  }
  for (auto& m : all)
    if (auto r = m->handle(command)) return r;
  return std::nullopt;  // nobody at that address
}

std::shared_ptr<RemoteBus> remote_bus(const std::string& device) { return remote_bus(world(), device); }

std::shared_ptr<RemoteBus> remote_bus(World& w, const std::string& device) {
  static std::mutex m;
  static std::map<std::string, std::pair<std::weak_ptr<SerialLine>, std::shared_ptr<RemoteBus>>> buses;
  auto line = serial_line(w, device);
  std::lock_guard lock(m);
  auto& entry = buses[device];
  // The weak pointer does not keep a replaced line alive. A new line under the same path fails
  // this comparison and gets an empty bus, without the modules added to the old one.
  if (entry.first.lock() != line || !entry.second) {
    entry.first = line;
    entry.second = std::make_shared<RemoteBus>();
    line->attach_any(entry.second);
  }
  return entry.second;
}

}  // namespace ctlio::sim
