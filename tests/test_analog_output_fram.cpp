// The range conversions of the analog output module with FRAM.
#include <cmath>
#include <gtest/gtest.h>

#include "ctlio.h"

namespace {

// Checks an analog output driver in two layers. Table tests compare the conversions between values
// and 16-bit codes; then a fixture plugs a simulated module into a slot, calls the driver and
// compares its replies with the module's registers, FRAM, sent frames and converter outputs. The
// driver keeps its state in process-wide arrays, so a test opens the slots and runs q5090U_Init
// first, uses state_hooks::reset_all to stand for a new process and power_cycle to restart the
// module from its FRAM. The fixture also saves and restores the signal actions that the watchdog
// tests replace.
struct ToCode {
  const char* name;
  int range;
  float value;
  int32_t code;
};
// Bipolar ranges give signed codes and unipolar ones 0 to 65535. 12 mA in 4-20 mA is (12 - 4) /
// 16, one half, and must give 32768, not 32767. Not-a-number needs a case of its own because
// converting it to an integer is undefined in C++.
constexpr ToCode kToCode[] = {
    {"+10 V is the top code", 3, 10.0f, 32767},
    {"-10 V is the bottom code", 3, -10.0f, -32768},
    {"20 mA in 4-20 mA", 4, 20.0f, 65535},
    {"12 mA in 4-20 mA", 4, 12.0f, 32768},
    {"2.5 V in 0-5 V", 0, 2.5f, 32768},
    {"truncated toward zero", 2, -0.0001f, 0},
    {"below a unipolar range holds at 0", 1, -1.0f, 0},
    {"above a bipolar range holds at the top", 2, 7.0f, 32767},
    {"range above 5", 6, 1.0f, 0},
    {"negative range", -1, 1.0f, 0},
    {"not a number", 3, NAN, 0},
};

TEST(AnalogOutputFram, FloatToCode) {
  for (const auto& c : kToCode) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FloatToHex_6090(c.range, c.value), c.code);
  }
}

struct ToValue {
  const char* name;
  int range;
  int32_t code;
  float value;
};
// The code is cut to 16 bits before it is read: 0x8000 is -32768 in a bipolar range and so -10 V,
// while 0x10000 has its low 16 bits clear and gives 0 V.
constexpr ToValue kToValue[] = {
    {"12 mA", 4, 32768, 12.0f},
    {"signed in the bipolar ranges", 3, 0x8000, -10.0f},
    {"unsigned in the unipolar ones", 5, 0xFFFF, 20.0f},
    {"only the low 16 bits count", 1, 0x10000, 0.0f},
    {"range above 5", 7, 1000, 0.0f},
};

TEST(AnalogOutputFram, CodeToValue) {
  for (const auto& c : kToValue) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(HexToFloat_6090(c.range, c.code), c.value, 0.001f);
  }
  // The exact compare catches a wrong divisor that the tolerance above lets through: 32768 * 16 /
  // 65535 + 4 is about 12.00012, and 32768 * 16 / 65536 + 4 is exactly 12.
  EXPECT_EQ(HexToFloat_6090(4, 32768), 12.0f);
}

}  // namespace

// ---------------------------------------------------------------- the driver against the model
#include <csignal>
#include <memory>
#include <vector>

#include "platform/state_hooks.h"
#include "sim/models/analog_output_fram.h"
#include "sim/system_space.h"
#include "tests/sim_fixture.h"

