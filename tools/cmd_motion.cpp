// tools/cmd_motion.cpp: ctlio motion, the motion cards: list them, show an
// axis, move, home and stop it.
#include <CLI/CLI.hpp>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "ctlio.h"
#include "tools/commands.h"

namespace {

// Lists motion cards and shows, moves, homes or stops one axis. The parsed options land in one
// static MotionArgs; list goes to cmd_list, while the four axis commands share cmd_axis, which
// tells them apart by subcommand name. There the axis text becomes a one-hot mask, the card is
// opened, zero speeds and accelerations are filled in from the axis's limits, and the action is
// sent. An optional wait polls until the axis stops, and print_axis then shows the state.
struct MotionArgs {
  int card = 0;
  std::string axis;
  int32_t distance = 0;
  uint32_t speed = 0, start = 0, acc = 0, home_speed = 0;
  double timeout = 60;
  bool wait = false, now = false, json = false;
};

const char* kAxisNames = "XYZU";

// X, Y, Z, U (or x..u, or the masks 1, 2, 4, 8) as a one-hot mask; 0 when
// it is none of them.
uint16_t axis_mask(const std::string& s) {
  if (s.size() == 1) {
    // The cast to unsigned char keeps toupper defined for characters above 127. For "y" the
    // pointer lands on index 1, giving mask 2.
    const char* p = std::strchr(kAxisNames, std::toupper(static_cast<unsigned char>(s[0])));
    // strchr also matches the terminating null when asked for a null character, so *p must be
    // tested as well as p.
    if (p && *p) return static_cast<uint16_t>(1u << (p - kAxisNames));
  }
  // Digits reach this point too: "4" is one character but not an axis letter, and it becomes mask
  // 4, the Z axis.
  auto v = parse_number(s);
  if (v && (*v == 1 || *v == 2 || *v == 4 || *v == 8)) return static_cast<uint16_t>(*v);
  return 0;
}

// Inverse of axis_mask: mask 4 equals 1 << 2 and gives 'Z'. A mask that is not exactly one of the
// four bits gives '?'.
char axis_name(uint16_t mask) {
  for (int i = 0; i < 4; ++i)
    if (mask == 1u << i) return kAxisNames[i];
  return '?';
}

int fail(const char* what, int r) {
  errf("%s failed (%d)\n", what, r);
  return kFailed;
}

bool open_card(int card) {
  if (int r = q5012_open(card); r != 0) {
    errf("cannot open motion card %d (%d)\n", card, r);
    return false;
  }
  return true;
}

// The axis's limits fill in what the command line left out.
void defaults(MotionArgs& a, uint16_t axis) {
  // Zero means "not given" for the four fields filled in here, so an explicit --speed 0 is
  // replaced as well.
  uint32_t v[6] = {};
  q5012_get_range_settings(a.card, axis, v);
  const uint32_t min_speed = v[4], max_speed = v[5], min_acc = v[2];
  // Ten times the minimum speed, unless that reaches the maximum. With limits 100 and 400000 the
  // start speed is 1000; with 100 and 800 it stays at 100.
  if (a.start == 0) a.start = min_speed * 10 < max_speed ? min_speed * 10 : min_speed;
  // Must follow the start speed, which is its lower bound. A maximum of 400000 gives 50000; a
  // maximum of 800 gives 100, which does not exceed a start speed of 100, so the start speed is
  // used.
  if (a.speed == 0) a.speed = max_speed / 8 > a.start ? max_speed / 8 : a.start;
  if (a.acc == 0) a.acc = min_acc * 100;
  // Also depends on the start speed settled above, whether given or derived.
  if (a.home_speed == 0) a.home_speed = a.start;
}

// Five separate calls collect the values, so on a moving axis they do not belong to one instant.
// The first call that fails ends the report before anything is printed.
int print_axis(const MotionArgs& a, uint16_t axis) {
  int32_t command = 0, encoder = 0;
  uint32_t speed = 0;
  uint8_t stopped = 0;
  uint16_t bits = 0, errors = 0;
  int r;
  if ((r = q5012_get_cmdcounter(a.card, axis, &command)) != 0) return fail("command position", r);
  if ((r = q5012_get_enccounter(a.card, axis, &encoder)) != 0) return fail("encoder position", r);
  if ((r = q5012_get_speed(a.card, axis, &speed)) != 0) return fail("speed", r);
  if ((r = q5012_motion_done(a.card, axis, &stopped, &bits)) != 0) return fail("motion status", r);
  if ((r = q5012_get_error_status(a.card, axis, &errors)) != 0) return fail("error status", r);
  // The table is indexed by axis number, so the mask's lowest set bit is counted out: mask 4 gives
  // index 2. __builtin_ctz is undefined for 0, hence axis must be nonzero; cmd_axis refuses 0
  // beforehand.
  const uint32_t range = Q5012_INFO[a.card].axis[__builtin_ctz(axis)].range;
  if (a.json)
    outf("{\"card\":%d,\"axis\":\"%c\",\"position\":%d,\"encoder\":%d,\"speed\":%u,\"running\":%s,\"errors\":%u,"
         "\"range\":%u}\n",
         a.card, axis_name(axis), command, encoder, speed, stopped == 1 ? "false" : "true", errors, range);
  else
    outf("card %d axis %c position %d encoder %d speed %u %s errors 0x%04X range %u\n", a.card, axis_name(axis), command,
         encoder, speed, stopped == 1 ? "stopped" : "running", errors, range);
  return kOk;
}

// Waits until the axis stops, printing its position as it goes.
int wait_stopped(const MotionArgs& a, uint16_t axis) {
  using namespace std::chrono;
  // A steady clock keeps the time-out right even if the system time is changed during the wait.
  const auto start = steady_clock::now();
  for (;;) {
    uint8_t stopped = 0;
    uint16_t bits = 0;
    if (int r = q5012_motion_done(a.card, axis, &stopped, &bits); r != 0) return fail("motion status", r);
    // Tested before the time-out, so an axis that has already stopped succeeds even with --timeout
    // 0.
    if (stopped == 1) return kOk;
    // Giving up only ends the wait: no stop is sent, and the axis goes on moving.
    if (steady_clock::now() - start > duration<double>(a.timeout)) {
      errf("axis %c still moving after %g s\n", axis_name(axis), a.timeout);
      return kFailed;
    }
    std::this_thread::sleep_for(milliseconds(100));
  }
}

int cmd_list(const MotionArgs& a) {
  uint16_t count = 0;
  // Only the count is wanted here; the cards are fetched one by one below. A count of 0 is still a
  // success and prints [] or a short message.
  if (int r = q5012_scan(&count, nullptr); r != 0) {
    errf("no motion driver: cannot read /proc/q5012 (%d)\n", r);
    return kFailed;
  }
  if (a.json) outf("[");
  for (uint16_t i = 0; i < count; ++i) {
    uint8_t card = 0;
    uint16_t type = 0;
    if (int r = q5012_get_cardinfo(i, &card, &type); r != 0) return fail("card list", r);
    const char* model = type == 83 ? "5012F" : "5012";
    if (a.json) outf("%s{\"card\":%u,\"type\":%u,\"model\":\"%s\"}", i ? "," : "", card, type, model);
    else outf("card %u  type 0x%02X  %s\n", card, type, model);
  }
  if (a.json) outf("]\n");
  else if (count == 0) outf("no motion cards\n");
  return kOk;
}

// Takes the arguments by value because defaults writes into them; the parsed originals stay as
// they were.
int cmd_axis(MotionArgs a, const std::string& action) {
  const uint16_t axis = axis_mask(a.axis);
  if (axis == 0) {
    errf("AXIS must be X, Y, Z or U, not '%s'\n", a.axis.c_str());
    return kUsage;
  }
  if (!open_card(a.card)) return kFailed;
  defaults(a, axis);
  int r = 0;
  if (action == "status") return print_axis(a, axis);
  if (action == "move") {
    r = q5012_t_move(a.card, axis, a.start, a.speed, a.acc, a.acc, a.distance, 0);
    if (r != 0) return fail("move", r);
  } else if (action == "home") {
    r = q5012_home_start(a.card, axis, a.start, a.acc, a.acc, a.speed, a.home_speed, 0);
    if (r != 0) return fail("home", r);
  } else {
    // Only stop can get here, since the action is one of four subcommand names and the other three
    // are handled above.
    r = q5012_stop_move(a.card, axis, a.now ? 39 : 38);
    if (r != 0) return fail("stop", r);
  }
  // Without --wait the axis is shown right after the command is sent, so a move may still be
  // reported as running.
  if (a.wait)
    if (int w = wait_stopped(a, axis); w != kOk) return w;
  return print_axis(a, axis);
}

}  // namespace

