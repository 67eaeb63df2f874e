// tools/cmd_system.cpp: ctlio info, led, wdt and sram.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "ctlio.h"
#include "tools/commands.h"

namespace {

const char* board_name(uint32_t code) {
  switch (code) {
    case 1: return "AMD Geode";
    case 2: return "Intel Atom Z520";
    case 3: return "R3600 with PCI vendor e159";
    case 4: return "Intel Atom E38xx";
    case 5: return "R3600";
    case 100: return "unrecognised board";
    default: return "detection failed";
  }
}

// The library prints a notice for services a board lacks; the tool asks
// only for what the board has.
bool board_has(std::initializer_list<uint32_t> boards) {
  uint32_t code = GetPlatform();
  for (uint32_t b : boards)
    if (b == code) return true;
  return false;
}

bool open_system_slots() {
  if (Open_Slot(0) != 0) {
    std::fprintf(stderr, "ctlio: cannot open /dev/slot0\n");
    return false;
  }
  Open_Slot(9);  // the system registers; their reads report -1 without it
  return true;
}

void show(const char* what, int value, bool hex = false) {
  if (value < 0) std::printf("%-14s (unreadable)\n", what);
  else if (hex) std::printf("%-14s 0x%02X\n", what, value);
  else std::printf("%-14s %d\n", what, value);
}

int cmd_info() {
  uint32_t code = GetPlatform();
  std::printf("platform %u: %s\n", code, board_name(code));
  if (code == 0) return 1;
  if (!open_system_slots()) return 1;
  std::printf("%-14s %s\n", "library", GetSDKversion());
  show("backplane id", GetBackPlaneID(), true);
  if (board_has({1, 2, 3, 4})) show("slots", GetSlotCount());
  if (board_has({1, 2, 3, 4, 5})) show("rotary switch", GetRotaryID(0));
  show("dip switch", GetDIPswitch(), true);
  if (board_has({3, 4, 5})) {
    int b = BatteryStatus();
    if (b < 0) show("battery", b);
    else std::printf("%-14s %s\n", "battery", b ? "status bit set (0x20)" : "status bit clear");
  }
  // Board memories and the serial number are shown below this line.
  Close_SlotAll();
  return 0;
}

int cmd_led(unsigned first, const std::string& state) {
  if (!open_system_slots()) return 1;
  int rc = 0;
  if (state.empty()) {
    if (!board_has({1, 3, 4, 5})) {
      std::fprintf(stderr, "ctlio: this board has no LED mask\n");
      rc = 1;
    } else if (SetLED(first) < 0) {
      std::fprintf(stderr, "ctlio: setting the LEDs failed\n");
      rc = 1;
    } else {
      std::printf("LED mask %u\n", first == 8 ? 0 : first);
    }
  } else if (!board_has({3, 4, 5})) {
    std::fprintf(stderr, "ctlio: this board has no single LED control\n");
    rc = 1;
  } else if (first > 2) {
    std::fprintf(stderr, "ctlio: LED must be 0, 1 or 2\n");
    rc = 2;
  } else if (SetLED_Single(static_cast<uint8_t>(first), state == "on") < 0) {
    std::fprintf(stderr, "ctlio: setting LED %u failed\n", first);
    rc = 1;
  } else {
    std::printf("LED %u %s\n", first, state.c_str());
  }
  Close_SlotAll();
  return rc;
}

int report(bool ok, int result, const std::string& done) {
  if (!ok) {
    std::fprintf(stderr, "ctlio: failed (%d)\n", result);
    return 1;
  }
  std::printf("%s\n", done.c_str());
  return 0;
}
int report(int result, const std::string& done) { return report(result == 0, result, done); }

int cmd_wdt(const std::string& action, uint32_t ms, bool module) {
  if (!open_system_slots()) return 1;
  int rc = 0;
  bool sys_supported = board_has({1, 2, 3, 4, 5});
  if (action == "event") {
    int32_t e = WatchDogSWEven();
    char text[40];
    std::snprintf(text, sizeof text, "software events 0x%08X", static_cast<unsigned>(e));
    rc = report(e >= 0, e, text);
  } else if (action == "clear") {
    rc = report(ClearWDTSWEven(ms), "software events cleared");
  } else if (module) {
    if (action == "enable") rc = report(EnableWDT(ms), "module watchdog armed");
    else if (action == "disable") rc = report(DisableWDT(), "module watchdog stopped");
    else {
      std::fprintf(stderr, "ctlio: the module watchdog has no reload here\n");
      rc = 2;
    }
  } else if (!sys_supported || (action == "reload" && !board_has({3, 4, 5}))) {
    std::fprintf(stderr, "ctlio: this board has no system watchdog %s\n", action.c_str());
    rc = 1;
  } else if (action == "enable") {
    int r = EnableSysWDT(ms);
    if (r == 20) {
      std::fprintf(stderr, "ctlio: time-out %u ms is out of this board's range\n", ms);
      rc = 2;
    } else {
      rc = report(r, "system watchdog armed: " + std::to_string(ms) + " ms");
      if (rc == 0 && GetPlatform() == 4)
        std::printf("note: the watchdog device closes when ctlio exits; the timer keeps running\n");
    }
  } else if (GetPlatform() == 4) {
    // The device belongs to the process that opened it; it is not ours.
    std::fprintf(stderr, "ctlio: on this board only the program that armed the watchdog can %s it\n",
                 action.c_str());
    rc = 1;
  } else if (action == "reload") {
    int r = ReloadSysWDT();  // the port back end answers 2
    rc = report(r == 0 || r == 2, r, "system watchdog reloaded");
  } else {
    rc = report(DisableSysWDT(), "system watchdog stopped");
  }
  Close_SlotAll();
  return rc;
}

int cmd_sram(const std::string& action, uint32_t address, const std::vector<std::string>& values,
             unsigned count) {
  if (!open_system_slots()) return 1;
  int rc = 0;
  if (action == "read") {
    for (unsigned i = 0; i < count; ++i) {
      int v = Read_SRAM(address + i);
      if (v < 0) {
        std::fprintf(stderr, "\nctlio: SRAM read at 0x%X failed\n", address + i);
        rc = 1;
        break;
      }
      if (i % 16 == 0) std::printf("%s%08X:", i ? "\n" : "", address + i);
      std::printf(" %02X", v);
    }
    std::printf("\n");
  } else if (values.empty()) {
    std::fprintf(stderr, "ctlio: sram write needs at least one byte\n");
    rc = 2;
  } else {
    for (size_t i = 0; i < values.size(); ++i) {
      if (Write_SRAM(address + static_cast<uint32_t>(i), static_cast<uint8_t>(std::stoul(values[i], nullptr, 0))) != 0) {
        std::fprintf(stderr, "ctlio: SRAM write at 0x%X failed\n", address + static_cast<unsigned>(i));
        rc = 1;
        break;
      }
    }
    if (rc == 0) std::printf("%zu byte(s) written at 0x%X\n", values.size(), address);
  }
  Close_SlotAll();
  return rc;
}

}  // namespace