namespace ctlio::test {
namespace {

// The slot number recurs in derived places: signal SIGRTMIN + 3, master-mask bit 3, calibration
// entries from 3 * 48 and channel mirrors from 3 * 8.
constexpr int kSlot = 3;
using Module = sim::AnalogOutputFramModule;
using Frame = Module::Frame;

// Values outside a range come back as its nearer limit, and a value inside it comes back
// unchanged. A range number that does not exist, here 9, passes the value through, so the refusal
// of bad ranges has to come from the output calls.
TEST(AnalogOutputFram, CheckRangeClampsToTheRange) {
  struct Case {
    int range;
    float value, clamped;
  };
  const Case cases[] = {{4, 2.0f, 4.0f}, {2, -7.5f, -5.0f}, {9, 123.0f, 123.0f}, {0, 6.0f, 5.0f},
                        {1, 10.5f, 10.0f}, {3, -11.0f, -10.0f}, {5, 21.0f, 20.0f}, {3, 1.25f, 1.25f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    EXPECT_EQ(CheckRange(c.range, c.value), c.clamped);
  }
}

// Written from signal context by record(). The tests raise the signals in their own thread, so the
// handler has returned before the list is read.
std::vector<int> g_calls;
void record(int slot) { g_calls.push_back(slot); }
int g_previous_calls = 0;
// Stands for an action the host program had installed earlier. The count shows whether a signal
// got past the driver's handler, and the address shows whether the driver put the old action back.
void previous_handler(int) { ++g_previous_calls; }

void (*action_of(int signo))(int) {
  // A null new action makes sigaction report the current one without changing it.
  struct sigaction a {};
  sigaction(signo, nullptr, &a);
  return a.sa_handler;
}

// Installs previous_handler on the signals of slots 0, 3 and 8 before a test, so that an install
// or an undo by the driver shows up as a change of action.
class Fram : public SimTest {
 public:
  void SetUp() override {
    SimTest::SetUp();
    g_calls.clear();
    g_previous_calls = 0;
    struct sigaction a {};
    a.sa_handler = previous_handler;
    sigemptyset(&a.sa_mask);
    // saved_ is packed: signal offsets 0, 3 and 8 go to entries 0, 1 and 2, and TearDown must use
    // the same mapping.
    for (int s : {0, kSlot, 8}) ASSERT_EQ(sigaction(SIGRTMIN + s, &a, &saved_[s == 0 ? 0 : s == kSlot ? 1 : 2]), 0);
  }
  void TearDown() override {
    // The simulated world is reset first, so that the saved actions restored below have the last
    // word on these signals.
    SimTest::TearDown();
    sigaction(SIGRTMIN + 0, &saved_[0], nullptr);
    sigaction(SIGRTMIN + kSlot, &saved_[1], nullptr);
    sigaction(SIGRTMIN + 8, &saved_[2], nullptr);
  }

  // The slot keeps the module alive, and the fixture holds a plain pointer to the latest one. A
  // second call moves that pointer, so a test with two modules must keep the first result itself,
  // and after world().reset() this must be called again before the pointer is used. The slots are
  // opened after the insertion so that the driver finds the module.
  Module* plug(int channels = 8, uint8_t firmware = 2, int slot = kSlot) {
    auto m = std::make_shared<Module>(channels, firmware);
    world().slot(slot).insert(m);
    EXPECT_EQ(Open_SlotAll(), 0);
    module = m.get();
    return module;
  }
  // Use plug() instead when the FRAM or the calibration has to be changed before q5090U_Init reads
  // it.
  Module* plug_initialised(int channels = 8) {
    plug(channels);
    EXPECT_EQ(q5090U_Init(kSlot), 0);
    return module;
  }
  sim::SystemSpace& sys() { return *world().slot(9).model<sim::SystemSpace>(); }
  uint8_t latch(uint32_t reg) { return world().slot(kSlot).latch(reg); }
  // Range frames (data byte 0x40) the bus sent since the mark.
  int range_frames_since(size_t mark) const {
    int n = 0;
    for (size_t i = mark; i < module->sent.size(); ++i) n += module->sent[i].high == 0x40;
    return n;
  }
  // The module's watchdog runs out: the clock passes its time-out.
  void expire_watchdog() {
    // 120 s is beyond the longest time-out, 255 steps of 0.432 s or about 110 s, so this works for
    // whatever time-out was configured. The model notices the new time in poll().
    world().clock().advance(std::chrono::seconds(120));
    module->poll();
  }

  Module* module = nullptr;
  struct sigaction saved_[3] {};
};

TEST_F(Fram, InitRefusesAnotherModuleOrVariant) {
  plug();
  module->reg(4) = 0x40;  // the plain analog output module
  EXPECT_EQ(q5090U_Init(kSlot), 0xFFFF);
  // Register 4 is made right again so that register 0 alone causes the second refusal. A wrong
  // module answers 0xFFFF, while a slot number that cannot be used answers -1.
  module->reg(4) = 0x80;
  module->reg(0) = 6;
  EXPECT_EQ(q5090U_Init(kSlot), 0xFFFF);
  EXPECT_EQ(q5090U_Init(9), -1);
  EXPECT_EQ(q5090U_Init(-1), -1);
  world().slot(8).insert(std::make_shared<Module>());
  ASSERT_EQ(Open_SlotAll(), 0);
  EXPECT_EQ(q5090U_Init(8), -1) << "slot 8 has no master-mask bit";
}

TEST_F(Fram, InitPreparesANewModule) {
  plug();
  // Bit 0 is preset to show that Init adds its own bit and keeps the rest: 0x01 | 0x08 gives 0x09.
  sys().reg(sim::SystemSpace::kMasterMask) = 0x01;
  ASSERT_EQ(q5090U_Init(kSlot), 0);
  EXPECT_EQ(slotMaxCh[kSlot], 8);
  EXPECT_EQ(latticeFirm[kSlot], 2);
  EXPECT_EQ(module->fram(0, 0), 0x11) << "a module with no set in force gets the power-on set";
  EXPECT_EQ(module->fram(0, 1), 1);
  EXPECT_EQ(module->fram(0, 253), 0xAA);
  EXPECT_EQ(module->fram(1, 104), 0xFF);
  EXPECT_EQ(PowerOnEnStatus[kSlot], 1);
  EXPECT_EQ(Retentive[kSlot], 0);
  // Calibration is indexed by slot * 48 + channel * 6 + range, so channel 7 with range 5 is the
  // last of this slot's 48 entries.
  EXPECT_EQ(iDAGain[kSlot * 48 + 7 * 6 + 5], 0xFFFF);
  // The float gain is in codes per unit: the 20 V span of range 3 gives 65535 / 20 = 3276.75 codes
  // per volt.
  EXPECT_FLOAT_EQ(fDAGain[kSlot * 48 + 3], 65535.0f / 20.0f);
  EXPECT_EQ(latch(17), 0);
  EXPECT_EQ(sys().reg(sim::SystemSpace::kMasterMask), 0x01 | 1 << kSlot) << "only the slot's own bit";

  // A four-channel module that carries the eight-channel mark.
  plug(4);
  // Byte 253 holds the value Init wrote above, so the module looks prepared already and the
  // channel mark in byte 255 is what disagrees. Init then corrects the mark to 0x86 and erases the
  // stale byte on page 3.
  module->fram(0, 253) = 0xAA;
  module->fram(0, 255) = 0x90;
  module->fram(3, 60) = 0x12;
  ASSERT_EQ(q5090U_Init(kSlot), 0);
  EXPECT_EQ(slotMaxCh[kSlot], 4);
  EXPECT_EQ(module->fram(0, 255), 0x86);
  EXPECT_EQ(module->fram(3, 60), 0xFF);
}

// Each range's value reaches the converter: the output in volts or mA.
TEST_F(Fram, OutputsInEngineeringUnits) {
  plug_initialised();
  struct Case {
    int channel, range;
    float value;
    double out;
  };
  // The last two rows lie outside their ranges and must come out at the nearer limit: 12 V as 10 V
  // in range 3, and -1 V as 0 V in range 0. Channel 6 appears twice, so its range also changes on
  // the way.
  const Case cases[] = {{0, 0, 2.5f, 2.5},  {1, 1, 7.5f, 7.5},   {2, 2, -4.0f, -4.0}, {3, 3, 9.0f, 9.0},
                        {4, 3, -9.5f, -9.5}, {5, 4, 12.0f, 12.0}, {6, 4, 20.0f, 20.0}, {7, 3, 12.0f, 10.0},
                        {6, 0, -1.0f, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channel * 10 + c.range);
    ASSERT_EQ(q5090U_WriteAO(kSlot, c.channel, c.range, c.value), 0);
    EXPECT_NEAR(module->output(c.channel), c.out, 0.002);
    int range = -1;
    float value = 0;
    ASSERT_EQ(q5090U_ReadAO(kSlot, c.channel, &range, &value), 0);
    EXPECT_EQ(range, c.range);
    // The read returns the clamped value, not the one the caller passed.
    EXPECT_FLOAT_EQ(value, CheckRange(c.range, c.value));
    uint16_t hex = 0;
    ASSERT_EQ(q5090U_ReadAOHex(kSlot, c.channel, &range, &hex), 0);
    EXPECT_EQ(hex, static_cast<uint16_t>(FloatToHex_6090(c.range, CheckRange(c.range, c.value))));
  }
  EXPECT_EQ(module->fram(0, 1), 3) << "normal output";
}

TEST_F(Fram, FramesOfAChannel) {
  plug_initialised();
  // Channel 5, range 4, code 0x1234 as power-on frames: second converter.
  ASSERT_EQ(q5090U_DA(kSlot, 5, 4, 0x1234, 1), 0);
  // The frames start at byte 8 with 12 bytes a channel, three frames of four bytes, so channel 5
  // starts at 68.
  const int a = 8 + 12 * 5;
  // Channel 5 is channel 1 of the second converter, and its first bytes 0x3D and 0x21 are 0x1D and
  // 0x01 with 0x20 added. The middle frame carries the code 0x1234, high byte first.
  const uint8_t expected[12] = {0x3D, 0x40, 0x15, 0xFF, 0x21, 0x12, 0x34, 0xFF, 0x3D, 0x41, 0x55, 0xFF};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(module->fram(1, a + i), expected[i]) << i;
  // Page 0 also keeps three bytes a channel: the range, then the code high and low. The current
  // set starts at 10 and the power-on set 30 bytes later, so channel 5 is at 10 + 30 + 5 * 3 = 55.
  EXPECT_EQ(module->fram(0, 10 + 30 + 15), 4);
  EXPECT_EQ(module->fram(0, 10 + 30 + 16), 0x12);
  EXPECT_EQ(module->fram(0, 10 + 30 + 17), 0x34);

  // Set -1 sends them; older firmware has no range field.
  latticeFirm[kSlot] = 1;
  module->sent.clear();
  ASSERT_EQ(q5090U_DA(kSlot, 2, 3, 0xABCD, -1), 0);
  EXPECT_EQ(module->sent, (std::vector<Frame>{{0x1E, 0x40, 0x10}, {0x02, 0xAB, 0xCD}, {0x1E, 0x41, 0x50}}));
  module->sent.clear();
  // An unknown set number is accepted with status 0 but has no effect on the converter.
  EXPECT_EQ(q5090U_DA(kSlot, 2, 3, 0xABCD, 7), 0);
  EXPECT_TRUE(module->sent.empty());

  ASSERT_EQ(q5090U_InitDC2DC(kSlot), 0);
  EXPECT_EQ(module->sent, (std::vector<Frame>{{0x1C, 0x60, 0x04}, {0x3C, 0x60, 0x04}}));
  EXPECT_TRUE(module->powered(0) && module->powered(1));
}

// A channel above the last one is taken as the last, but a negative one is refused. The refusals
// are told apart by status: -1 for the slot, -2 for the channel, -3 for the range and -4 for a
// null pointer. They must come before any frame is sent.
TEST_F(Fram, ChannelsAndRangesAreChecked) {
  plug_initialised(4);
  ASSERT_EQ(q5090U_WriteAO(kSlot, 9, 3, 5.0f), 0);
  EXPECT_NEAR(module->output(3), 5.0, 0.002) << "channel 9 of a four-channel module is channel 3";
  int range = 0;
  float value = 0;
  ASSERT_EQ(q5090U_ReadAO(kSlot, 9, &range, &value), 0);
  EXPECT_FLOAT_EQ(value, 5.0f);

  module->sent.clear();
  EXPECT_EQ(q5090U_WriteAO(kSlot, -1, 3, 1.0f), -2);
  EXPECT_EQ(q5090U_WriteAOHex(kSlot, -5, 3, 1), -2);
  EXPECT_EQ(q5090U_WritePowerOn_AO(kSlot, -1, 3, 1.0f), -2);
  EXPECT_EQ(q5090U_DA(kSlot, -1, 3, 1, -1), -2);
  EXPECT_EQ(q5090U_ReadAO(kSlot, -1, &range, &value), -2);
  EXPECT_EQ(q5090U_WriteAO(kSlot, 0, 6, 1.0f), -3);
  EXPECT_EQ(q5090U_WriteAO(kSlot, 0, -1, 1.0f), -3);
  EXPECT_EQ(q5090U_WriteSafeHex_AO(kSlot, 0, 9, 1), -3);
  EXPECT_EQ(q5090U_DA(kSlot, 0, 6, 1, -1), -3);
  EXPECT_EQ(q5090U_WriteAO_GainOffset(kSlot, 0, 6, 1, 1), -3);
  EXPECT_EQ(q5090U_ReadAO(kSlot, 0, nullptr, &value), -4);
  EXPECT_TRUE(module->sent.empty()) << "nothing reached the module";
  EXPECT_EQ(q5090U_ReadSafe_AO(kSlot, 1, &range, &value), 0);
  EXPECT_EQ(q5090U_WriteAO(10, 0, 3, 1.0f), -1);
}

// The driver remembers the range it last sent for a channel and leaves the range frame out while
// it stays the same. This is why a stale cache would be harmful: the new code would be read by the
// converter in the wrong range.
TEST_F(Fram, TheSameRangeTwiceSendsOnlyTheValueFrame) {
  plug_initialised();
  size_t mark = module->sent.size();
  ASSERT_EQ(q5090U_WriteAO(kSlot, 2, 3, 1.0f), 0);
  EXPECT_EQ(range_frames_since(mark), 1);
  mark = module->sent.size();
  ASSERT_EQ(q5090U_WriteAO(kSlot, 2, 3, 2.0f), 0);
  EXPECT_EQ(range_frames_since(mark), 0);
  EXPECT_EQ(module->sent.back(), (Frame{0x02, 0x99, 0x99})) << "the nominal code, 6553 + 32768";
  EXPECT_NEAR(module->output(2), 2.0, 0.002);
  mark = module->sent.size();
  ASSERT_EQ(q5090U_WriteAO(kSlot, 2, 1, 2.0f), 0);
  EXPECT_EQ(range_frames_since(mark), 1) << "a new range";
}

// The cached ranges belong to one slot: a channel of another module that
// never had its range set gets its range frame, whichever slot was last.
TEST_F(Fram, TheRangeCacheIsKeptPerSlot) {
  Module* first = plug_initialised();
  // This call moves the fixture's module pointer to slot 4, so the first module is reached through
  // the local pointer from here on.
  Module* second = plug(8, 2, 4);
  ASSERT_EQ(q5090U_Init(4), 0);
  ASSERT_EQ(q5090U_WriteAO(kSlot, 0, 3, 1.0f), 0);
  // The order matters: slot 4 becomes the last slot used through channel 1, and the next call then
  // uses its channel 0 for the first time. A cache that knew only the last slot, or was shared
  // between slots, would take slot 3's range for it and send no range frame.
  ASSERT_EQ(q5090U_WriteAO(4, 1, 3, 1.0f), 0);
  ASSERT_EQ(q5090U_WriteAO(4, 0, 3, 7.0f), 0);
  EXPECT_EQ(second->converter(0).range, 3);
  EXPECT_NEAR(second->output(0), 7.0, 0.002);
  EXPECT_NEAR(first->output(0), 1.0, 0.002);
}

// Every event after which the module may hold another range forgets the
// cached ranges of the slot: the next output of the channel sends its range
// frame again (SetPowerOnEnStatus's own outputs do).
TEST_F(Fram, TheRangeCacheIsClearedWhenTheModuleMayHaveChangedRanges) {
  // The events are lambdas without captures, so they fit a plain function pointer and reach the
  // fixture through the argument. A failed ASSERT inside one leaves just the lambda, and the
  // checks after the event still run.
  struct Case {
    const char* name;
    void (*event)(Fram*);
  };
  const Case cases[] = {
      {"watchdog expiry", [](Fram* t) {
         ASSERT_EQ(q5090U_SetModuleWDTConfig(kSlot, 1, 5, 0), 0);
         t->expire_watchdog();
         ASSERT_EQ(q5090U_GetModuleWDTStatus(kSlot), 1);
         ASSERT_EQ(t->module->converter(1).range, 0) << "the module put the safe range out";
         // Configured anew: the next output needs no expiry reset.
         ASSERT_EQ(q5090U_SetModuleWDTConfig(kSlot, 0, 5, 0), 0);
       }},
      {"ResetModuleWDT", [](Fram*) { ASSERT_EQ(q5090U_ResetModuleWDT(kSlot), 0); }},
      {"Init", [](Fram*) { ASSERT_EQ(q5090U_Init(kSlot), 0); }},
      {"SetPowerOnEnStatus", [](Fram*) { ASSERT_EQ(q5090U_SetPowerOnEnStatus(kSlot, 1), 0); }},
      {"ProcessSafeValue", [](Fram*) { ASSERT_EQ(q5090U_ProcessSafeValue(kSlot), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plug_initialised();
    // The safe range 0 differs from the output range 3, so an expiry really changes the
    // converter's range and a missing range frame would show in the output. The second output
    // below proves nothing by itself; it leaves range 3 cached before the event.
    ASSERT_EQ(q5090U_WriteSafe_AO(kSlot, 1, 0, 1.0f), 0);
    ASSERT_EQ(q5090U_WriteAO(kSlot, 1, 3, 1.0f), 0);
    ASSERT_EQ(q5090U_WriteAO(kSlot, 1, 3, 2.0f), 0);
    const size_t mark = module->sent.size();
    c.event(this);
    ASSERT_EQ(q5090U_WriteAO(kSlot, 1, 3, 3.0f), 0);
    int channel1_range_frames = 0;
    for (size_t i = mark; i < module->sent.size(); ++i)
      channel1_range_frames += module->sent[i] == Frame{0x1D, 0x40, 0x13};
    // At least one, not exactly one: the mark is set before the event, and an event may send this
    // channel's range frame itself.
    EXPECT_GE(channel1_range_frames, 1);
    EXPECT_EQ(module->converter(1).range, 3);
    EXPECT_NEAR(module->output(1), 3.0, 0.002);
    world().reset();
  }
}

TEST_F(Fram, PowerOnValuesAreInForceAfterAReset) {
  plug_initialised();
  ASSERT_EQ(q5090U_WritePowerOn_AO(kSlot, 0, 3, 2.5f), 0);
  ASSERT_EQ(q5090U_WritePowerOn_AO(kSlot, 1, 4, 12.0f), 0);
  // 0x8000 is half of a unipolar code, so range 1 gives 5 V after the restart.
  ASSERT_EQ(q5090U_WritePowerOnHex_AO(kSlot, 2, 1, 0x8000), 0);
  EXPECT_EQ(module->output(0), 0.0) << "stored, not put out";
  // The live outputs are moved away from the power-on values, so that a restart which merely kept
  // the old outputs would fail below.
  ASSERT_EQ(q5090U_WriteAO(kSlot, 0, 3, -7.0f), 0);
  ASSERT_EQ(q5090U_WriteAO(kSlot, 1, 4, 5.0f), 0);

  module->power_cycle();
  EXPECT_NEAR(module->output(0), 2.5, 0.002);
  EXPECT_NEAR(module->output(1), 12.0, 0.002);
  EXPECT_NEAR(module->output(2), 5.0, 0.002);
  EXPECT_EQ(module->output(3), 0.0) << "no power-on value: the channel stays off";

  // A new process rebuilds the mirrors from the FRAM.
  state_hooks::reset_all();
  ASSERT_EQ(Open_SlotAll(), 0);
  ASSERT_EQ(q5090U_Init(kSlot), 0);
  // The same byte held 3 after a normal output; Init sets it to 1 because the module now runs on
  // its power-on set.
  EXPECT_EQ(module->fram(0, 1), 1);
  int range = -1;
  float value = 0;
  ASSERT_EQ(q5090U_ReadAO(kSlot, 0, &range, &value), 0);
  EXPECT_EQ(range, 3);
  EXPECT_NEAR(value, 2.5f, 0.001f);
  ASSERT_EQ(q5090U_ReadPowerOn_AO(kSlot, 1, &range, &value), 0);
  EXPECT_EQ(range, 4);
  EXPECT_NEAR(value, 12.0f, 0.001f);
  uint16_t hex = 0;
  ASSERT_EQ(q5090U_ReadAOHex(kSlot, 2, &range, &hex), 0);
  EXPECT_NEAR(hex, 0x8000, 1);
}

TEST_F(Fram, RetentiveValuesAreInForceAfterAReset) {
  plug_initialised();
  // Mode 2 makes the module come back with its last outputs. The outputs are kept in two FRAM
  // images, and byte 0 of page 0 tells which one is whole: 0x62 for the second and 0x22 for the
  // first.
  ASSERT_EQ(q5090U_SetPowerOnEnStatus(kSlot, 2), 0);
  int status = 0;
  ASSERT_EQ(q5090U_GetPowerOnEnStatus(kSlot, &status), 0);
  EXPECT_EQ(status, 2) << "the choice is reported at once";
  EXPECT_EQ(Retentive[kSlot], 1);
  EXPECT_NEAR(module->output(4), 0.0, 0.002) << "every channel at 0 V";
  EXPECT_EQ(module->converter(4).range, 3);

  ASSERT_EQ(q5090U_WriteAO(kSlot, 0, 3, 6.0f), 0);
  ASSERT_EQ(q5090U_WriteAO(kSlot, 5, 0, 1.5f), 0);
  EXPECT_EQ(module->fram(0, 0), 0x62) << "the second image is whole";
  ASSERT_EQ(q5090U_WriteAO(kSlot, 0, 3, -3.0f), 0);  // cached range: value frames only
  module->power_cycle();
  EXPECT_NEAR(module->output(0), -3.0, 0.002);
  EXPECT_NEAR(module->output(5), 1.5, 0.002);
  EXPECT_NEAR(module->output(1), 0.0, 0.002);

  // Half-way through an output the first image is whole: it is replayed.
  module->fram(0, 0) = 0x22;
  // By the layout of the frames this is the high byte of channel 0's code. -3 V is 0x599A in
  // offset binary; with the byte cleared it would be 0x009A, near -9.95 V, so replaying the torn
  // image could not pass for the right one.
  module->fram(4, 12 + 4 * 0 + 1) = 0x00;  // the second image's value frame, torn
  module->power_cycle();
  EXPECT_NEAR(module->output(0), -3.0, 0.002);

  state_hooks::reset_all();
  ASSERT_EQ(Open_SlotAll(), 0);
  ASSERT_EQ(q5090U_Init(kSlot), 0);
  int range = -1;
  float value = 0;
  ASSERT_EQ(q5090U_ReadAO(kSlot, 0, &range, &value), 0);
  EXPECT_EQ(range, 3);
  EXPECT_NEAR(value, -3.0f, 0.001f);
  // In retentive mode the power-on values read back are the last outputs, not a set written
  // separately.
  ASSERT_EQ(q5090U_ReadPowerOn_AO(kSlot, 5, &range, &value), 0);
  EXPECT_EQ(range, 0);
  EXPECT_NEAR(value, 1.5f, 0.001f);
  EXPECT_EQ(PowerOnEnStatus[kSlot], 2);
}

TEST_F(Fram, WatchdogTimeOutCodes) {
  plug_initialised();
  struct Case {
    int timeout;
    uint8_t code;
  };
  // 0.432 s steps, held within 1 to 255: 111 s and 120 s are the longest
  // time-out, not a code that wrapped to 0 or to 21 (9 s).
  const Case cases[] = {{10, 23}, {1, 2}, {0, 1}, {-4, 1}, {110, 254}, {111, 255}, {120, 255}, {1000, 255}};
  // For example 10 / 0.432 is 23.1 and becomes 23, and 110 / 0.432 is 254.6 and becomes 254. The
  // code goes both to the register and to the FRAM.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timeout);
    ASSERT_EQ(q5090U_SetModuleWDTConfig(kSlot, 0, c.timeout, 0), 0);
    EXPECT_EQ(latch(15), c.code);
    EXPECT_EQ(module->fram(0, 4), c.code);
  }
  ASSERT_EQ(q5090U_SetModuleWDTConfig(kSlot, 0, 120, 1), 0);
  world().clock().advance(std::chrono::seconds(100));
  module->poll();
  EXPECT_FALSE(module->expired());
  // The results start with values that differ from the expected ones, so a call that reported
  // success without filling them would fail. The time-out reads back as the 120 s asked for,
  // although 255 steps last only about 110 s.
  uint16_t enable = 9;
  int timeout = 0, overwrite = 0;
  ASSERT_EQ(q5090U_GetModuleWDTConfig(kSlot, &enable, &timeout, &overwrite), 0);
  EXPECT_EQ(enable, 0);
  EXPECT_EQ(timeout, 120);
  EXPECT_EQ(overwrite, 1);
}

// The module watchdog expires on the clock; its interrupt arrives as the
// slot's real-time signal and WDTISR serves it.
TEST_F(Fram, SafeValuesAreInForceAfterAWatchdogExpiry) {
  plug_initialised();
  ASSERT_EQ(q5090U_WriteSafe_AO(kSlot, 0, 3, -2.0f), 0);
  ASSERT_EQ(q5090U_WriteSafe_AO(kSlot, 1, 5, 10.0f), 0);
  ASSERT_EQ(q5090U_WriteAO(kSlot, 0, 3, 8.0f), 0);
  ASSERT_EQ(q5090U_SetModuleWDTConfig(kSlot, 1, 10, 0), 0);
  EXPECT_EQ(latch(15), 23);
  EXPECT_EQ(latch(17), 2);
  EXPECT_EQ(wdt_EnableStatus[kSlot], 1);
  EXPECT_NE(action_of(SIGRTMIN + kSlot), &previous_handler);

  // 10 s is held as 23 steps, 9.936 s. Nine seconds, a refresh and nine more stay below that;
  // without the refresh 18 s would have passed. The further 2 s bring it to 11 s and past the
  // limit.
  world().clock().advance(std::chrono::seconds(9));
  ASSERT_EQ(q5090U_RefreshModuleWDT(kSlot), 0);
  world().clock().advance(std::chrono::seconds(9));
  module->poll();
  EXPECT_FALSE(module->expired()) << "refreshed in time";
  world().clock().advance(std::chrono::seconds(2));
  module->poll();  // the signal runs before poll() returns
  ASSERT_TRUE(module->expired());

  EXPECT_NEAR(module->output(0), -2.0, 0.002);
  EXPECT_EQ(module->converter(1).range, 5);
  EXPECT_EQ(q5090U_GetModuleWDTStatus(kSlot), 1);
  EXPECT_EQ(wdt_EnableStatus[kSlot], 0);
  // The handler records the expiry in the FRAM: byte 1 says that safe values are out, and byte 2
  // says that the watchdog is no longer enabled.
  EXPECT_EQ(module->fram(0, 1), 2);
  EXPECT_EQ(module->fram(0, 2), 0);
  EXPECT_EQ(latch(17), 0);
  EXPECT_EQ(action_of(SIGRTMIN + kSlot), &previous_handler) << "the previous action is back";
  EXPECT_EQ(g_previous_calls, 0);

  // Sticky: without may-overwrite outputs are refused.
  module->sent.clear();
  EXPECT_EQ(q5090U_WriteAO(kSlot, 0, 3, 1.0f), -7);
  EXPECT_TRUE(module->sent.empty());
  EXPECT_EQ(q5090U_GetModuleLastOutputStatus(kSlot), 2);

  // A new process sees the safe values as the current ones.
  state_hooks::reset_all();
  ASSERT_EQ(Open_SlotAll(), 0);
  ASSERT_EQ(q5090U_Init(kSlot), 0);
  int range = -1;
  float value = 0;
  ASSERT_EQ(q5090U_ReadAO(kSlot, 0, &range, &value), 0);
  EXPECT_EQ(range, 3);
  EXPECT_NEAR(value, -2.0f, 0.001f);
  ASSERT_EQ(q5090U_ReadAO(kSlot, 1, &range, &value), 0);
  EXPECT_EQ(range, 5);
  EXPECT_NEAR(value, 10.0f, 0.001f);
  // Init must not clear the expiry, since a restarted program would otherwise write over the safe
  // values without noticing. q5090U_ResetModuleWDT below is the explicit way out.
  EXPECT_EQ(module->fram(0, 1), 2);

  ASSERT_EQ(q5090U_ResetModuleWDT(kSlot), 0);
  EXPECT_EQ(module->fram(0, 1), 3);
  EXPECT_EQ(q5090U_WriteAO(kSlot, 0, 3, 1.0f), 0);
}

// With the last argument of the configuration set to 1, the next output clears the expiry by
// itself, where the sticky setting answers -7 until a reset.
TEST_F(Fram, MayOverwriteLetsAnOutputClearTheExpiry) {
  plug_initialised();
  ASSERT_EQ(q5090U_SetModuleWDTConfig(kSlot, 1, 3, 1), 0);
  expire_watchdog();
  ASSERT_EQ(q5090U_GetModuleWDTStatus(kSlot), 1);
  ASSERT_EQ(q5090U_WriteAO(kSlot, 0, 3, 4.0f), 0);
  EXPECT_EQ(q5090U_GetModuleWDTStatus(kSlot), 0);
  EXPECT_EQ(module->fram(0, 1), 3);
  EXPECT_NEAR(module->output(0), 4.0, 0.002);
}

TEST_F(Fram, AWatchdogSwitchedOffAndOnAgainStillInterrupts) {
  plug_initialised();
  ASSERT_EQ(q5090U_SetModuleWDTConfig(kSlot, 1, 5, 0), 0);
  ASSERT_EQ(q5090U_SetModuleWDTConfig(kSlot, 0, 5, 0), 0);
  // Switching off undoes both the mask bit and the signal action, so switching on again has to
  // install both anew.
  EXPECT_EQ(sys().reg(sim::SystemSpace::kMasterMask) & (1 << kSlot), 0) << "masked while off";
  EXPECT_EQ(action_of(SIGRTMIN + kSlot), &previous_handler);
  ASSERT_EQ(q5090U_SetModuleWDTConfig(kSlot, 1, 5, 0), 0);
  expire_watchdog();
  EXPECT_EQ(q5090U_GetModuleWDTStatus(kSlot), 1);
  EXPECT_EQ(g_previous_calls, 0);
}

TEST_F(Fram, ProcessSafeValueTakesTheSafeValuesAsCurrent) {
  plug_initialised();
  ASSERT_EQ(q5090U_SetPowerOnEnStatus(kSlot, 2), 0);
  ASSERT_EQ(q5090U_WriteSafe_AO(kSlot, 3, 1, 4.0f), 0);
  ASSERT_EQ(q5090U_ProcessSafeValue(kSlot), 0);
  int range = -1;
  float value = 0;
  ASSERT_EQ(q5090U_ReadAO(kSlot, 3, &range, &value), 0);
  EXPECT_EQ(range, 1);
  EXPECT_NEAR(value, 4.0f, 0.001f);
  ASSERT_EQ(q5090U_ReadPowerOn_AO(kSlot, 3, &range, &value), 0);
  EXPECT_NEAR(value, 4.0f, 0.001f);
  // Channel 3's entry in the current set is at 10 + 3 * 3 = 19, and its first byte is the range.
  EXPECT_EQ(module->fram(0, 10 + 3 * 3), 1) << "kept as the current chip data";
  // Bytes 8 to 103 are the frames of eight channels at 12 bytes each. Page 3, replayed after a
  // restart, must equal the safe set on page 2.
  for (int a = 8; a < 104; ++a) EXPECT_EQ(module->fram(3, a), module->fram(2, a)) << a;
  module->power_cycle();
  EXPECT_NEAR(module->output(3), 4.0, 0.002) << "the retentive image is the safe set";
}

// The watchdog interrupt arrives in the middle of a FRAM read: the handler
// (which selects page 0 for its own writes) runs after the read, which still
// reads the byte it selected.
TEST_F(Fram, FramTransactionsAreAtomicAgainstTheWatchdogHandler) {
  plug_initialised();
  ASSERT_EQ(q5090U_SetModuleWDTConfig(kSlot, 1, 5, 0), 0);
  module->fram(5, 40) = 0x5C;
  bool inside = false;
  // The hook takes the place of the normal store, so it must keep the value itself or the read
  // would use an old address. The flag lets the interrupt fire once: later writes to this
  // register, while the interrupt is served or afterwards, just store.
  module->on_write(5, [&](uint32_t, uint8_t v) {
    module->reg(5) = v;
    if (inside) return;
    inside = true;
    sim::world().fire_interrupt(kSlot);  // between the address and the data access
  });
  uint8_t b = 0;
  ASSERT_EQ(q5090U_FRAM_ReadByte(kSlot, 5, 40, &b), 0);
  EXPECT_EQ(b, 0x5C);
  EXPECT_TRUE(inside);
  // Without the deferral the handler would have moved the page between the two accesses, and the
  // read would have returned a byte of page 0.
  EXPECT_EQ(q5090U_GetModuleWDTStatus(kSlot), 1) << "the handler ran when the read ended";
  EXPECT_EQ(module->fram(0, 1), 2);
}

TEST_F(Fram, AFramThatIsNeverGrantedIsAnError) {
  plug_initialised();
  // The module keeps the FRAM to itself however often the driver asks. The driver must give up
  // after a limited number of tries and return -1, leaving the caller's byte alone.
  module->never_grant = true;
  module->set_state(1);
  const size_t mark = module->sent.size();
  uint8_t b = 0x77;
  EXPECT_EQ(q5090U_FRAM_ReadByte(kSlot, 0, 254, &b), -1);
  EXPECT_EQ(b, 0x77) << "nothing reported";
  EXPECT_LE(module->sent.size() - mark, 201u) << "a bounded number of dummy frames";
  EXPECT_GT(module->sent.size() - mark, 100u);
  module->set_state(2);  // writes wait for bit 2 as well
  EXPECT_EQ(q5090U_FRAM_WriteByte(kSlot, 0, 20, 1), -1);
  EXPECT_EQ(q5090U_WriteAO(kSlot, 0, 3, 1.0f), -1);
  int range = 0;
  uint16_t hex = 0;
  EXPECT_EQ(q5090U_GetModuleLastOutputStatus(kSlot), -1);
  uint16_t gain = 0, offset = 0;
  EXPECT_EQ(q5090U_ReadAO_GainOffset(kSlot, 0, 0, &gain, &offset), -1);
  state_hooks::reset_all();
  ASSERT_EQ(Open_SlotAll(), 0);
  EXPECT_EQ(q5090U_Init(kSlot), -1);
  // This read still succeeds because it is served from the driver's mirrors. They were emptied by
  // the reset and Init could not fill them, so the code is 0.
  EXPECT_EQ(q5090U_ReadAOHex(kSlot, 0, &range, &hex), 0);
  EXPECT_EQ(hex, 0);
}

TEST_F(Fram, FramBytesAndTheConverterWait) {
  plug_initialised();
  ASSERT_EQ(q5090U_FRAM_WriteByte(kSlot, 12, 200, 0x3C), 0);
  EXPECT_EQ(module->fram(12, 200), 0x3C);
  ASSERT_EQ(q5090U_FRAM_WriteByte(kSlot, 33, 7, 0x01), 0);
  EXPECT_EQ(module->fram(1, 7), 0x01) << "the page is taken modulo 32";
  uint8_t b = 0;
  ASSERT_EQ(q5090U_FRAM_ReadByte(kSlot, 12, 200, &b), 0);
  EXPECT_EQ(b, 0x3C);
  EXPECT_EQ(q5090U_FRAM_ReadByte(kSlot, 12, 256, &b), -1);
  EXPECT_EQ(q5090U_FRAM_ReadByte(kSlot, 12, 0, nullptr), -4);

  // The module reports busy for five reads, and the output must outlast them rather than fail.
  module->busy_reads = 5;
  ASSERT_EQ(q5090U_DA(kSlot, 0, 0, 1, -1), 0);
  module->busy_reads = 0;
  EXPECT_EQ(q5090U_WaitDA(0, kSlot), 0);
  // A bit that never changes shows that the wait ends: it gives up with 200 instead of looping for
  // ever.
  world().slot(kSlot).stick_bit(11, 1, true);
  EXPECT_EQ(q5090U_WaitDA(0, kSlot), 200);
  world().slot(kSlot).clear_faults();
  EXPECT_EQ(q5090U_GetLibVersion(), 0x2000);
  int fw = 0;
  ASSERT_EQ(q5090U_GetFirmwareVersion(kSlot, &fw), 0);
  EXPECT_EQ(fw, 2);
  EXPECT_EQ(In(kSlot, 4), 0x80);
  EXPECT_EQ(Ou(kSlot, 18, 0x55), 0);
  EXPECT_EQ(latch(18), 0x55);
  EXPECT_EQ(In(12, 0), -1);
}

TEST_F(Fram, CalibrationWordsAndDates) {
  plug_initialised();
  ASSERT_EQ(q5090U_WriteAO_GainOffset(kSlot, 2, 3, 0xFE00, 0x0123), 0);
  // The words on page 5 are indexed by channel + range * 8, high byte first. Channel 2 with range
  // 3 is word 26, so the gain starts at byte 52. The offset words lie 64 words later, which puts
  // the low offset byte at 180 + 1.
  EXPECT_EQ(module->fram(5, (2 + 24) * 2), 0xFE);
  EXPECT_EQ(module->fram(5, (2 + 24 + 64) * 2 + 1), 0x23);
  ASSERT_EQ(q5090U_SaveAO_DefaultGainOffset(kSlot, 2, 3, 0xFF00, 0x0010), 0);
  uint16_t gain = 0, offset = 0;
  // The defaults were saved after the working words and must not replace them; only
  // q5090U_RecoverAODefaultSetting below copies them over.
  ASSERT_EQ(q5090U_ReadAO_GainOffset(kSlot, 2, 3, &gain, &offset), 0);
  EXPECT_EQ(gain, 0xFE00);
  EXPECT_EQ(offset, 0x0123);
  // 3 * 48 + 2 * 6 + 3 = 159. The float gain there is 65024 / 20 = 3251.2 codes per volt, and the
  // offset 0x0123 is 291.
  const int k = kSlot * 48 + 2 * 6 + 3;
  EXPECT_EQ(iDAGain[k], 0xFE00);
  EXPECT_FLOAT_EQ(fDAGain[k], 0xFE00 / 20.0f);
  EXPECT_FLOAT_EQ(fDAOffset[k], 291.0f);
  ASSERT_EQ(q5090U_LoadAO_DefaultGainOffset(kSlot, 2, 3, &gain, &offset), 0);
  EXPECT_EQ(gain, 0xFF00);
  ASSERT_EQ(q5090U_RecoverAODefaultSetting(kSlot), 0);
  ASSERT_EQ(q5090U_ReadAO_GainOffset(kSlot, 2, 3, &gain, &offset), 0);
  EXPECT_EQ(gain, 0xFF00);
  EXPECT_EQ(offset, 0x0010);

  // The bipolar code is offset binary: 0 V is mid-scale plus the offset.
  ASSERT_EQ(q5090U_WriteAOHex(kSlot, 2, 3, 0), 0);
  // Worked out: 0 V is 32768, times 0xFF00 / 65536 gives 32640, and the offset 16 makes 32656.
  EXPECT_EQ(module->converter(2).code, (32768u * 0xFF00 >> 16) + 0x10);

  ASSERT_EQ(q5090U_SaveUserDate(kSlot, 7, 5, 2026, 12, 31), 0);
  ASSERT_EQ(q5090U_SaveDefaultDate(kSlot, 7, 5, 2019, 1, 2), 0);
  // Dates take four bytes each and are indexed like the calibration, 7 + 5 * 8 = 47, so this one
  // starts at byte 188. The year comes first with its high byte leading: 2026 is 0x07EA.
  EXPECT_EQ(module->fram(7, (7 + 40) * 4), 0x07);
  EXPECT_EQ(module->fram(7, (7 + 40) * 4 + 1), 0xEA);
  uint16_t year = 0;
  uint8_t month = 0, day = 0;
  ASSERT_EQ(q5090U_LoadUserDate(kSlot, 7, 5, &year, &month, &day), 0);
  EXPECT_EQ(year, 2026);
  EXPECT_EQ(month, 12);
  EXPECT_EQ(day, 31);
  ASSERT_EQ(q5090U_LoadDefaultDate(kSlot, 7, 5, &year, &month, &day), 0);
  EXPECT_EQ(year, 2019);
  EXPECT_EQ(day, 2);
}

// A gain and offset near the top hold a full-scale code at 65535 instead of
// wrapping it to the bottom of the range.
TEST_F(Fram, CalibratedCodesAreHeldAtTheTop) {
  plug();
  // The calibration is stored before Init, which loads it. At full scale 65535 * 0xFFF0 >> 16 is
  // 65519, and adding 0x0200 gives 66031. Cut to 16 bits that would be 495, almost the bottom of
  // the range.
  module->calibrate(0xFFF0, 0x0200);
  ASSERT_EQ(q5090U_Init(kSlot), 0);
  ASSERT_EQ(q5090U_WriteAO(kSlot, 0, 1, 10.0f), 0);
  EXPECT_EQ(module->converter(0).code, 0xFFFF);
  ASSERT_EQ(q5090U_WriteAO(kSlot, 1, 3, 10.0f), 0);
  EXPECT_EQ(module->converter(1).code, 0xFFFF);
}

// A gain of 0 or 0xFFFF (erased FRAM) is no calibration: the nominal code
// goes out and the offset is not added. Any other gain is used as stored.
TEST_F(Fram, AnErasedOrZeroGainMeansNoCalibration) {
  struct Case {
    const char* what;
    uint16_t gain, offset;
    int range;
    float value;
    uint16_t code;
  };
  // In the real calibration row, 5 V is 0x8000; times 0x8000 and shifted by 16 it is 0x4000, and
  // the offset makes 0x4100. The last row shows that 0xFFFE still counts as a gain: 65535 * 65534
  // >> 16 is 0xFFFD. Had the erased offset 0xFFFF been added, mid-scale would have gone to full
  // scale.
  const Case cases[] = {
      {"erased, unipolar", 0xFFFF, 0xFFFF, 1, 5.0f, 0x8000},
      {"erased, bipolar zero", 0xFFFF, 0xFFFF, 3, 0.0f, 0x8000},
      {"erased, bipolar bottom", 0xFFFF, 0xFFFF, 2, -5.0f, 0x0000},
      {"erased gain, offset 0", 0xFFFF, 0, 0, 2.5f, 0x8000},
      {"zero gain", 0, 0x0100, 0, 2.5f, 0x8000},
      {"real calibration", 0x8000, 0x0100, 1, 5.0f, 0x4100},
      {"gain just below erased", 0xFFFE, 0, 1, 10.0f, 0xFFFD},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plug();
    module->calibrate(c.gain, c.offset);
    ASSERT_EQ(q5090U_Init(kSlot), 0);
    ASSERT_EQ(q5090U_WriteAO(kSlot, 0, c.range, c.value), 0);
    EXPECT_EQ(module->converter(0).code, c.code);
    // The mirrors are emptied between cases, so that a gain left by one cannot serve the next.
    state_hooks::reset_all();
  }
}

// The module as InitCalibration leaves it (calibration pages erased) puts
// the values out as written, not at full scale.
TEST_F(Fram, AnErasedModuleOutputsNominalValues) {
  plug_initialised();
  ASSERT_EQ(q5090U_InitCalibration(kSlot), 0);
  module->power_cycle();
  ASSERT_EQ(q5090U_Init(kSlot), 0);
  ASSERT_EQ(q5090U_WriteAO(kSlot, 0, 1, 2.5f), 0);
  ASSERT_EQ(q5090U_WriteAO(kSlot, 1, 3, -4.0f), 0);
  ASSERT_EQ(q5090U_WriteAO(kSlot, 2, 4, 12.0f), 0);
  EXPECT_NEAR(module->output(0), 2.5, 0.002);
  EXPECT_NEAR(module->output(1), -4.0, 0.002);
  EXPECT_NEAR(module->output(2), 12.0, 0.002);
}

// Loading a set divides by the gain: a channel with no calibration (gain 0,
// or erased) takes its stored code as it is.
TEST_F(Fram, ASetLoadsWithoutCalibration) {
  for (uint16_t gain : {uint16_t{0}, uint16_t{0xFFFF}}) {
    SCOPED_TRACE(gain);
    plug();
    module->calibrate(gain, gain);
    // 0x11 puts the power-on set in force, so that Init takes the values from the bytes written
    // below.
    module->fram(0, 0) = 0x11;
    module->fram(0, 10 + 30) = 1;  // power-on set, channel 0: range 1, code 0x4000
    module->fram(0, 10 + 31) = 0x40;
    module->fram(0, 10 + 32) = 0x00;
    module->fram(0, 10 + 33) = 3;  // channel 1: range 3, code 0x2000 (offset binary)
    module->fram(0, 10 + 34) = 0x20;
    module->fram(0, 10 + 35) = 0x00;
    module->power_cycle();
    ASSERT_EQ(q5090U_Init(kSlot), 0);
    int range = -1;
    uint16_t hex = 0;
    ASSERT_EQ(q5090U_ReadPowerOnHex_AO(kSlot, 0, &range, &hex), 0);
    EXPECT_EQ(range, 1);
    EXPECT_EQ(hex, 0x4000);
    ASSERT_EQ(q5090U_ReadPowerOnHex_AO(kSlot, 1, &range, &hex), 0);
    EXPECT_EQ(range, 3);
    // The stored code is offset binary and the caller's code is signed, so 0x8000 is subtracted:
    // 0x2000 becomes 0xA000 as 16 bits.
    EXPECT_EQ(hex, static_cast<uint16_t>(0x2000 - 0x8000));
    state_hooks::reset_all();
  }
}

// Whatever a module's FRAM holds, Init rebuilds mirrors that are ranges and
// values, never a fault.
TEST_F(Fram, InitSurvivesAnyFramContent) {
  uint32_t seed = 12345;
  auto next = [&] {
    // The fixed seed makes a failing round repeatable. The byte is taken from bits 16 to 23
    // because the low bits of such a generator repeat after a few steps.
    seed = seed * 1103515245u + 12345u;
    return static_cast<uint8_t>(seed >> 16);
  };
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    plug(round % 3 == 0 ? 4 : 8);
    for (int page = 0; page < 9; ++page)
      for (int a = 0; a < 256; ++a) module->fram(page, a) = next();
    // A random byte would rarely hit one of these two marks, so they are forced in half of the
    // rounds to reach the loading of either retentive image.
    if (round % 4 == 1) module->fram(0, 0) = 0x22;
    if (round % 4 == 2) module->fram(0, 0) = 0x62;
    module->power_cycle();
    module->set_state(next() & 3);
    ASSERT_EQ(q5090U_Init(kSlot), 0);
    // Eight entries are checked even for a four-channel module, since the mirrors are indexed by
    // slot * 8 + channel. A random range byte can be as large as 255 and must have been brought
    // into 0 to 5.
    for (int ch = 0; ch < 8; ++ch) {
      const int i = kSlot * 8 + ch;
      for (int32_t r : {CurrentChGain[i], PowerOnChGain[i], SafeChGain[i]}) {
        EXPECT_GE(r, 0);
        EXPECT_LE(r, 5);
      }
      EXPECT_FALSE(std::isnan(CurrentDA[i]));
    }
    EXPECT_EQ(module->fram(0, 253), 0xAA);
    state_hooks::reset_all();
  }
}

TEST_F(Fram, InitCalibrationErasesTheFram) {
  plug_initialised();
  module->fram(9, 3) = 0x12;
  // The pages are not left alike: the current set on page 0 is cleared to 0, while the bytes
  // checked on pages 5 and 9 read 0xFF, which counts as no calibration.
  ASSERT_EQ(q5090U_InitCalibration(kSlot), 0);
  EXPECT_EQ(module->fram(0, 10), 0);
  EXPECT_EQ(module->fram(9, 3), 0xFF);
  EXPECT_EQ(module->fram(5, 0), 0xFF);
  EXPECT_EQ(module->fram(0, 254), 0x60);
  EXPECT_EQ(module->fram(0, 255), 0x90);
}

// Installed, but the controller's time-out timer refuses its values: the
// configuration fails as a whole, nothing is left installed or running.
TEST_F(Fram, AWatchdogConfigurationThatFailsLeavesNothingRunning) {
  plug_initialised();
  // This failure comes after the handler is in place, so the driver has to take back what it
  // already did: the signal action, the handler pointer, the interrupt source and the stored
  // enable byte.
  world().slot(9).fail_requests(SLOT_IOC_WRITE_BYTE, -1, 16);
  EXPECT_EQ(q5090U_SetModuleWDTConfig(kSlot, 1, 5, 0), -1);
  world().slot(9).clear_faults();
  EXPECT_EQ(wdt_EnableStatus[kSlot], 0);
  EXPECT_EQ(isr5090, nullptr);
  EXPECT_EQ(action_of(SIGRTMIN + kSlot), &previous_handler);
  EXPECT_EQ(latch(17), 0);
  EXPECT_EQ(module->fram(0, 2), 0);
  expire_watchdog();
  // 120 s have passed without an expiry, which shows that the module's own watchdog was stopped
  // too and not just its interrupt.
  EXPECT_FALSE(module->expired());
}

// ---------------------------------------------------------------- installation
TEST_F(Fram, InstalledHandlerGetsTheSlotNumberSlotZeroIncluded) {
  plug_initialised();
  ASSERT_EQ(InstallWDTISR(kSlot, record), 0);
  EXPECT_EQ(isr5090, &record);
  EXPECT_EQ(latch(17), 2);
  EXPECT_EQ(world().slot(kSlot).signal(), SIGRTMIN + kSlot);
  // raise() returns after the handler has run in this thread, so g_calls is complete without any
  // waiting.
  raise(SIGRTMIN + kSlot);
  world().slot(0).insert(std::make_shared<Module>());
  ASSERT_EQ(Open_SlotAll(), 0);
  ASSERT_EQ(InstallWDTISR(0, record), 0);
  raise(SIGRTMIN + 0);
  EXPECT_EQ(g_calls, (std::vector<int>{kSlot, 0}));
  ASSERT_EQ(q5090U_Init(0), 0);
  EXPECT_EQ(action_of(SIGRTMIN + 0), &previous_handler) << "Init gives the previous action back";
  // latch() reads slot 3, whose interrupt source must survive the Init of slot 0.
  EXPECT_EQ(latch(17), 2) << "another slot's module is not touched";
  EXPECT_EQ(InstallWDTISR(8, record), -1);
  EXPECT_EQ(InstallWDTISR(kSlot, nullptr), -1);
  EXPECT_EQ(action_of(SIGRTMIN + 8), &previous_handler);
}

// An install takes several steps, and a refusal at one of them must undo the earlier ones. The
// direct install and the watchdog configuration that relies on it are both tried with the same
// fault in place.
TEST_F(Fram, EveryInstallFailureLeavesTheProcessAsItWas) {
  struct Case {
    const char* step;
    void (*arrange)();
  };
  const Case cases[] = {
      {"sigaction", [] { sim::world().board().refused_signal_actions.insert(SIGRTMIN + kSlot); }},
      {"setSignal", [] { sim::world().slot(kSlot).fail_requests(SLOT_IOC_SET_SIGNAL); }},
      {"module source", [] { sim::world().slot(kSlot).fail_requests(SLOT_IOC_WRITE_BYTE, -1, 17); }},
      {"master mask", [] { sim::world().slot(9).fail_requests(0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    plug_initialised();
    sys().reg(sim::SystemSpace::kMasterMask) = 0x00;
    world().board().scheduler_calls.clear();
    c.arrange();
    // Captured to keep what the driver prints about the refusals out of the test output.
    testing::internal::CaptureStdout();
    EXPECT_EQ(InstallWDTISR(kSlot, record), -1);
    EXPECT_EQ(q5090U_SetModuleWDTConfig(kSlot, 1, 5, 0), -1);
    (void)testing::internal::GetCapturedStdout();
    EXPECT_EQ(wdt_EnableStatus[kSlot], 0);
    EXPECT_EQ(module->fram(0, 2), 0) << "the module watchdog is not left running unserved";
    EXPECT_EQ(action_of(SIGRTMIN + kSlot), &previous_handler);
    EXPECT_EQ(isr5090, nullptr);
    EXPECT_EQ(sys().reg(sim::SystemSpace::kMasterMask), 0x00);
    const auto& calls = world().board().scheduler_calls;
    // The list may be empty, because a step can fail before the scheduling was changed. If it was
    // changed, the last call must have gone back to SCHED_OTHER.
    if (!calls.empty()) {
      EXPECT_EQ(calls.back().first, SCHED_OTHER) << "the scheduling is back";
    }
    world().slot(kSlot).clear_faults();
    world().slot(9).clear_faults();
    // The signal must now reach previous_handler and not record(). The count is not cleared
    // between the cases, so one raise in each of the four gives the 4 checked at the end.
    raise(SIGRTMIN + kSlot);
    EXPECT_TRUE(g_calls.empty());
    world().reset();
  }
  EXPECT_EQ(g_previous_calls, 4);
}

}  // namespace
}  // namespace ctlio::test
