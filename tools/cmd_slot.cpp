// tools/cmd_slot.cpp: ctlio slots, reg and dio.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

#include "ctlio.h"
#include "tools/commands.h"

namespace {

bool open_slot_or_say(int slot) {
  if (Open_Slot(slot) == 0) return true;
  std::fprintf(stderr, "ctlio: cannot open /dev/slot%d\n", slot);
  return false;
}

int cmd_slots() {
  std::printf("%-4s %-4s %-18s %s\n", "slot", "id", "model", "type");
  int shown = 0;
  for (int slot = 1; slot <= 8; ++slot) {
    if (Open_Slot(slot) != 0) {
      std::printf("%-4d %-4s %-18s %s\n", slot, "-", "(no device)", "-");
      continue;
    }
    char name[18] = {0};
    GetExactlyNameOfModule(slot, name);
    std::printf("%-4d 0x%02X %-18s 0x%02X\n", slot, inb(slot, 0), name, GetModuleType(slot));
    Close_Slot(slot);
    ++shown;
  }
  return shown > 0 ? 0 : 1;
}

int cmd_reg(int slot, unsigned offset, const std::string& value, bool word) {
  if (!open_slot_or_say(slot)) return 1;
  int rc = 0;
  if (value.empty()) {
    if (word) std::printf("0x%04X\n", inw(slot, offset));
    else std::printf("0x%02X\n", inb(slot, offset));
  } else if (unsigned long v = std::stoul(value, nullptr, 0); !word && v > 0xFF) {
    std::fprintf(stderr, "ctlio: %s is not a byte value (use --word for 16 bits)\n", value.c_str());
    rc = 2;
  } else {
    int r = word ? outw(slot, offset, static_cast<uint16_t>(v)) : outb(slot, offset, static_cast<uint8_t>(v));
    if (r != 0) {
      std::fprintf(stderr, "ctlio: write to slot %d offset 0x%X failed\n", slot, offset);
      rc = 1;
    }
  }
  Close_Slot(slot);
  return rc;
}

int cmd_dio(int slot, const std::string& value) {
  if (!open_slot_or_say(slot)) return 1;
  int rc = 0;
  if (value.empty()) {
    std::printf("inputs  0x%08X\noutputs 0x%08X\n", ReadDI(slot), DO_32_RB(slot));
  } else if (DO_32(slot, static_cast<uint32_t>(std::stoul(value, nullptr, 0))) != 0) {
    std::fprintf(stderr, "ctlio: output write to slot %d failed\n", slot);
    rc = 1;
  } else {
    std::printf("outputs 0x%08X\n", DO_32_RB(slot));
  }
  Close_Slot(slot);
  return rc;
}

}  // namespace

void add_slot_commands(CLI::App& app, CommandActions& actions) {
  app.add_subcommand("slots", "List the module in each slot: ID byte, model, type code");

  auto* reg = app.add_subcommand("reg", "Read or write a module register");
  static int slot = 0;
  static std::string offset, value;
  static bool word = false;
  reg->add_option("SLOT", slot, "Slot number (0 to 9)")->required()->check(CLI::Range(0, 9));
  reg->add_option("OFFSET", offset, "Register offset")->required()->check([](const std::string& s) {
    return number_check(s, 0xFFFFFFFFul);
  });
  reg->add_option("VALUE", value, "Value to write; omit to read")->check([](const std::string& s) {
    return number_check(s, 0xFFFFul);
  });
  reg->add_flag("-w,--word", word, "16-bit access instead of 8-bit")->trigger_on_parse();

  auto* dio = app.add_subcommand("dio", "Read the digital inputs and outputs, or write the outputs");
  static int dio_slot = 0;
  static std::string dio_value;
  dio->add_option("SLOT", dio_slot, "Slot number (1 to 8)")->required()->check(CLI::Range(1, 8));
  dio->add_option("VALUE", dio_value, "32-bit output value; omit to read")->check([](const std::string& s) {
    return number_check(s, 0xFFFFFFFFul);
  });

  auto* slots = app.get_subcommand("slots");
  actions.push_back([=] { return slots->parsed() ? cmd_slots() : -1; });
  actions.push_back([=] {
    return reg->parsed() ? cmd_reg(slot, static_cast<unsigned>(std::stoul(offset, nullptr, 0)), value, word) : -1;
  });
  actions.push_back([=] { return dio->parsed() ? cmd_dio(dio_slot, dio_value) : -1; });
}
