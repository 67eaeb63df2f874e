// motion/card.h: what the motion card operations share: the driver request,
// the status examination and the checks, between card.cpp (cards,
// configuration) and moves.cpp.
#pragma once

#include <array>
#include <cstdint>

#include "ctlio/motion.h"
#include "motion/stepper_math.h"
#include "platform/result.h"

namespace ctlio::motion {

constexpr int kCards = 8, kAxes = 4;
constexpr uint16_t kNoAxis = 0x80;
constexpr uint16_t kSuccess = 0x8000;
// The status the driver expects in the requests that start a drive.
constexpr uint16_t kDriveStatus = 0xFE97;

constexpr int kOk = 0, kBadPointer = -203;

// Commands of the driver.
enum Command : uint8_t {
  kOpen = 0x02, kSetRange = 0x03, kReset = 0x04, kPulse = 0x05, kEncoder = 0x06, kLimit = 0x07,
  kInPosition = 0x08, kAlarm = 0x09, kOut1 = 0x0A, kServo = 0x0B, kIn3 = 0x0D, kFilter = 0x0E,
  kSoftLimit = 0x0F, kHomeConfig = 0x10, kHomeStart = 0x12, kMdi = 0x13, kErrorStatus = 0x14,
  kSetCommand = 0x15, kGetCommand = 0x16, kSetEncoder = 0x17, kGetEncoder = 0x18, kMotionStatus = 0x19,
  kSpeed = 0x1A, kAcceleration = 0x1B, kLatch = 0x1C, kStop = 0x1D, kDriveStart = 0x1F, kDriveHold = 0x20,
  kRing = 0x21, kMpg = 0x22, kSynch = 0x23, kIntFactor = 0x24, kIntStatus = 0x25, kVelocity = 0x26,
  kConstant = 0x27, kTrapezoid = 0x28, kSCurve = 0x29, kTLine2 = 0x2A, kTLine3 = 0x2B, kSLine2 = 0x2C,
  kSLine3 = 0x2D, kArc = 0x2E, kContiBegin = 0x2F, kContiEnd = 0x30, kContiReady = 0x31, kContiLine2 = 0x32,
  kContiLine3 = 0x33, kContiArc = 0x34, kChangeSpeed = 0x35, kTriangle = 0x36, kChangeTarget = 0x37,
  kDirections = 0x38, kVexOut = 0x3A, kVexIn = 0x3B,
};

// The request record: status and P0..P11.
struct Words {
  uint16_t status = 0;
  std::array<uint32_t, 12> p{};
};

// One driver request on an open card (the caller has checked it); the
// record as the driver left it, or the failed call (with the record as the
// driver left it in `left`, when given).
Result<Words> request(int card, uint8_t command, Words words, Words* left = nullptr);

// 0 for status 0x8000; the operation's call-failure code when the call
// failed or the driver left the status at 0; else the translation with
// the low 16 bits of P0 as detail.
int examine(const Result<Words>& reply, int call_failure);

// Index 0..3 of the lowest axis bit of a mask, or -1 for none.
int axis_index(uint16_t mask);

// Conversions of the lowest axis of `axis`; kOk with the register, or -1.
int speed_register(int card, uint16_t axis, uint32_t speed, uint16_t& reg);
int acc_register(int card, uint16_t axis, uint32_t acc, uint16_t& reg);
int jerk_register(int card, uint16_t axis, uint32_t jerk, uint16_t& reg);

// The card types of the discovery text ("{%x, %x, ...}", eight values, 0
// for no card) from the first `len` bytes of `text`; values it does not
// give stay 0.
std::array<uint32_t, kCards> parse_discovery(const char* text, size_t len);

// Each intermediate stored as a double, so that the 32-bit build's x87
// unit gives what the 64-bit build computes.
using fp::as_double;

}  // namespace ctlio::motion
