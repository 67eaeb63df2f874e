// motion/card.cpp: the motion cards: discovery, opening, the request record,
// unit conversions, parameter checks and the configuration operations.
//
// Every operation checks all its arguments first and then makes one driver
// request: a 50-byte record (16-bit status, P0..P11) passed with one ioctl.
#include <fcntl.h>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ctlio/motion.h"
#include "motion/card.h"
#include "platform/platform.h"
#include "platform/state_hooks.h"
#include "slot/slot_access.h"

extern "C" {
CTLIO_API q5012_card_info Q5012_INFO[8] = {{-1, 0, {}}, {-1, 0, {}}, {-1, 0, {}}, {-1, 0, {}},
                                           {-1, 0, {}}, {-1, 0, {}}, {-1, 0, {}}, {-1, 0, {}}};
CTLIO_API uint16_t gFindCards = 0;
CTLIO_API uint8_t AVAILABLE_MODULES[8] = {};
}

namespace ctlio::motion {
namespace {

const state_hooks::Reset reset_table(state_hooks::Stage::Devices, [] {
  for (auto& e : Q5012_INFO) e = q5012_card_info{-1, 0, {}};
  gFindCards = 0;
  std::memset(AVAILABLE_MODULES, 0, sizeof AVAILABLE_MODULES);
});

constexpr unsigned long kRequestBase = 0xC0324C00ul;  // read/write, type 'L', 50 bytes
constexpr size_t kRecordSize = 50;
constexpr uint32_t kMinRange = 16000, kMaxRange = 8000000;
constexpr uint16_t kTypeVexbus = 83;  // 'S'

constexpr int kBadCard = -201, kBadIndex = -202, kBadRange = -204, kNoCards = -316, kMapShort = -362;
constexpr int kNoFile = -102, kOpenFailed = -103, kResetFailed = -104, kCloseFailed = -361;
constexpr int kUnsupported = -380, kOutOfLimits = -1;

bool card_number(int card) { return static_cast<unsigned>(card) < kCards; }
bool open_card(int card) { return card_number(card) && Q5012_INFO[card].fd >= 0; }
bool good_range(uint32_t r) { return r >= kMinRange && r <= kMaxRange; }

void put16(uint8_t* b, uint16_t v) {
  b[0] = static_cast<uint8_t>(v);
  b[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint16_t get16(const uint8_t* b) { return static_cast<uint16_t>(b[0] | b[1] << 8); }
uint32_t get32(const uint8_t* b) {
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
}

Result<Words> request_fd(int fd, uint8_t command, const Words& w, Words* left = nullptr) {
  uint8_t record[kRecordSize] = {};
  put16(record, w.status);
  for (size_t k = 0; k < w.p.size(); ++k) put32(record + 2 + 4 * k, w.p[k]);
  const bool ok = platform::device_ioctl(fd, kRequestBase + command, record) >= 0;
  const Failure failed = from_errno(Fault::Io);
  Words r;
  r.status = get16(record);
  for (size_t k = 0; k < r.p.size(); ++k) r.p[k] = get32(record + 2 + 4 * k);
  if (ok) return r;
  if (left) *left = r;
  return failed;
}

// A limit as a 32-bit count. The multiplier is the application's to write,
// so a value the count cannot hold saturates instead of being converted.
uint32_t limit(double v) {
  if (!(v > 0.0)) return 0;  // NaN too
  return v >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

// The limits of one axis from its multiplier.
void calculate(q5012_axis_info& a) {
  const double m = a.multiplier;
  const double jerk = as_double(m * 62500000.0);
  a.maxJerk = limit(std::floor(jerk));
  a.minJerk = limit(as_double(jerk / 65535.0));
  a.minAcc = limit(std::ceil(as_double(m * 125.0)));
  a.maxAcc = limit(std::floor(as_double(m * 1000000.0)));
  a.minSpeed = limit(std::ceil(m));
  a.maxSpeed = limit(std::floor(as_double(m * 8000.0)));
}

void set_axis_range(q5012_axis_info& a, uint32_t range) {
  a.range = range;
  a.multiplier = as_double(8000000.0 / range);
}

// The four ranges a card reports in P0..P3, used only when all are sound.
bool load_ranges(q5012_card_info& e, const Words& w) {
  for (int i = 0; i < kAxes; ++i)
    if (!good_range(w.p[i])) return false;
  for (int i = 0; i < kAxes; ++i) set_axis_range(e.axis[i], w.p[i]);
  for (auto& a : e.axis) calculate(a);
  return true;
}

bool one_axis(uint16_t a) { return a == 1 || a == 2 || a == 4 || a == 8; }

int check_axis(uint16_t a) {
  if (a == kNoAxis || one_axis(a)) return kOk;
  return (a & 0x0F) == 0 ? -249 : -248;
}

// The axis record of the lowest axis of a mask, or null.
const q5012_axis_info* lowest(int card, uint16_t mask) {
  const int i = axis_index(mask);
  return i < 0 ? nullptr : &Q5012_INFO[card].axis[i];
}

uint16_t reg16(double v) { return static_cast<uint16_t>(v > 65535.0 ? 65535u : static_cast<uint32_t>(v)); }

// One of the listed values.
bool one_of(uint32_t v, std::initializer_list<uint32_t> allowed) {
  for (uint32_t a : allowed)
    if (v == a) return true;
  return false;
}

int synch_check(uint32_t enable, uint32_t factor, uint32_t action, uint32_t option, uint32_t p6) {
  if (enable > 1) return -266;
  if (enable == 0) return kOk;
  const bool small = factor <= 15 && (factor & 3) != 3 && (factor & 12) != 12;
  if (!(factor == 0x10 || factor == 0x20 || small)) return -267;
  if (!one_of(action, {0, 0x40, 0x80})) return -268;
  if (action != 0 && (option & 0x40) != 0) return -268;
  if (!one_of(option, {0, 1, 2, 4, 8, 16, 32, 64, 128})) return -268;
  if (!one_of(p6, {0, 0x20})) return -260;
  return kOk;
}

// A configuration request: P0 the axis, then the given words.
int configure(int card, uint16_t axis, uint8_t command, std::initializer_list<uint32_t> words, int call_failure,
              bool status) {
  Words w;
  w.p[0] = axis;
  size_t k = 1;
  for (uint32_t v : words) w.p[k++] = v;
  Result<Words> r = request(card, command, w);
  if (!status) return r ? kOk : call_failure;
  return examine(r, call_failure);
}

// A status query: P0 the axis; the answer in P0.
Result<uint32_t> query(int card, uint16_t axis, uint8_t command) {
  Words w;
  w.p[0] = axis;
  Result<Words> r = request(card, command, w);
  if (!r) return r.failure();
  return r->p[0];
}

template <class T>
int get_word(int card, uint16_t axis, uint8_t command, int call_failure, T* out) {
  if (int c = q5012_foundation_check(card, axis, kNoAxis, kNoAxis); c != kOk) return c;
  if (!out) return kBadPointer;
  Result<uint32_t> v = query(card, axis, command);
  if (!v) return call_failure;
  *out = static_cast<T>(*v);
  return kOk;
}

// The answered register times `scale` M, truncated.
int get_scaled(int card, uint16_t axis, uint8_t command, int call_failure, double scale, uint32_t* out) {
  if (int c = q5012_foundation_check(card, axis, kNoAxis, kNoAxis); c != kOk) return c;
  if (!out) return kBadPointer;
  Result<uint32_t> v = query(card, axis, command);
  if (!v) return call_failure;
  const q5012_axis_info* a = lowest(card, axis);
  const double m = a ? a->multiplier : 1.0;
  *out = static_cast<uint32_t>(as_double(as_double((*v & 0xFFFF) * scale) * m));
  return kOk;
}

}  // namespace

std::array<uint32_t, kCards> parse_discovery(const char* text, size_t len) {
  // The driver's text is not terminated: scan a terminated copy.
  char copy[81];
  len = len < 80 ? len : 80;
  std::memcpy(copy, text, len);
  copy[len] = '\0';
  unsigned v[kCards] = {};
  std::sscanf(copy, "{%x, %x, %x, %x, %x, %x, %x, %x}", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]);
  std::array<uint32_t, kCards> out{};
  for (int k = 0; k < kCards; ++k) out[k] = v[k];
  return out;
}

Result<Words> request(int card, uint8_t command, Words words, Words* left) {
  return request_fd(Q5012_INFO[card].fd, command, words, left);
}

int examine(const Result<Words>& reply, int call_failure) {
  if (!reply) return call_failure;
  if (reply->status == kSuccess) return kOk;
  if (reply->status == 0) return call_failure;
  return q5012_kernel_error_transfer(reply->status, reply->p[0] & 0xFFFF);
}

int axis_index(uint16_t mask) {
  for (int i = 0; i < kAxes; ++i)
    if (mask & (1u << i)) return i;
  return -1;
}

int speed_register(int card, uint16_t axis, uint32_t speed, uint16_t& reg) {
  reg = 0;
  const q5012_axis_info* a = lowest(card, axis);
  if (!a) return kOk;
  if (speed < a->minSpeed || speed > a->maxSpeed) return kOutOfLimits;
  reg = reg16(as_double(speed / a->multiplier));
  return kOk;
}

int acc_register(int card, uint16_t axis, uint32_t acc, uint16_t& reg) {
  reg = 0;
  const q5012_axis_info* a = lowest(card, axis);
  if (!a) return kOk;
  if (acc < a->minAcc || acc > a->maxAcc) return kOutOfLimits;
  reg = reg16(as_double(acc / as_double(125.0 * a->multiplier)));
  return kOk;
}

// At the bottom of the jerk range the quotient may pass 65535 (the
// reported minimum is truncated): the register holds at 65535.
int jerk_register(int card, uint16_t axis, uint32_t jerk, uint16_t& reg) {
  reg = 0;
  const q5012_axis_info* a = lowest(card, axis);
  if (!a) return kOk;
  if (jerk == 0 || jerk < a->minJerk || jerk > a->maxJerk) return kOutOfLimits;
  reg = reg16(as_double(as_double(62500000.0 * a->multiplier) / jerk));
  return kOk;
}

}  // namespace ctlio::motion

using namespace ctlio;
using namespace ctlio::motion;

extern "C" {

// ---------------------------------------------------------------- cards

CTLIO_API int q5012_Init(int slot) {
  Result<uint8_t> id = slot::requests::read_byte(slot, 0);
  if (id && (*id == 'E' || *id == 'S')) return kOk;
  std::printf("There is no Q5012/Q5012F at slot %d \n", slot);
  return -1;
}

CTLIO_API int q5012_scan(uint16_t* count, uint8_t* map) {
  if (!count) return kBadPointer;
  if (gFindCards == 0) {
    const int fd = platform::open_device("/proc/q5012", O_RDWR);
    if (fd < 0) return kNoFile;
    char text[80];
    const ssize_t n = platform::device_read(fd, text, sizeof text);
    platform::close_device(fd);
    if (n < 0) return kNoFile;
    const std::array<uint32_t, kCards> v = parse_discovery(text, static_cast<size_t>(n));
    uint16_t found = 0;
    for (int k = 0; k < kCards; ++k) {
      AVAILABLE_MODULES[k] = v[k] != 0;
      if (v[k] != 0) {
        Q5012_INFO[k].type = static_cast<uint16_t>(v[k]);
        ++found;
      }
    }
    gFindCards = found;
  }
  *count = gFindCards;
  if (map) std::memcpy(map, AVAILABLE_MODULES, sizeof AVAILABLE_MODULES);
  return kOk;
}

CTLIO_API int q5012_get_cardinfo(uint16_t index, uint8_t* card, uint16_t* type) {
  if (gFindCards == 0) return kNoCards;
  if (index >= gFindCards) return kBadIndex;
  if (!card) return kBadPointer;
  unsigned seen = 0;
  for (int k = 0; k < kCards; ++k) {
    if (!AVAILABLE_MODULES[k]) continue;
    if (seen++ == index) {
      *card = static_cast<uint8_t>(k);
      if (type) *type = Q5012_INFO[k].type;
      return kOk;
    }
  }
  return kMapShort;
}

CTLIO_API int q5012_open(int card) {
  if (!card_number(card)) return kBadCard;
  q5012_card_info& e = Q5012_INFO[card];
  // An open card is initialised again on the descriptor it has: a second
  // descriptor would be lost when the entry takes the new one.
  const bool again = e.fd >= 0;
  int fd = e.fd;
  if (!again) {
    char path[16];
    std::snprintf(path, sizeof path, "/dev/q5012W%1d", card);
    fd = platform::open_device(path, O_RDWR);
    if (fd < 0) return kNoFile;
  }
  Result<Words> r = request_fd(fd, kOpen, Words{});
  if (!r) {
    if (again) return kOpenFailed;  // still open, as it was
    if (platform::close_device(fd) != 0) {
      e.fd = -1;
      return kCloseFailed;
    }
    return kOpenFailed;
  }
  q5012_card_info fresh{-1, 0, {}};
  if (!load_ranges(fresh, *r)) {
    // A range of 0 (or beyond the controller) would divide every conversion.
    if (!again) platform::close_device(fd);
    return kOpenFailed;
  }
  fresh.type = static_cast<uint16_t>(r->p[4]);
  fresh.fd = fd;
  e = fresh;
  return kOk;
}

CTLIO_API int q5012_close(int card) {
  if (int c = q5012_foundation_check(card, kNoAxis, kNoAxis, kNoAxis); c != kOk) return c;
  // A failed close has released the descriptor all the same: keeping its
  // number would send later requests to whatever file reuses it.
  const int r = platform::close_device(Q5012_INFO[card].fd);
  Q5012_INFO[card].fd = -1;
  return r == 0 ? kOk : kOpenFailed;
}

CTLIO_API int q5012_reset(int card) {
  if (int c = q5012_foundation_check(card, kNoAxis, kNoAxis, kNoAxis); c != kOk) return c;
  Result<Words> r = request(card, kReset, Words{});
  if (!r) return kResetFailed;
  return load_ranges(Q5012_INFO[card], *r) ? kOk : kResetFailed;
}

CTLIO_API int q5012_load_config(void) { return kUnsupported; }

// ---------------------------------------------------------------- checks

CTLIO_API int q5012_range_settings_calculate(int card) {
  if (!card_number(card)) return kBadCard;
  for (auto& a : Q5012_INFO[card].axis) calculate(a);
  return kOk;
}

CTLIO_API int q5012_foundation_check(int card, uint16_t axis1, uint16_t axis2, uint16_t axis3) {
  if (!open_card(card)) return kBadCard;
  for (uint16_t a : {axis1, axis2, axis3})
    if (int c = check_axis(a); c != kOk) return c;
  return kOk;
}

CTLIO_API int q5012_speed_validate(int card, uint16_t axis, uint32_t speed, uint16_t* reg) {
  // The limits of a card never opened are 0: nothing to convert with.
  if (!open_card(card)) return kBadCard;
  if (!reg) return kBadPointer;
  return speed_register(card, axis, speed, *reg);
}

CTLIO_API int q5012_accelration_validate(int card, uint16_t axis, uint32_t acc, uint16_t* reg) {
  // The limits of a card never opened are 0: nothing to convert with.
  if (!open_card(card)) return kBadCard;
  if (!reg) return kBadPointer;
  return acc_register(card, axis, acc, *reg);
}

CTLIO_API int q5012_motion_parameter_check(int card, uint16_t axes, q5012_motion_profile* p) {
  // The limits of a card never opened are 0: nothing to convert with.
  if (!open_card(card)) return kBadCard;
  if (!p) return kBadPointer;
  uint16_t sv = 0, v = 0, a = 0, d = 0, k = 0, l = 0;
  switch (p->kind) {
    case Q5012_VELOCITY:
      if (speed_register(card, axes, p->sv, sv) != kOk) return -244;
      if (speed_register(card, axes, p->v, v) != kOk) return -245;
      if (acc_register(card, axes, p->acc, a) != kOk) return -233;
      break;
    case Q5012_CONST_SPEED:
      if (speed_register(card, axes, p->v, v) != kOk) return -245;
      break;
    case Q5012_TRAPEZOID:
      if (p->sv > p->v) return -247;
      if (speed_register(card, axes, p->sv, sv) != kOk) return -244;
      if (speed_register(card, axes, p->v, v) != kOk) return -245;
      if (acc_register(card, axes, p->acc, a) != kOk) return -233;
      if (acc_register(card, axes, p->dec, d) != kOk) return -234;
      // A deceleration this far below the acceleration cannot stop in time.
      if (p->acc > p->dec &&
          !(p->dec > as_double(as_double(static_cast<double>(p->v) * p->acc) / 4000000.0)))
        return -234;
      break;
    case Q5012_S_CURVE:
      if (p->sv >= p->v) return -247;
      if (speed_register(card, axes, p->sv, sv) != kOk) return -244;
      if (speed_register(card, axes, p->v, v) != kOk) return -245;
      if (p->jerk_acc == 0 || jerk_register(card, axes, p->jerk_acc, k) != kOk) return -235;
      if (p->jerk_dec != 0 && jerk_register(card, axes, p->jerk_dec, l) != kOk) return -236;
      break;
    default:
      break;
  }
  p->sv_reg = sv;
  p->v_reg = v;
  p->acc_reg = a;
  p->dec_reg = d;
  p->jerk_acc_reg = k;
  p->jerk_dec_reg = l;
  return kOk;
}

CTLIO_API int q5012_api_parameter_check(int check, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4, uint32_t p5) {
  switch (check) {
    case 5:
      if (!one_of(p1, {0, 0x40})) return -205;
      if (!one_of(p2, {0, 0x80})) return -206;
      if (p1 == 0x40 && !one_of(p3, {0, 0x100})) return -207;
      return kOk;
    case 6:
      return one_of(p1, {0, 0x200, 0x400, 0x800}) ? kOk : -208;
    case 7:
      if (!one_of(p1, {0, 0x18})) return -209;
      return one_of(p2, {0, 4}) ? kOk : -210;
    case 8:
      if (!one_of(p1, {0, 0x8000})) return -211;
      return p1 == 0 || one_of(p2, {0, 0x4000}) ? kOk : -212;
    case 9:
      if (!one_of(p1, {0, 0x2000})) return -213;
      return p1 == 0 || one_of(p2, {0, 0x1000}) ? kOk : -214;
    case 14:
      if (p1 > 1) return -218;
      if (p1 == 0) return kOk;
      if ((p2 & 0xE0FF) != 0) return -219;
      return one_of(p3, {0, 0x2000, 0x4000, 0x6000, 0x8000, 0xA000, 0xC000, 0xE000}) ? kOk : -220;
    case 15:
      if (!one_of(p1, {0, 3})) return -221;
      return p1 == 0 || one_of(p2, {0, 0x20}) ? kOk : -222;
    case 16:
      if (!one_of(p1, {0, 4})) return -224;
      if (p2 > 1) return -225;
      if (!one_of(p3, {0, 16})) return -226;
      return (p4 & 0xFF00) == 0 ? kOk : -227;
    case 18:
    case 42:
    case 43:
    case 44:
    case 45:
    case 46:
      return p1 == 0 ? kOk : -228;
    case 33:
      return one_of(p1, {0, 0x10}) ? kOk : -218;
    case 35:
      return synch_check(p1, p2, p3, p4, p5);
    case 36:
      return (p1 & 0xFF) == 0 ? kOk : -270;
    default:
      return kOk;
  }
}

CTLIO_API int q5012_kernel_error_transfer(uint16_t status, uint32_t detail) {
  if (status == 0) return -1;
  const int n = status - 0x8000;
  switch (n) {
    case 1: case 10: case 15: case 26: return -324;
    case 2: return -325;
    case 3: return -326;
    case 4: case 7: case 27: return -327;
    case 5: return -328;
    case 6: case 8: return -329;
    case 12: {
      // In 32 bits, so that no detail turns the code into 0 or a positive status.
      const int64_t code = -300 - static_cast<int64_t>(detail);
      return code < INT32_MIN ? INT32_MIN : static_cast<int>(code);
    }
    case 13: return -331;
    case 14: return -333;
    case 16: case 19: return -334;
    case 17: return -335;
    case 18: return -336;
    case 20: return -339;
    case 21: return -338;
    case 22: return -337;
    case 23: return -340;
    case 24: return -341;
    case 28: return -342;
    case 29: return -343;
    case 31: return -344;
    case 33: return -345;
    case 35: return -347;
    default: return status;
  }
}

// ---------------------------------------------------------------- configuration

CTLIO_API int q5012_set_range(int card, uint16_t axis, uint32_t range) {
  if (!good_range(range)) return kBadRange;
  if (int c = q5012_foundation_check(card, axis, kNoAxis, kNoAxis); c != kOk) return c;
  if (int c = configure(card, axis, kSetRange, {range}, -105, true); c != kOk) return c;
  if (const int i = axis_index(axis); i >= 0) {
    set_axis_range(Q5012_INFO[card].axis[i], range);
    q5012_range_settings_calculate(card);
  }
  return kOk;
}

CTLIO_API int q5012_get_range_settings(int card, uint16_t axis, uint32_t* values) {
  if (int c = q5012_foundation_check(card, axis, kNoAxis, kNoAxis); c != kOk) return c;
  if (!values) return kBadPointer;
  const q5012_axis_info* a = lowest(card, axis);
  const q5012_axis_info none{};
  if (!a) a = &none;
  const uint32_t v[6] = {a->maxJerk, a->minJerk, a->minAcc, a->maxAcc, a->minSpeed, a->maxSpeed};
  std::memcpy(values, v, sizeof v);
  return kOk;
}

CTLIO_API int q5012_set_pls_cfg(int card, uint16_t axis, uint16_t mode, uint16_t pulse_logic, uint16_t dir_logic) {
  if (int c = q5012_foundation_check(card, axis, kNoAxis, kNoAxis); c != kOk) return c;
  if (int c = q5012_api_parameter_check(5, mode, pulse_logic, dir_logic, 0, 0); c != kOk) return c;
  const uint32_t word = mode | pulse_logic | (mode == 0x40 ? dir_logic : 0);
  return configure(card, axis, kPulse, {word}, -106, false);
}

CTLIO_API int q5012_set_enc_cfg(int card, uint16_t axis, uint16_t mode) {
  if (int c = q5012_foundation_check(card, axis, kNoAxis, kNoAxis); c != kOk) return c;
  if (int c = q5012_api_parameter_check(6, mode, 0, 0, 0, 0); c != kOk) return c;
  return configure(card, axis, kEncoder, {mode}, -107, false);
}

CTLIO_API int q5012_set_limit(int card, uint16_t axis, uint16_t logic, uint16_t stop_mode) {
  if (int c = q5012_foundation_check(card, axis, kNoAxis, kNoAxis); c != kOk) return c;
  if (int c = q5012_api_parameter_check(7, logic, stop_mode, 0, 0, 0); c != kOk) return c;
  return configure(card, axis, kLimit, {static_cast<uint32_t>(logic | stop_mode)}, -108, false);
}

CTLIO_API int q5012_set_inp(int card, uint16_t axis, uint16_t enable, uint16_t logic) {
  if (int c = q5012_foundation_check(card, axis, kNoAxis, kNoAxis); c != kOk) return c;
  if (int c = q5012_api_parameter_check(8, enable, logic, 0, 0, 0); c != kOk) return c;
  const uint32_t word = enable == 0x8000 ? (logic | 0x8000u) : 0;
  return configure(card, axis, kInPosition, {word}, -109, false);
}

CTLIO_API int q5012_set_alarm(int card, uint16_t axis, uint16_t enable, uint16_t logic) {
  if (int c = q5012_foundation_check(card, axis, kNoAxis, kNoAxis); c != kOk) return c;
  if (int c = q5012_api_parameter_check(9, enable, logic, 0, 0, 0); c != kOk) return c;
  const uint32_t word = enable == 0x2000 ? (logic | 0x2000u) : 0;
  return configure(card, axis, kAlarm, {word}, -110, false);
}

CTLIO_API int q5012_servo_on(int card, uint16_t axis, uint16_t on, uint8_t extra) {
  if (on > 1) return -215;
  if (int c = q5012_foundation_check(card, axis, kNoAxis, kNoAxis); c != kOk) return c;
  constexpr uint32_t kBit[4] = {0x0002, 0x0020, 0x0200, 0x2000};
  const int i = axis_index(axis);
  const uint32_t word = on && i >= 0 ? kBit[i] : 0;
  return configure(card, axis, kServo, {word, extra}, -111, false);
}

CTLIO_API int q5012_set_filter(int card, uint16_t axis, uint16_t enable, uint16_t bits, uint16_t delay) {
  if (int c = q5012_foundation_check(card, axis, kNoAxis, kNoAxis); c != kOk) return c;
  if (int c = q5012_api_parameter_check(14, enable, bits, delay, 0, 0); c != kOk) return c;
  const uint32_t word = enable == 1 ? static_cast<uint32_t>(bits | delay) : 0;
  return configure(card, axis, kFilter, {word}, -114, false);
}

CTLIO_API int q5012_set_softlimit(int card, uint16_t axis, uint16_t enable, uint16_t source, int32_t plus_limit,
                                  int32_t minus_limit) {
  if (int c = q5012_foundation_check(card, axis, kNoAxis, kNoAxis); c != kOk) return c;
  if (int c = q5012_api_parameter_check(15, enable, source, 0, 0, 0); c != kOk) return c;
  return configure(card, axis, kSoftLimit,
                   {enable == 3 ? 3u : 0u, source, static_cast<uint32_t>(plus_limit), static_cast<uint32_t>(minus_limit)},
                   -115, true);
}

CTLIO_API int q5012_set_home_cfg(int card, uint16_t axis, uint16_t a, uint16_t b, uint16_t c, uint16_t d, int32_t e) {
  if (int r = q5012_foundation_check(card, axis, kNoAxis, kNoAxis); r != kOk) return r;
  if (int r = q5012_api_parameter_check(16, a, b, c, d, 0); r != kOk) return r;
  return configure(card, axis, kHomeConfig, {static_cast<uint32_t>(a | b | c), d, static_cast<uint32_t>(e)}, -116, false);
}

CTLIO_API int q5012_set_vring(int card, uint16_t axis, uint16_t enable, int32_t value) {
  if (value < 2) return -237;
  if (int c = q5012_foundation_check(card, axis, kNoAxis, kNoAxis); c != kOk) return c;
  if (int c = q5012_api_parameter_check(33, enable, 0, 0, 0, 0); c != kOk) return c;
  return configure(card, axis, kRing, {enable, static_cast<uint32_t>(value)}, -133, true);
}

CTLIO_API int q5012_set_int_factor(int card, uint16_t axis, uint16_t factor) {
  if (int c = q5012_foundation_check(card, axis, kNoAxis, kNoAxis); c != kOk) return c;
  if (int c = q5012_api_parameter_check(36, factor, 0, 0, 0, 0); c != kOk) return c;
  return configure(card, axis, kIntFactor, {factor}, -137, true);
}

CTLIO_API int q5012_set_cmdcounter(int card, uint16_t axis, int32_t position) {
  if (int c = q5012_foundation_check(card, axis, kNoAxis, kNoAxis); c != kOk) return c;
  return configure(card, axis, kSetCommand, {static_cast<uint32_t>(position)}, -121, false);
}

CTLIO_API int q5012_set_enccounter(int card, uint16_t axis, int32_t position) {
  if (int c = q5012_foundation_check(card, axis, kNoAxis, kNoAxis); c != kOk) return c;
  return configure(card, axis, kSetEncoder, {static_cast<uint32_t>(position)}, -123, false);
}

CTLIO_API int q5012_get_cmdcounter(int card, uint16_t axis, int32_t* position) {
  return get_word(card, axis, kGetCommand, -122, position);
}
CTLIO_API int q5012_get_enccounter(int card, uint16_t axis, int32_t* position) {
  return get_word(card, axis, kGetEncoder, -124, position);
}
CTLIO_API int q5012_get_latch(int card, uint16_t axis, int32_t* value) { return get_word(card, axis, kLatch, -128, value); }
CTLIO_API int q5012_get_mdi_status(int card, uint16_t axis, uint16_t* value) {
  return get_word(card, axis, kMdi, -119, value);
}
CTLIO_API int q5012_get_error_status(int card, uint16_t axis, uint16_t* value) {
  return get_word(card, axis, kErrorStatus, -120, value);
}
CTLIO_API int q5012_get_int_status(int card, uint16_t axis, uint16_t* value) {
  return get_word(card, axis, kIntStatus, -138, value);
}
CTLIO_API int q5012_get_in3(int card, uint16_t axis, uint8_t* value) { return get_word(card, axis, kIn3, -113, value); }
CTLIO_API int q5012_get_out1_status(int card, uint16_t axis, uint8_t* value) {
  return get_word(card, axis, kOut1, -157, value);
}

CTLIO_API int q5012_get_speed(int card, uint16_t axis, uint32_t* speed) {
  return get_scaled(card, axis, kSpeed, -126, 1.0, speed);
}
CTLIO_API int q5012_get_acc(int card, uint16_t axis, uint32_t* acc) {
  return get_scaled(card, axis, kAcceleration, -127, 125.0, acc);
}

CTLIO_API int q5012_get_Vexbus_DI(int card, uint16_t port, uint16_t* value, uint16_t type) {
  if (int c = q5012_foundation_check(card, kNoAxis, kNoAxis, kNoAxis); c != kOk) return c;
  if (Q5012_INFO[card].type != kTypeVexbus) return kUnsupported;
  if (port < 8 || port > 15) return -257;
  if (type != 1) return -259;
  if (!value) return kBadPointer;
  Words w;
  w.p[0] = port;
  w.p[1] = 1;
  Result<Words> r = request(card, kVexIn, w);
  if (!r || r->status == 0) return -160;
  if (r->status != kSuccess) return q5012_kernel_error_transfer(r->status, 0);
  *value = static_cast<uint16_t>(r->p[0]);
  return kOk;
}

CTLIO_API int q5012_set_Vexbus_DO(int card, uint16_t port, uint16_t value) {
  if (int c = q5012_foundation_check(card, kNoAxis, kNoAxis, kNoAxis); c != kOk) return c;
  if (Q5012_INFO[card].type != kTypeVexbus) return kUnsupported;
  if (port > 7) return -258;
  Words w;
  w.p[0] = port;
  w.p[1] = value;
  return request(card, kVexOut, w) ? kOk : -161;
}

}  // extern "C"
