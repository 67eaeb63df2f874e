// tools/cmd_stepper.cpp: ctlio stepper, a line, circle or arc on the
// stepper interpolation module, fed to its end.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "ctlio.h"
#include "tools/commands.h"

namespace {

// Runs one line, circle or arc on the stepper module and waits for it to finish. cmd_stepper
// checks the numbers before it opens the slot, registers the module, hands the path to the
// library, feeds it until nothing is left, and then waits for both axes. These steps must keep
// their order, since each builds on the one before. The arguments come from a static StepperArgs
// filled during parsing.
struct StepperArgs {
  int slot = 0;
  std::string path;
  std::vector<std::string> numbers;
  int32_t speed = 100;
  bool constant = false, cw = false, json = false;
};

int usage(const char* why) {
  errf("%s (see ctlio stepper --help)\n", why);
  return kUsage;
}

int cmd_stepper(const StepperArgs& a) {
  const size_t want = a.path == "arc" ? 3 : 2;
  if (a.numbers.size() != want) return usage(a.path == "arc" ? "arc takes EX EY R" : "line and circle take two numbers");
  std::vector<int32_t> n;
  for (const auto& s : a.numbers) {
    auto v = parse_number(s);
    // The range test must come before the cast below, which would otherwise silently change a
    // value such as 3000000000.
    if (!v || *v < INT32_MIN || *v > INT32_MAX) {
      errf("not a 32-bit number: '%s'\n", s.c_str());
      return kUsage;
    }
    n.push_back(static_cast<int32_t>(*v));
  }
  // The centre is relative to the start, so 0 0 would be a circle of radius 0.
  if (a.path == "circle" && n[0] == 0 && n[1] == 0) return usage("the centre must differ from the start");
  if (a.path == "arc" && n[2] == 0) return usage("the radius must not be 0");
  if (!open_slot_or_say(a.slot)) return kFailed;
  const uint8_t slot = static_cast<uint8_t>(a.slot);
  // Success is 1 here, whereas the calls below report it as 0.
  if (Q5018_REGISTRATION(slot, 0) != 1) {
    errf("slot %d holds no stepper module\n", a.slot);
    return kFailed;
  }
  // Direction 1 is counter-clockwise, the default. It goes to circles and arcs only; a line has no
  // use for it.
  const uint8_t constant = a.constant ? 1 : 0, dir = a.cw ? 0 : 1;
  int r = a.path == "line"     ? Q5018_INTP_LINE02(slot, n[0], n[1], a.speed, constant)
          : a.path == "circle" ? Q5018_INTP_CIRCLE02(slot, n[0], n[1], dir, a.speed, constant)
                               : Q5018_INTP_ARC02(slot, n[0], n[1], n[2], dir, a.speed, constant);
  // The library alone decides which arcs exist.
  if (r == -2 && a.path == "arc") return usage("the end point is farther than the diameter");
  if (r != 0) {
    errf("the %s was refused (%d)\n", a.path.c_str(), r);
    return kFailed;
  }
  // Each call feeds until the FIFO is full and waits there for room.
  while ((r = Q5018_INTP_STOP()) == 1) {
  }
  if (r != 0) {
    errf("the module stopped taking frames: the %s was abandoned\n", a.path.c_str());
    return kFailed;
  }
  // Handing over the last frame does not mean the motors have finished, so both axes are awaited
  // before success is reported.
  if (Q5018_WAIT_X(slot) != 0 || Q5018_WAIT_Y(slot) != 0) {
    errf("the axes did not stop\n");
    return kFailed;
  }
  // Lines and arcs end exactly on their end point, circles on their start.
  const int32_t x = a.path == "circle" ? 0 : n[0], y = a.path == "circle" ? 0 : n[1];
  if (a.json)
    outf("{\"slot\":%d,\"path\":\"%s\",\"x\":%d,\"y\":%d}\n", a.slot, a.path.c_str(), x, y);
  else
    outf("slot %d %s done: position %d %d from the start\n", a.slot, a.path.c_str(), x, y);
  return kOk;
}

}  // namespace

void add_stepper_commands(CLI::App& app, CommandActions& actions) {
  auto* c = app.add_subcommand(
      "stepper",
      "Stepper interpolation module: run a path computed by the library and print where it ends. "
      "line X Y: a straight line to (X, Y); circle CX CY: a full circle around the centre (CX, CY); "
      "arc EX EY R: an arc to (EX, EY) of radius R (R > 0 the short arc, R < 0 the long one). "
      "Coordinates are steps relative to where the axes stand.");
  static StepperArgs a;
  c->add_option("SLOT", a.slot, "Slot number (1 to 8)")->required()->check(CLI::Range(1, 8));
  c->add_option("PATH", a.path, "line, circle or arc")->required()->check(CLI::IsMember({"line", "circle", "arc"}));
  // How many numbers are needed depends on PATH, so cmd_stepper counts them: three for an arc,
  // otherwise two.
  c->add_option("NUMBERS", a.numbers, "X Y, CX CY, or EX EY R")->required();
  c->add_option("--speed", a.speed, "Steps per cycle along the path")->capture_default_str()->check(CLI::Range(1, 2040));
  c->add_flag("--constant", a.constant, "Constant speed (no acceleration and deceleration)");
  c->add_flag("--cw", a.cw, "Clockwise (circles and arcs run counter-clockwise otherwise)");
  c->add_flag("--json", a.json, "JSON output");
  actions.push_back([=] { return c->parsed() ? cmd_stepper(a) : -1; });
}