void add_system_commands(CLI::App& app, CommandActions& actions) {
  auto* info = app.add_subcommand("info", "Show the board, its switches, slot count and battery");

  auto* led = app.add_subcommand("led", "Set the status LEDs: a mask 1 to 7 (8 all off), or LED 0-2 on|off");
  static unsigned led_first = 0;
  static std::string led_state;
  led->add_option("MASK_OR_LED", led_first, "LED mask, or the LED number when a state follows")
      ->required()
      ->check(CLI::Range(0u, 255u));
  led->add_option("STATE", led_state, "on or off")->check(CLI::IsMember({"on", "off"}));

  auto* wdt = app.add_subcommand("wdt", "Arm, reload or stop the system or module watchdog");
  static std::string wdt_action;
  static std::string wdt_value = "0";
  static bool wdt_module = false;
  wdt->add_option("ACTION", wdt_action, "enable, reload, disable, event (read software events), clear")
      ->required()
      ->check(CLI::IsMember({"enable", "reload", "disable", "event", "clear"}));
  wdt->add_option("VALUE", wdt_value, "time-out in ms for enable; event mask for clear")
      ->check([](const std::string& s) { return number_check(s, 0xFFFFFFFFul); });
  wdt->add_flag("-m,--module", wdt_module, "the backplane's module watchdog instead of the system one");

  auto* sram = app.add_subcommand("sram", "Read or write the battery-backed SRAM");
  static std::string sram_action, sram_address;
  static std::vector<std::string> sram_values;
  static unsigned sram_count = 16;
  sram->add_option("ACTION", sram_action, "read or write")->required()->check(CLI::IsMember({"read", "write"}));
  sram->add_option("ADDRESS", sram_address, "first address")->required()->check([](const std::string& s) {
    return number_check(s, 0xFFFFFFFFul);
  });
  sram->add_option("BYTES", sram_values, "bytes to write")->check([](const std::string& s) {
    return number_check(s, 0xFFul);
  });
  sram->add_option("-n,--count", sram_count, "bytes to read")->check(CLI::Range(1u, 65536u));

  actions.push_back([=] { return info->parsed() ? cmd_info() : -1; });
  actions.push_back([=] { return led->parsed() ? cmd_led(led_first, led_state) : -1; });
  actions.push_back([=] {
    if (!wdt->parsed()) return -1;
    if (wdt_action == "enable" && wdt->count("VALUE") == 0) {
      std::fprintf(stderr, "ctlio: wdt enable needs the time-out in ms\n");
      return 2;
    }
    return cmd_wdt(wdt_action, static_cast<uint32_t>(std::stoul(wdt_value, nullptr, 0)), wdt_module);
  });
  actions.push_back([=] {
    if (!sram->parsed()) return -1;
    if (sram_action == "read" && !sram_values.empty()) {
      std::fprintf(stderr, "ctlio: sram read takes no bytes (use --count)\n");
      return 2;
    }
    return cmd_sram(sram_action, static_cast<uint32_t>(std::stoul(sram_address, nullptr, 0)), sram_values,
                    sram_count);
  });
}