void add_motion_commands(CLI::App& app, CommandActions& actions) {
  auto* motion = app.add_subcommand("motion",
                                    "Motion cards (5012, 5012F): list them, show an axis, move, home or stop it. "
                                    "Axes are X, Y, Z and U; speeds in pulses/s, accelerations in pulses/s^2 "
                                    "(0: derived from the axis's limits).");
  motion->require_subcommand(1);
  static MotionArgs a;
  auto* list = motion->add_subcommand("list", "List the motion cards the driver reports");
  list->add_flag("--json", a.json, "JSON output");
  auto axis_command = [&](const char* name, const char* help) {
    auto* c = motion->add_subcommand(name, help);
    c->add_option("CARD", a.card, "Card number (0 to 7)")->required()->check(CLI::Range(0, 7));
    // The name is not checked while parsing; cmd_axis turns it into a mask and answers a bad one
    // with a usage error before opening the card.
    c->add_option("AXIS", a.axis, "X, Y, Z or U")->required();
    c->add_flag("--json", a.json, "JSON output");
    return c;
  };
  auto* status = axis_command("status", "Position, encoder, speed and state of one axis");
  auto* move = axis_command("move", "Trapezoid move of DISTANCE pulses (negative: backwards)");
  move->add_option("DISTANCE", a.distance, "Pulses")->required();
  auto* home = axis_command("home", "Home search: back to position 0, both counters cleared");
  auto* stop = axis_command("stop", "Stop the axis (decelerating, or at once with --now)");
  stop->add_flag("--now", a.now, "Stop at once instead of decelerating");
  for (auto* c : {move, home}) {
    c->add_option("--speed", a.speed, "Drive speed, pulses/s");
    c->add_option("--start", a.start, "Start speed, pulses/s");
    c->add_option("--acc", a.acc, "Acceleration and deceleration, pulses/s^2");
  }
  home->add_option("--home-speed", a.home_speed, "Speed near home, pulses/s");
  for (auto* c : {move, home, stop}) {
    c->add_flag("--wait", a.wait, "Wait until the axis stops, then show it");
    c->add_option("--timeout", a.timeout, "Seconds --wait waits at most")->capture_default_str();
  }
  actions.push_back([=] {
    if (!motion->parsed()) return -1;
    if (list->parsed()) return cmd_list(a);
    for (auto* c : {status, move, home, stop})
      if (c->parsed()) return cmd_axis(a, c->get_name());
    return kUsage;
  });
}
