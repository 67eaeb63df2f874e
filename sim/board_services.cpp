// sim/board_services.cpp: wires the board services into the world.
#include "sim/board_services.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "sim/backplane.h"

namespace ctlio::sim {
namespace {

// The object is never replaced, only assigned to, so references from services() stay valid across
// a reinstall.
BoardServices& holder() {
  static BoardServices* s = new BoardServices;  // outlives every static destructor
  return *s;
}

// Decimal only, and the whole text must be used: "12x", "0x10", "+5" and " 5" all fail. A failed
// parse may still have changed v, as "12x" leaves 12 there.
bool parse_int(const std::string& s, long& v) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc{} && p == s.data() + s.size() && !s.empty();
}

// "gridpoke SLOT OFFSET VALUE": the board tool that writes one register.
int gridpoke(World& w, const std::vector<std::string>& argv) {
  long slot = 0, offset = 0, value = 0;
  if (argv.size() != 4 || !parse_int(argv[1], slot) || !parse_int(argv[2], offset) ||
      !parse_int(argv[3], value) || slot < 0 || slot > 9 || offset < 0 || value < 0 || value > 0xFF)
    return 1;
  // An empty slot is not an error: the write is skipped and the result is still 0.
  if (Device* d = w.slot(static_cast<int>(slot)).device())
    d->write(static_cast<uint32_t>(offset), static_cast<uint8_t>(value));
  return 0;
}

}  // namespace

BoardServices& services() { return holder(); }

// Looks the slot up on each call, so it follows a changed module, and aborts rather than hand back
// a null reference.
SystemSpace& system_space() {
  auto* s = World::get().slot(kSystemSlot).model<SystemSpace>();
  if (!s) {
    std::fprintf(stderr, "ctlio::sim::system_space(): slot 9 holds no system space\n");
    std::abort();
  }
  return *s;
}

// The text is built anew on each call from the current world. False leaves `out` untouched.
bool live_file(const std::string& path, std::string& out) {
  World& w = World::get();
  if (path == "/proc/uptime") {
    // Hundredths of a second: 12345 ms gives 1234, printed as 12.34 in both fields.
    long long cs = std::chrono::duration_cast<std::chrono::milliseconds>(w.clock().now()).count() / 10;
    char text[64];
    std::snprintf(text, sizeof text, "%lld.%02lld %lld.%02lld\n", cs / 100, cs % 100, cs / 100, cs % 100);
    out = text;
    return true;
  }
  if (path == "/proc/modules") {
    out = "snd 90112 0 - Live 0x0000000000000000\n";
    if (w.board().platform() == 4 && holder().watchdog_module_loaded)
      out += "iTCO_wdt 16384 0 - Live 0x0000000000000000\n";
    out += "lpc_ich 24576 0 - Live 0x0000000000000000\n";
    return true;
  }
  return false;
}

void install_board_services(World& w) {
  // Resets the state before the watchdog's opener is taken below. The handlers call holder() when
  // they run, so they see later changes to it.
  holder() = BoardServices{};
  Board& b = w.board();
  b.port_read = [](uint16_t port, int) -> uint32_t { return holder().ports.in(port); };
  // The width is ignored and only the low byte goes out: 0x1234 writes 0x34.
  b.port_write = [](uint16_t port, int, uint32_t v) { holder().ports.out(port, static_cast<uint8_t>(v)); };
  // Holds `w` by reference, so the world must outlive the handler; argv must have at least the
  // command name.
  b.command_handler = [&w](const std::vector<std::string>& argv, std::string&) -> int {
    if (argv[0] == "gridpoke" && w.board().platform() == 4) {
      int rc = gridpoke(w, argv);
      // A bad argument's code wins over command_status. A non-zero command_status does not undo
      // the register write, which has already happened.
      return rc != 0 ? rc : holder().command_status;
    }
    return 127;  // no such command on this board
  };
  w.add_node("/dev/watchdog", holder().watchdog.opener());
}

}  // namespace ctlio::sim
