// The q5085W FIFO analog input module against its model: scans drained by
// polling, blocking reads and the slot interrupt, sample for sample; the
// FIFO's overflow and limits; single readings, calibration and the EEPROM.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <vector>

#include "ctlio.h"
#include "sim/board_services.h"
#include "sim/models/fifo_ai_5085.h"
#include "sim/system_space.h"
#include "tests/sim_fixture.h"

namespace {

using namespace std::chrono_literals;
using ctlio::sim::FifoAi5085;
using ctlio::SLOT_IOC_READ_BYTE;
using ctlio::SLOT_IOC_SET_SIGNAL;
using ctlio::SLOT_IOC_WRITE_BYTE;
// The signal tests derive their signal from this as SIGRTMIN + 3, and the slot's bit in the master
// mask is 1 << 3.
constexpr int kSlot = 3;

// A ramp per input, so that every sample of a scan differs from its
// neighbours: a lost or repeated sample shifts the whole sequence.
double ramp(unsigned input, double t) { return std::fmod(t * 997.0 + input * 0.0625, 1.0) * 2.4 - 1.2; }

// Two parallel lists: entry e of the scan reads channels[e] in ranges[e]. Both need the same
// length, because configure() passes only the size of channels.
struct Scan {
  std::vector<uint8_t> channels, ranges;
};

class Fifo5085 : public ctlio::test::SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    plug(std::make_shared<FifoAi5085>());
  }
  // Also called by tests that need other board options or a prepared EEPROM: the new model
  // replaces the old one in the slot, and the library is opened and initialized again for it.
  void plug(std::shared_ptr<FifoAi5085> m) {
    model = m;
    for (unsigned i = 0; i < 16; ++i) model->set_waveform(i, [i](double t) { return ramp(i, t); });
    world().slot(kSlot).insert(model);
    ASSERT_EQ(Open_SlotAll(), 0);
    ASSERT_EQ(q5085W_Init(kSlot), 0);
  }
  float configure(const Scan& s, float rate) {
    float actual = 0;
    // EXPECT and not ASSERT, because gtest's fatal assertions need a function returning void. If
    // the call fails the test goes on with whatever rate was reported, 0 if none.
    EXPECT_EQ(q5085W_ConfigZelvo(kSlot, s.channels.data(), s.ranges.data(), static_cast<int>(s.channels.size()),
                                 rate, 0, 0, 0, &actual),
              0);
    return actual;
  }
  // Sample k of the scan as the model's pacer took it.
  uint16_t expected(const Scan& s, uint64_t k) const {
    // The pacer takes one sample per period, not one whole scan. With four entries, sample 5 is
    // entry 1, taken six periods after the start.
    const size_t e = k % s.channels.size();
    // Range 4, the current range, is converted by the hardware as range 2.
    const int range = s.ranges[e] == 4 ? 2 : s.ranges[e];
    // The first sample comes one full period after the start, hence k + 1. The count is in
    // microseconds and is turned into seconds for the waveform.
    const auto at = model->started_at() + model->period() * static_cast<int64_t>(k + 1);
    return static_cast<uint16_t>(model->sample(s.channels[e], range, at.count() / 1e6));
  }
  void expect_scan(const Scan& s, const std::vector<uint8_t>& bytes) {
    // An odd number of bytes would mean a sample cut in half, and the pairing below would run off
    // the end.
    ASSERT_EQ(bytes.size() % 2, 0u);
    for (size_t k = 0; k < bytes.size() / 2; ++k) {
      const uint16_t got = static_cast<uint16_t>(bytes[2 * k] | bytes[2 * k + 1] << 8);
      ASSERT_EQ(got, expected(s, k)) << "sample " << k;
    }
  }
  std::shared_ptr<FifoAi5085> model;
};

// Two channels below 8 and two above, because the module addresses the upper eight through another
// input mode. The ranges include 4, which has to run as range 2.
const Scan kScan{{0, 3, 9, 15}, {0, 1, 2, 4}};
constexpr float kRates[] = {1000.0f, 12500.0f, 62500.0f, 250000.0f};

// A free function using only constants, so that a lambda without captures can call it from a table
// of function pointers.
void configure_scan() {
  ASSERT_EQ(q5085W_ConfigZelvo(kSlot, kScan.channels.data(), kScan.ranges.data(), 4, 1000.0f, 0, 0, 0, nullptr), 0);
}

// ---------------------------------------------------------------- set-up
TEST_F(Fifo5085, InitAndChecks) {
  EXPECT_EQ(q5085W_GetLibVersion(), 0x2009);
  EXPECT_EQ(q5085W_GetSingleEndJumper(kSlot), 1);
  EXPECT_EQ(q5085W_GetFirmwareVer_L2(kSlot), 0x21);
  EXPECT_EQ(q5085W_GetFirmwareVer_L1(kSlot), 3);
  struct Row {
    int slot, channel, range, result;
  };
  // The codes tell the causes apart: -3 for the channel, -4 for the range, -2 for a slot number
  // outside the valid ones, and -1 for slot 5, whose number is valid but which holds no module
  // yet.
  for (const Row& r : {Row{kSlot, 15, 4, 0}, Row{kSlot, 16, 0, -3}, Row{kSlot, -1, 0, -3}, Row{kSlot, 0, 5, -4},
                       Row{kSlot, 0, -1, -4}, Row{9, 0, 0, -2}, Row{-1, 0, 0, -2}, Row{5, 0, 0, -1}}) {
    SCOPED_TRACE(testing::Message() << r.slot << "/" << r.channel << "/" << r.range);
    EXPECT_EQ(BasicErrorCheck(r.slot, r.channel, r.range), r.result);
  }
  // A module of another kind gives -1 at initialization, while the invalid slot 9 gives -2.
  world().slot(5).insert(ctlio::sim::module_with_id(2));
  ASSERT_EQ(Open_Slot(5), 0);
  EXPECT_EQ(q5085W_Init(5), -1);
  EXPECT_EQ(q5085W_Init(9), -2);
}

TEST_F(Fifo5085, DifferentialBoardHasEightChannels) {
  FifoAi5085::Options o;
  o.single_ended = false;
  // Replaces the single-ended model from SetUp; the library must learn the new input type from the
  // initialization inside plug().
  plug(std::make_shared<FifoAi5085>(o));
  EXPECT_EQ(BasicErrorCheck(kSlot, 7, 0), 0);
  EXPECT_EQ(BasicErrorCheck(kSlot, 8, 0), -3);
  uint8_t ch = 2, range = 0;
  ASSERT_EQ(q5085W_ConfigZelvo(kSlot, &ch, &range, 1, 100.0f, 0, 0, 0, nullptr), 0);
  EXPECT_EQ(model->entry(0), 3 * 8 + 2) << "input mode 3 on a differential board";
}

TEST_F(Fifo5085, PacerDivisor) {
  struct Row {
    float rate;
    uint16_t divisor;
    float actual;
  };
  // The divisor counts steps of 8 microseconds, so the rate is 125000 / divisor, rounded to the
  // nearest divisor: 3000 Hz gives 41.67, hence 42 and 2976.19 Hz. Divisor 0 is the special case
  // of 4 microseconds, or 250 kHz, which is also the ceiling. 1 Hz would need 125000 and is held
  // at 65535, about 1.907 Hz.
  const Row rows[] = {{1000.0f, 125, 1000.0f},       {1.0f, 0xFFFF, 1.9073777f}, {300000.0f, 0, 250000.0f},
                      {3000.0f, 42, 2976.1904f},     {125000.0f, 1, 125000.0f},  {1.9074f, 65534, 1.9074068f}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.rate);
    EXPECT_FLOAT_EQ(configure(kScan, r.rate), r.actual);
    EXPECT_EQ(model->divisor(), r.divisor);
  }
  EXPECT_EQ(model->scan_count(), 4);
  // An entry is range * 64 + mode * 8 + channel mod 8, here 145. On a single-ended board mode 1
  // serves channels 0 to 7 and mode 2 serves 8 to 15.
  EXPECT_EQ(model->entry(2), 2 * 64 + 2 * 8 + 1) << "channel 9: range 2, input mode 2, 9 mod 8";
  EXPECT_EQ(model->entry(3), 2 * 64 + 2 * 8 + 7) << "range 4 runs as range 2";
}

// Bad scan lists and rates are refused before anything reaches the module.
TEST_F(Fifo5085, ScanEntriesAndRatesAreChecked) {
  // Puts a known set-up in the module, so that the end of the test can show that the refused calls
  // left it alone.
  configure(kScan, 1000.0f);
  // The bad value stands second in each list, so a check of the first entry alone would miss it.
  // Rows with a count of 1 see only the valid first entry and fail for their rate.
  const uint8_t ch[2] = {1, 16}, ch_ok[2] = {1, 2}, bad_range[2] = {0, 5}, ranges[2] = {0, 0};
  struct Row {
    const char* what;
    const uint8_t* channels;
    const uint8_t* ranges;
    int count;
    float rate;
    int result;
  };
  // The 17-entry row passes arrays of two, so the count has to be refused before the lists are
  // read. A null list is refused with the same -7.
  const Row rows[] = {
      {"channel 16", ch, ranges, 2, 100.0f, -3},       {"range 5", ch_ok, bad_range, 2, 100.0f, -4},
      {"zero rate", ch, ranges, 1, 0.0f, -7},          {"negative rate", ch, ranges, 1, -5.0f, -7},
      {"NaN rate", ch, ranges, 1, NAN, -7},            {"infinite rate", ch, ranges, 1, INFINITY, -7},
      {"no entries", ch, ranges, 0, 100.0f, -7},       {"17 entries", ch, ranges, 17, 100.0f, -7},
      {"no list", nullptr, ranges, 1, 100.0f, -7},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    world().clear_log();
    EXPECT_EQ(q5085W_ConfigZelvo(kSlot, r.channels, r.ranges, r.count, r.rate, 0, 0, 0, nullptr), r.result);
    // Requests other than byte writes are allowed; only a write would change the module.
    for (const auto& q : log()) EXPECT_NE(q.code, SLOT_IOC_WRITE_BYTE) << "offset " << q.in.offset;
  }
  EXPECT_EQ(model->divisor(), 125);
  EXPECT_EQ(model->scan_count(), 4);
}

// ---------------------------------------------------------------- scans
TEST_F(Fifo5085, ScanByPollingMatchesTheWaveform) {
  for (float rate : kRates) {
    SCOPED_TRACE(rate);
    configure(kScan, rate);
    ASSERT_EQ(q5085W_StartZelvo(kSlot), 0);
    ASSERT_TRUE(model->running());
    std::vector<uint8_t> got;
    std::vector<uint8_t> buf(2 * 1000);
    int empty = 0;
    while (got.size() < 2 * 3000) {
      // 37 periods bring 37 samples, and 37 is not a multiple of the four scan entries, so
      // successive reads begin at different entries.
      world().clock().advance(model->period() * 37);
      int n = -1;
      const int r = q5085W_ReadFIFO(kSlot, buf.data(), 1000, &n);
      // -5 reports that no data was there, which is no failure for a polling reader. Another code
      // ends the test, as the loop might otherwise never finish.
      ASSERT_TRUE(r == 0 || r == -5) << r;
      ASSERT_GE(n, 0);
      if (r == -5) ++empty;
      // n counts samples of two bytes each.
      got.insert(got.end(), buf.begin(), buf.begin() + 2 * n);
    }
    EXPECT_EQ(q5085W_StopZelvo(kSlot), 0);
    EXPECT_FALSE(model->overflowed());
    expect_scan(kScan, got);
  }
}

TEST_F(Fifo5085, ScanByBlockingReadMatchesTheWaveform) {
  for (float rate : kRates) {
    SCOPED_TRACE(rate);
    configure(kScan, rate);
    ASSERT_EQ(Set_FIFO_Limit(kSlot, 4), 0);
    ASSERT_EQ(q5085W_StartZelvo(kSlot), 0);
    // 3000 bytes for the samples and 16 guard bytes behind them, which a read running past its
    // maximum would overwrite.
    std::vector<uint8_t> got(2 * 1500 + 16, 0xA5);
    int n = -1;
    ASSERT_EQ(q5085W_ReadFIFO_BlockMode(kSlot, got.data(), 1500, &n), 0);
    EXPECT_EQ(n, 1500);
    for (size_t i = 3000; i < got.size(); ++i) ASSERT_EQ(got[i], 0xA5) << "written past the maximum";
    got.resize(3000);
    expect_scan(kScan, got);
    EXPECT_EQ(q5085W_StopZelvo(kSlot), 0);
  }
}

// What the application's handler does: read one limit's worth, acknowledge.
struct Served {
  std::vector<uint8_t> bytes;
  std::vector<int> results;
  // A limit level, not a number of samples: level 3 stands for 64 samples, level 0 for 8 and level
  // 7 for 2048.
  int level = 3;
};
Served g_served;

void fifo_handler(int slot) {
  uint8_t buf[4096];
  int n = 0;
  const int r = q5085W_ReadFIFO_InISR(slot, buf, g_served.level, &n);
  g_served.results.push_back(r);
  g_served.bytes.insert(g_served.bytes.end(), buf, buf + 2 * n);
  q5085W_ClearInt(slot);
}

class Fifo5085Signals : public Fifo5085 {
 protected:
  // Resetting g_served also sets its level back to 3. The reserves spare the handler an
  // allocation, and SIG_IGN gives the tests an action they can recognise when the library puts it
  // back.
  void SetUp() override {
    Fifo5085::SetUp();
    g_served = {};
    g_served.bytes.reserve(1 << 16);
    g_served.results.reserve(1 << 12);
    struct sigaction a {};
    a.sa_handler = SIG_IGN;
    sigemptyset(&a.sa_mask);
    ASSERT_EQ(sigaction(SIGRTMIN + kSlot, &a, &saved_), 0);
  }
  // Uninstalls before restoring saved_, because the uninstall writes back the action it found at
  // installation. Its result is ignored, as most tests here have uninstalled already or never
  // installed.
  void TearDown() override {
    q5085W_UnInstallZelvoISR(kSlot);
    sigaction(SIGRTMIN + kSlot, &saved_, nullptr);
    Fifo5085::TearDown();
  }
  static void (*action())(int) {
    struct sigaction a {};
    sigaction(SIGRTMIN + kSlot, nullptr, &a);
    return a.sa_handler;
  }
  struct sigaction saved_ {};
};

TEST_F(Fifo5085Signals, ScanByInterruptMatchesTheWaveform) {
  for (float rate : kRates) {
    SCOPED_TRACE(rate);
    // clear() keeps the capacity reserved in SetUp, so the handler still appends without
    // allocating.
    g_served.bytes.clear();
    g_served.results.clear();
    configure(kScan, rate);
    ASSERT_EQ(q5085W_InstallZelvoISR(kSlot, fifo_handler, g_served.level), 0);
    EXPECT_EQ(isr5085, &fifo_handler);
    EXPECT_EQ(world().slot(kSlot).latch(9), 1) << "module interrupt on";
    EXPECT_EQ(ctlio::sim::system_space().reg(34) & (1 << kSlot), 1 << kSlot);
    ASSERT_EQ(q5085W_StartZelvo(kSlot), 0);
    // 40 limits of 64 samples and 5 periods more. The remainder is far short of another 64, so the
    // handler must run exactly 40 times, with no call lost or added.
    model->run_for(model->period() * 64 * 40 + model->period() * 5);
    ASSERT_EQ(q5085W_StopZelvo(kSlot), 0);
    EXPECT_EQ(g_served.results, std::vector<int>(40, 0));
    EXPECT_EQ(g_served.bytes.size(), 2u * 64 * 40);
    expect_scan(kScan, g_served.bytes);
    EXPECT_EQ(q5085W_UnInstallZelvoISR(kSlot), 0);
    EXPECT_EQ(action(), SIG_IGN);
  }
}

TEST_F(Fifo5085Signals, InstallFailuresLeaveTheProcessAsItWas) {
  struct Row {
    const char* what;
    int slot;
    ctlio_slot_isr handler;
    int level;
    void (*arrange)();
    int result;
  };
  // The first three rows let the arguments pass and fail a system or device request; the others
  // are refused for their arguments or for the slot. The lambdas capture nothing and so convert to
  // plain function pointers.
  const Row rows[] = {
      {"sigaction refused", kSlot, fifo_handler, 3,
       [] { ctlio::sim::world().board().refused_signal_actions.insert(SIGRTMIN + kSlot); }, -1},
      {"setSignal refused", kSlot, fifo_handler, 3,
       [] { ctlio::sim::world().slot(kSlot).fail_requests(SLOT_IOC_SET_SIGNAL); }, -1},
      {"master mask unwritable", kSlot, fifo_handler, 3,
       [] { ctlio::sim::world().slot(9).fail_requests(SLOT_IOC_WRITE_BYTE, -1, 34); }, -1},
      {"no handler", kSlot, nullptr, 3, [] {}, -7},
      {"level 8", kSlot, fifo_handler, 8, [] {}, -7},
      {"slot 8 has no mask bit", 8, fifo_handler, 3, [] {}, -1},
      {"no module", 5, fifo_handler, 3, [] { ASSERT_EQ(Open_Slot(5), 0); }, -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    r.arrange();
    const uint8_t mask = ctlio::sim::system_space().reg(34);
    testing::internal::CaptureStdout();
    EXPECT_EQ(q5085W_InstallZelvoISR(r.slot, r.handler, r.level), r.result);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(action(), SIG_IGN);
    EXPECT_EQ(isr5085, nullptr);
    EXPECT_FALSE(model->interrupt_enabled());
    EXPECT_EQ(ctlio::sim::system_space().reg(34), mask);
    // The level wanted by the installation, 3 in the rows that get that far, must be undone: 7 is
    // what the initialization set.
    EXPECT_EQ(model->limit_level(), 7) << "the limit level is put back";
    // If the installation changed the scheduling policy before it failed, its last call must have
    // gone back to SCHED_OTHER.
    const auto& calls = world().board().scheduler_calls;
    EXPECT_TRUE(calls.empty() || calls.back().first == SCHED_OTHER);
    world().board().refused_signal_actions.clear();
    world().slot(kSlot).clear_faults();
    world().slot(9).clear_faults();
  }
}

// An action that cannot be given back is a failure: the handler stays
// registered, and a later uninstall finishes the job.
TEST_F(Fifo5085Signals, UninstallReportsAnActionNotGivenBack) {
  ASSERT_EQ(q5085W_InstallZelvoISR(kSlot, fifo_handler, 3), 0);
  // From here on the library cannot restore the old action, though the installation has succeeded.
  world().board().refused_signal_actions.insert(SIGRTMIN + kSlot);
  EXPECT_EQ(q5085W_UnInstallZelvoISR(kSlot), -1);
  EXPECT_FALSE(model->interrupt_enabled()) << "the source goes off all the same";
  EXPECT_NE(action(), SIG_IGN);
  world().board().refused_signal_actions.clear();
  EXPECT_EQ(q5085W_UnInstallZelvoISR(kSlot), 0);
  EXPECT_EQ(action(), SIG_IGN);
  EXPECT_EQ(isr5085, nullptr);
}

// Shows a FIFO overflow to the handler and raises the slot signal in the
// middle of the application's next scan-entry command.
class OverflowMidCommand : public ctlio::sim::Device {
 public:
  explicit OverflowMidCommand(std::shared_ptr<FifoAi5085> m) : m_(std::move(m)) {}
  // Register 3 is the status. Bit 3 is forced on while overflow is set, so the library sees an
  // overflow that the model does not have.
  uint8_t read(uint32_t offset) override {
    const uint8_t v = m_->read(offset);
    return offset == 3 && overflow ? static_cast<uint8_t>(v | 0x08) : v;
  }
  void write(uint32_t offset, uint8_t value) override {
    m_->write(offset, value);
    // Reacts once to the value 16 in register 2, after the model has received it. raised is set
    // before the signal goes out, so writes made by the handler cannot raise it again. If the
    // library holds the signal, it stays pending until the hold ends; if not, the handler runs
    // before raise() returns.
    if (offset == 2 && value == 16 && !raised) {
      raised = overflow = true;
      raise(SIGRTMIN + kSlot);
    }
  }
  // Static because the handler has to clear it without an object, and volatile because the change
  // happens inside a signal handler.
  static inline volatile bool overflow = false;
  bool raised = false;

 private:
  std::shared_ptr<FifoAi5085> m_;
};

// Level 0 is 8 samples, which fill the 16 bytes exactly. The false overflow is switched off at the
// end, so the interrupted application call no longer sees it.
void overflow_handler(int slot) {
  uint8_t buf[16];
  int n = 0;
  g_served.results.push_back(q5085W_ReadFIFO_InISR(slot, buf, 0, &n));
  OverflowMidCommand::overflow = false;
}

// The handler stops an overflowed scan with a command of its own; it must
// wait until the application's command is complete, or the two mix.
TEST_F(Fifo5085Signals, HandlerCommandDoesNotTearAnApplicationCommand) {
  ASSERT_EQ(q5085W_InstallZelvoISR(kSlot, overflow_handler, 0), 0);
  auto dev = std::make_shared<OverflowMidCommand>(model);
  // Inserted after the installation, so the set-up commands of the install cannot set off the
  // signal.
  world().slot(kSlot).insert(dev);
  configure(kScan, 1000.0f);
  // Without the signal the checks below would pass and prove nothing.
  ASSERT_TRUE(dev->raised);
  EXPECT_EQ(g_served.results, std::vector<int>{-6});
  // Channel 0 in range 0 gives 8, and the next entry, channel 3 in range 1, gives 75. A stop
  // command mixed into the sequence would spoil one of them or the count.
  EXPECT_EQ(model->entry(0), 0 * 64 + 1 * 8 + 0) << "entry 0 as the application sent it";
  EXPECT_EQ(model->entry(1), 1 * 64 + 1 * 8 + 3);
  EXPECT_EQ(model->scan_count(), 4);
}

// ---------------------------------------------------------------- FIFO faults
TEST_F(Fifo5085, OverflowIsReportedAndStopsTheScan) {
  configure(kScan, 250000.0f);
  ASSERT_EQ(q5085W_StartZelvo(kSlot), 0);
  // Ten periods more than the FIFO has room for, with no read in between.
  world().clock().advance(model->period() * (FifoAi5085::kCapacity + 10));
  int n = -1;
  EXPECT_EQ(q5085W_IsFIFO(kSlot, &n), -6);
  EXPECT_EQ(n, static_cast<int>(FifoAi5085::kCapacity));
  EXPECT_FALSE(model->running());
  uint8_t status[5];
  ASSERT_EQ(getFIFOStatus(kSlot, status), 0);
  EXPECT_EQ(status[4], 1) << "overflow bit";
  std::vector<uint8_t> buf(2 * FifoAi5085::kCapacity);
  // Unlike an empty FIFO, an overflowed one still hands out its samples along with the error. They
  // match the scan from sample 0, so the overflow cost the newest samples and not the oldest.
  EXPECT_EQ(q5085W_ReadFIFO(kSlot, buf.data(), 100, &n), -6);
  EXPECT_EQ(n, 100);
  expect_scan(kScan, {buf.begin(), buf.begin() + 200});
}

TEST_F(Fifo5085, BlockingReadDrainsAfterAnOverflow) {
  configure(kScan, 250000.0f);
  ASSERT_EQ(q5085W_StartZelvo(kSlot), 0);
  world().clock().advance(model->period() * (FifoAi5085::kCapacity + 10));
  std::vector<uint8_t> buf(2 * 5000);
  int n = -1;
  // Asks for more than the FIFO can hold. With the scan stopped by the overflow the rest can never
  // come, so the call must return what is there and not wait for 5000.
  EXPECT_EQ(q5085W_ReadFIFO_BlockMode(kSlot, buf.data(), 5000, &n), -6);
  EXPECT_EQ(n, static_cast<int>(FifoAi5085::kCapacity)) << "the data left is drained";
  expect_scan(kScan, {buf.begin(), buf.begin() + 2 * n});
}

TEST_F(Fifo5085, BlockingReadGivesUpWhenNothingComes) {
  // Configured but not started, so nothing can arrive.
  configure(kScan, 1000.0f);
  uint8_t buf[64];
  int n = -1;
  EXPECT_EQ(q5085W_ReadFIFO_BlockMode(kSlot, buf, 32, &n), -5) << "no scan running";
  EXPECT_EQ(n, 0);
}

// The module's limit level may differ from this process's (set by an
// earlier run): the limit bit alone does not make a batch.
TEST_F(Fifo5085, BlockingReadCountsTheSamplesWhateverTheModulesLevel) {
  configure(kScan, 12500.0f);
  // Written to the model behind the library's back: the library still assumes level 7, or 2048
  // samples, while the module sets its limit bit at 8. A reader trusting the bit would take 2048
  // samples out of a FIFO holding only a few.
  model->write(8, 0);  // the module raises its limit bit at 8 samples
  ASSERT_EQ(q5085W_StartZelvo(kSlot), 0);
  std::vector<uint8_t> got(2 * 2048);
  int n = -1;
  ASSERT_EQ(q5085W_ReadFIFO_BlockMode(kSlot, got.data(), 2048, &n), 0);
  EXPECT_EQ(n, 2048);
  expect_scan(kScan, got);
}

TEST_F(Fifo5085, ReadAtTheLimitReportsItsCount) {
  configure(kScan, 1000.0f);
  ASSERT_EQ(Set_FIFO_Limit(kSlot, 0), 0);
  ASSERT_EQ(Get_FIFO_Limit(kSlot), 0);
  ASSERT_EQ(q5085W_StartZelvo(kSlot), 0);
  world().clock().advance(model->period() * 20);
  uint8_t buf[200];
  int n = -123;
  // Once the limit is reached a read returns that level's amount and no more: 8 of the 20 samples,
  // although 100 were allowed. Below the limit it returns what is there, as the polling test
  // shows.
  EXPECT_EQ(q5085W_ReadFIFO(kSlot, buf, 100, &n), 0);
  EXPECT_EQ(n, 8) << "the limit level's samples";
  // The count is in bytes: 20 - 8 = 12 samples are 24 bytes.
  EXPECT_EQ(Get_FIFO_Count(kSlot), 2 * 12);
  n = -123;
  EXPECT_EQ(q5085W_ReadFIFO(kSlot, buf, 100, &n), 0);
  EXPECT_EQ(n, 8);
  q5085W_StopZelvo(kSlot);
  ASSERT_EQ(q5085W_UnLockFIFO(kSlot), 0);
  ASSERT_EQ(q5085W_ClearFIFO(kSlot), 0);
  // The count is set to a value no read returns, so the 0 below must have been written by the
  // call.
  n = -123;
  EXPECT_EQ(q5085W_ReadFIFO(kSlot, buf, 100, &n), -5);
  EXPECT_EQ(n, 0);
}

TEST_F(Fifo5085, HandlerReadRefusesLevelsBeyondTheTable) {
  configure(kScan, 250000.0f);
  ASSERT_EQ(q5085W_StartZelvo(kSlot), 0);
  world().clock().advance(model->period() * 3000);
  std::vector<uint8_t> buf(8192, 0xA5);
  int n = -1;
  // Levels run from 0 to 7. Others are refused before the FIFO is touched, and neither the buffer
  // nor the count changes.
  for (int level : {8, -1, 1000}) {
    EXPECT_EQ(q5085W_ReadFIFO_InISR(kSlot, buf.data(), level, &n), -7);
    EXPECT_EQ(n, -1);
  }
  EXPECT_EQ(buf[0], 0xA5);
  EXPECT_EQ(q5085W_ReadFIFO_InISR(kSlot, buf.data(), 7, &n), 0);
  EXPECT_EQ(n, 2048);
  // 3000 - 2048 leaves 952 samples, less than level 7 asks for, so the read gives -9.
  EXPECT_EQ(q5085W_ReadFIFO_InISR(kSlot, buf.data(), 7, &n), -9) << "fewer than 2048 left";
}

// A device that makes the read after the low byte of sample `at` fail, as
// a bus fault between the two halves of a sample would.
class HighByteFault : public ctlio::sim::Device {
 public:
  HighByteFault(std::shared_ptr<FifoAi5085> m, int at) : m_(std::move(m)), at_(at) {}
  uint8_t read(uint32_t offset) override {
    const uint8_t v = m_->read(offset);
    // Register 6 delivers the FIFO one byte at a time, low byte first. Sample 3 has its low byte
    // at read number 6, counted from 0; after it a single failure is armed for the next read.
    // reads_ goes on counting, so the fault happens once only.
    if (offset == 6 && reads_++ == 2 * at_) ctlio::sim::world().slot(kSlot).fail_requests(SLOT_IOC_READ_BYTE, 1, 6);
    return v;
  }
  void write(uint32_t offset, uint8_t value) override { m_->write(offset, value); }

 private:
  std::shared_ptr<FifoAi5085> m_;
  int at_, reads_ = 0;
};

TEST_F(Fifo5085, HalfReadSampleEmptiesTheFifo) {
  configure(kScan, 1000.0f);
  world().slot(kSlot).insert(std::make_shared<HighByteFault>(model, 3));
  ASSERT_EQ(q5085W_StartZelvo(kSlot), 0);
  world().clock().advance(model->period() * 10);
  uint8_t buf[200];
  int n = -1;
  EXPECT_EQ(q5085W_ReadFIFO(kSlot, buf, 100, &n), -1);
  EXPECT_EQ(n, 3) << "the whole samples before the fault";
  // The high byte of sample 3 was left in the FIFO. Had it stayed, it would have been taken for
  // the next low byte and each later sample put together from two different ones.
  EXPECT_EQ(model->level(), 0u) << "emptied, which stops the scan";
  EXPECT_FALSE(model->running());
  // Restarted, the samples are whole again and match the scan.
  ASSERT_EQ(q5085W_StartZelvo(kSlot), 0);
  world().clock().advance(model->period() * 10);
  ASSERT_EQ(q5085W_ReadFIFO(kSlot, buf, 100, &n), 0);
  ASSERT_EQ(n, 10);
  expect_scan(kScan, {buf, buf + 20});
}

// ---------------------------------------------------------------- single readings
// A wait that ends without its condition is an error, never stale data.
TEST_F(Fifo5085, WaitsThatTimeOutAreErrors) {
  model->set_value(1, 1.0);
  // Holds status bit 4 at 0, so the library never sees a finished reading.
  world().slot(kSlot).stick_bit(3, 4, false);  // data never shows
  uint16_t raw = 99;
  EXPECT_EQ(q5085W_ReadADRaw(kSlot, 1, 0, &raw), -5);
  // The old 99 must be gone: after an error the output is 0, not a value that might pass for a
  // reading.
  EXPECT_EQ(raw, 0);
  float v = 5;
  EXPECT_EQ(q5085W_ReadAI(kSlot, 1, 0, &v), -5);
  EXPECT_EQ(v, 0.0f);
  world().slot(kSlot).clear_faults();
  // Status bit 0 held at 1 reads as a controller that is still busy, so commands cannot be sent
  // and fail with -1.
  world().slot(kSlot).stick_bit(3, 0, true);  // the controller stays busy
  EXPECT_EQ(Start_Iso_Scan(kSlot), -1);
  float actual = -1;
  EXPECT_EQ(q5085W_ConfigZelvo(kSlot, kScan.channels.data(), kScan.ranges.data(), 4, 100.0f, 0, 0, 0, &actual), -1);
  EXPECT_EQ(actual, -1.0f) << "no rate reported for a scan not programmed";
  EXPECT_EQ(q5085W_GetSingleEndJumper(kSlot), -1);
}

TEST_F(Fifo5085, LateHighByteDoesNotShiftLaterReadings) {
  model->set_value(2, 1.0);
  uint16_t raw = 0;
  ASSERT_EQ(q5085W_ReadADRaw(kSlot, 2, 0, &raw), 0);
  // Range 0 spans 10 V, so 1 V is 3276.8, rounded to 3277.
  EXPECT_EQ(raw, 3277);
  // The low byte comes in time and the high byte a second late, beyond the library's wait. Once it
  // arrives it lies in the FIFO as a lone byte, and the next reading must not begin with it.
  model->delay_next_high_byte(1s);
  EXPECT_EQ(q5085W_ReadADRaw(kSlot, 2, 0, &raw), -5);
  EXPECT_EQ(raw, 0);
  world().clock().advance(2s);  // the late byte is in the FIFO now
  ASSERT_EQ(q5085W_ReadADRaw(kSlot, 2, 0, &raw), 0);
  EXPECT_EQ(raw, 3277);
  uint16_t w = 0;
  EXPECT_EQ(read_FIFO(kSlot, &w), -5) << "nothing left behind";
  EXPECT_EQ(w, 17);
}

// Each of Config, Start and Stop on its own forgets the single-read
// selection; the scan around it uses the bare commands.
TEST_F(Fifo5085, EachScanStepForgetsTheSingleReadSelection) {
  struct Row {
    const char* what;
    void (*config)();
    int (*start)(int);
    int (*stop)(int);
  };
  // Each row uses the library's full call for one step and the bare command, or nothing, for the
  // others. If that one step failed to drop the selection, no other step would hide it.
  const Row rows[] = {
      {"config", [] { configure_scan(); }, Start_Iso_Scan, Stop_Iso_Scan},
      {"start", [] {}, q5085W_StartZelvo, Stop_Iso_Scan},
      {"stop", [] {}, Start_Iso_Scan, q5085W_StopZelvo},
  };
  model->set_value(1, 2.0);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Configured before the single reading, because a later configuration would itself drop the
    // selection and spoil the start and stop rows.
    configure(kScan, 1000.0f);
    uint16_t raw = 0;
    ASSERT_EQ(q5085W_ReadADRaw(kSlot, 1, 0, &raw), 0);
    ASSERT_EQ(raw, 6554);
    r.config();
    ASSERT_EQ(r.start(kSlot), 0);
    // 20 ms at 1000 Hz leave about 20 scan samples in the FIFO.
    world().clock().advance(20ms);
    ASSERT_EQ(r.stop(kSlot), 0);
    ASSERT_GT(model->level(), 0u);
    // Same channel and range as before the scan. If the library still believed them selected, it
    // could skip the selection and return a leftover scan sample in place of 6554, which is 2 V in
    // range 0.
    ASSERT_EQ(q5085W_ReadADRaw(kSlot, 1, 0, &raw), 0);
    EXPECT_EQ(raw, 6554) << "a scan sample was taken for the reading";
  }
}

TEST_F(Fifo5085, InformationQueryKeepsTheScanCount) {
  configure(kScan, 1000.0f);
  // The query uses the same command channel as the scan set-up, so it could upset the programmed
  // count; the 40 samples read below, ten passes over four entries, show that the list still
  // works.
  EXPECT_EQ(q5085W_GetSingleEndJumper(kSlot), 1);
  EXPECT_EQ(model->scan_count(), 4);
  ASSERT_EQ(q5085W_StartZelvo(kSlot), 0);
  world().clock().advance(model->period() * 40);
  uint8_t buf[80];
  int n = 0;
  ASSERT_EQ(q5085W_ReadFIFO(kSlot, buf, 40, &n), 0);
  ASSERT_EQ(n, 40);
  expect_scan(kScan, {buf, buf + 80});
}

// Calibration words: range r at bytes 4r, 4r + 2.
void put_word(FifoAi5085& m, int address, uint16_t v) {
  m.chip().memory()[address] = static_cast<uint8_t>(v);
  m.chip().memory()[address + 1] = static_cast<uint8_t>(v >> 8);
}
// Looks at the stored bytes directly, so the addresses expected in the tests are checked apart
// from the library's own reads.
uint16_t word_at(FifoAi5085& m, int address) {
  return static_cast<uint16_t>(m.chip().memory()[address] | m.chip().memory()[address + 1] << 8);
}

TEST_F(Fifo5085, CurrentRangeRunsOnRangeTwo) {
  auto m = std::make_shared<FifoAi5085>();
  // The pair of range 4 lies at 4 * 4 = 16. Unity gain and zero offset go in before plug(), so the
  // reading is not altered by a nominal gain.
  put_word(*m, 16, 32768);
  put_word(*m, 18, 0);
  plug(m);
  model->set_value(4, 1.25);
  float ma = 0;
  ASSERT_EQ(q5085W_ReadAI(kSlot, 4, 4, &ma), 0);
  EXPECT_EQ(model->single_selection() >> 6, 2);
  // Range 2 spans 2.5 V, so 1.25 V reads 16384, and the current range counts 1638.4 per mA: 10 mA.
  EXPECT_FLOAT_EQ(ma, 10.0f);
  int16_t hex = 0;
  ASSERT_EQ(q5085W_ReadAIHex(kSlot, 4, 4, &hex), 0);
  EXPECT_EQ(hex, 16384);
}

TEST_F(Fifo5085, CurrentBoardUsesChannelCalibration) {
  FifoAi5085::Options o;
  o.current_board = true;
  o.single_ended = false;
  auto m = std::make_shared<FifoAi5085>(o);
  // Channels 1 to 7 have pairs of their own from byte 120, four bytes apart, so channel 3 is at
  // 128. Channel 0 uses the pair of range 4 instead.
  put_word(*m, 120 + 4 * 2, 30000);  // channel 3
  put_word(*m, 122 + 4 * 2, static_cast<uint16_t>(-20));
  plug(m);
  EXPECT_EQ(BasicErrorCheck(kSlot, 8, 0), -3);
  int16_t v = 0;
  ASSERT_EQ(q5085W_Calibrate_CH_mA_Hex(kSlot, 3, 16384, &v), 0);
  EXPECT_EQ(v, 15000 - 20);
  ASSERT_EQ(q5085W_Calibrate_CH_mA_Hex(kSlot, 0, 16384, &v), 0);
  // An erased gain reads 65535 and is out of bounds, so 32880 takes its place, giving 16440. The
  // erased offset 0xFFFF is accepted as -1, which makes 16439.
  EXPECT_EQ(v, (16384 * 32880 >> 15) - 1) << "erased words: nominal gain, offset as stored";
  model->set_value(3, 10.0);  // mA
  float ma = 0;
  uint16_t raw = 0;
  ASSERT_EQ(q5085W_ReadADRaw(kSlot, 3, 4, &raw), 0);
  ASSERT_EQ(q5085W_Calibrate_CH_mA(kSlot, 3, static_cast<int16_t>(raw), &ma), 0);
  // The raw value of 10 mA is 16384; the channel's own pair turns it into 14980, or about 9.143
  // mA.
  EXPECT_NEAR(ma, (16384 * 30000 / 32768 - 20) / 1638.4, 1e-4);
  EXPECT_EQ(q5085W_Calibrate_CH_mA_Hex(kSlot, 8, 0, &v), -3);
}

TEST_F(Fifo5085, CalibrationArithmetic) {
  struct Row {
    int range;
    uint16_t gain;
    int16_t offset;
    int16_t raw, result;
  };
  // The product is rounded down, not towards zero: -3 * 30000 / 32768 is -2.75, which C++ division
  // cuts to -2, hence the extra -1 before the offset of 10, giving 7. The rows with gain 39999 and
  // with offset 32767 pass the 16-bit limits and are held there. The range 4 row has to stay last,
  // since storing range 2 also overwrites range 4's pair.
  const Row rows[] = {{0, 32768, 0, 1234, 1234},        {1, 39999, 0, 32767, 32767},
                      {2, 39999, -100, -32768, -32768}, {3, 32768, 0, -1, -1},
                      {0, 30000, 10, -3, -3 * 30000 / 32768 - 1 + 10}, {4, 32768, 32767, 100, 32767}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.raw);
    ASSERT_EQ(q5085W_SetGainOffset_Info(kSlot, r.range, r.gain, r.offset), 0);
    uint16_t g = 0;
    int16_t o = 0;
    ASSERT_EQ(q5085W_ReadGainOffset(kSlot, r.range, &g, &o), 0);
    int16_t v = 0;
    ASSERT_EQ(q5085W_CalibrateDataHex(kSlot, r.range, r.raw, &v), 0);
    EXPECT_EQ(v, r.result);
  }
  float f = 0;
  ASSERT_EQ(q5085W_CalibrateData(kSlot, 4, 16384, &f), 0);
  // Uses the pair left by the last row: 16384 + 32767 is held at 32767, just under 20 mA.
  EXPECT_FLOAT_EQ(f, 32767 / 1638.4f);
  // A null output is harmless here because the range is refused before a result is stored.
  EXPECT_EQ(q5085W_CalibrateDataHex(kSlot, 5, 0, nullptr), -4);
}

TEST_F(Fifo5085, EepromWordsAndNominalGains) {
  put_word(*model, 4, 20000);  // range 1: out of 25001..39999
  // Above the upper bound of 39999. The replacement depends on the range: 32900 for range 1 and
  // 32880 for range 2.
  put_word(*model, 8, 41000);
  uint16_t g = 0;
  int16_t o = 0;
  ASSERT_EQ(q5085W_ReadGainOffset(kSlot, 1, &g, &o), 0);
  EXPECT_EQ(g, 32900);
  ASSERT_EQ(q5085W_ReadGainOffset(kSlot, 2, &g, &o), 0);
  EXPECT_EQ(g, 32880);
  // Range 2 also writes the current range's pair.
  ASSERT_EQ(q5085W_SetGainOffset_Info(kSlot, 2, 31000, -5), 0);
  EXPECT_EQ(word_at(*model, 16), 31000);
  EXPECT_EQ(word_at(*model, 18), static_cast<uint16_t>(-5));
  ASSERT_EQ(q5085W_SaveDefaultSetting(kSlot, 2, 30500, 7, 1), 0);
  // Default sets start at byte 32 and take 20 bytes each, five pairs of four. Set 1 starts at 52,
  // so range 2 is at 60 and range 4, written along with it, at 68.
  EXPECT_EQ(word_at(*model, 32 + 20 + 8), 30500);
  EXPECT_EQ(word_at(*model, 32 + 20 + 16), 30500);
  ASSERT_EQ(q5085W_LoadDefaultSetting(kSlot, 2, &g, &o, 1), 0);
  EXPECT_EQ(g, 30500);
  EXPECT_EQ(o, 7);
  put_word(*model, 252, 0x1234);
  put_word(*model, 254, 0x5678);
  EXPECT_EQ(q5085W_EEP_ReadWord(kSlot, 0, 252), 0x1234);
  // The word at 255 straddles the end of the block: its low byte is the last stored byte, 0x56,
  // and its high byte is the filler 0xF7. At 256 both bytes are filler.
  EXPECT_EQ(q5085W_EEP_ReadWord(kSlot, 0, 255) >> 8, 0xF7);
  EXPECT_EQ(q5085W_EEP_ReadWord(kSlot, 0, 255) & 0xFF, 0x56);
  EXPECT_EQ(q5085W_EEP_ReadWord(kSlot, 0, 256), 0xF7F7);
  // Block 8 is refused with a different pattern, 0xF6F6, which is -2314 as a signed word. The
  // return value carries errors and data alike, so a caller cannot tell this from a stored 0xF6F6.
  EXPECT_EQ(static_cast<int16_t>(q5085W_EEP_ReadWord(kSlot, 8, 0)), -2314);
  ASSERT_EQ(q5085W_SaveUserDate(kSlot, 2026, 12, 31), 0);
  uint16_t y = 0, mo = 0, d = 0;
  ASSERT_EQ(q5085W_LoadUserDate(kSlot, &y, &mo, &d), 0);
  EXPECT_EQ(y * 10000 + mo * 100 + d, 20261231);
  EXPECT_EQ(word_at(*model, 100), 2026);
  EXPECT_EQ(q5085W_HasSaveMark(kSlot), 0);
  ASSERT_EQ(q5085W_SaveMark(kSlot), 0);
  EXPECT_EQ(q5085W_HasSaveMark(kSlot), 1);
  EXPECT_EQ(word_at(*model, 114), 0x5085);
  ASSERT_EQ(q5085W_SelectedImpedency(kSlot, 3), 0);
  EXPECT_EQ(q5085W_GetSelectedImpedency(kSlot), 3);
}

TEST_F(Fifo5085, DefaultSetsRecoverTheUserCalibration) {
  // The ranges go in ascending order because saving range 2 also writes range 4; range 4 comes
  // later and gets its own value back.
  for (int r = 0; r < 5; ++r) ASSERT_EQ(q5085W_SaveDefaultSetting(kSlot, r, 30000 + r, static_cast<int16_t>(-r), 1), 0);
  ASSERT_EQ(q5085W_SaveDefault_mA_Setting(kSlot, 5, 31005, 5, 0), 0);
  // Channel defaults of set 0 start at 152 with channel 1, four bytes apart, so channel 5 is at
  // 168.
  EXPECT_EQ(word_at(*model, 152 + 4 * 4), 31005);
  uint16_t g = 0;
  int16_t o = 0;
  ASSERT_EQ(q5085W_LoadDefault_mA_Setting(kSlot, 5, &g, &o, 0), 0);
  EXPECT_EQ(g, 31005);
  ASSERT_EQ(q5085W_LoadDefault_mA_Setting(kSlot, 0, &g, &o, 1), 0);
  EXPECT_EQ(g, 30004) << "channel 0 loads the current range's pair";
  ASSERT_EQ(q5085W_RecoverDefaultSetting(kSlot, 1), 0);
  for (int r = 0; r < 5; ++r) {
    SCOPED_TRACE(r);
    // Range 4 must come out as 30004 and not 30002, so the recovery may not let range 2's copy
    // have the last word.
    ASSERT_EQ(q5085W_ReadGainOffset(kSlot, r, &g, &o), 0);
    EXPECT_EQ(g, 30000 + r);
  }
  ASSERT_EQ(q5085W_Set_mA_GainOffset_Info(kSlot, 0, 32000, 3), 0);
  for (int r = 0; r < 5; ++r) EXPECT_EQ(word_at(*model, 4 * r), 32000) << "channel 0 writes every range pair";
  ASSERT_EQ(q5085W_SaveDefaultDate(kSlot, 2019, 2, 3), 0);
  uint16_t y = 0, m = 0, d = 0;
  ASSERT_EQ(q5085W_LoadDefaultDate(kSlot, &y, &m, &d), 0);
  EXPECT_EQ(y * 10000 + m * 100 + d, 20190203);
  EXPECT_EQ(word_at(*model, 106), 2019);
}

TEST_F(Fifo5085, TriggeredStarts) {
  struct Row {
    int trigger_mode, scan_mode, source;
    uint8_t config;
  };
  // Scan mode 1 uses the low three bits and scan mode 2 the next three. Source 1 with trigger mode
  // 1 gives 1 * 4 + 2 = 6; in scan mode 2 the value 5 is shifted up to 40. Source 3 gives 13, of
  // which the mask keeps 5.
  for (const Row& r : {Row{1, 1, 1, (1 * 4 + 2) & 7}, Row{2, 2, 1, ((1 + 1 * 4) * 8) & 0x38}, Row{0, 1, 3, (3 * 4 + 1) & 7}}) {
    SCOPED_TRACE(r.scan_mode);
    ASSERT_EQ(q5085W_ConfigZelvo(kSlot, kScan.channels.data(), kScan.ranges.data(), 4, 1000.0f, r.trigger_mode,
                                 static_cast<uint8_t>(r.scan_mode), r.source, nullptr),
              0);
    ASSERT_EQ(q5085W_StartZelvo(kSlot), 0);
    EXPECT_EQ(model->trigger_config(), r.config);
  }
  EXPECT_EQ(ctlio::sim::system_space().reg(16), 32);
  EXPECT_EQ(ctlio::sim::system_space().reg(18), 32);
  // Trigger mode 1 starts through the external start register.
  ASSERT_EQ(q5085W_ConfigZelvo(kSlot, kScan.channels.data(), kScan.ranges.data(), 4, 1000.0f, 1, 0, 0, nullptr), 0);
  ASSERT_EQ(q5085W_StartZelvo(kSlot), 0);
  // With trigger mode 1 the start only arms the module; sampling begins when the trigger arrives.
  EXPECT_FALSE(model->running());
  model->trigger();
  EXPECT_TRUE(model->running());
  ASSERT_EQ(q5085W_StopZelvo(kSlot), 0);
  EXPECT_FALSE(model->running());
}

void no_timeout() {}

TEST_F(Fifo5085, TimeOutHandlerCountsAndUninstalls) {
  ASSERT_EQ(InstallTimerOutIsr(no_timeout, 5, 6), 0);
  EXPECT_EQ(GetTimerOut(), 0u);
  // Calls the handler directly and does not wait for a timer. One call raises the count and sets
  // the callback pointer TimerOutIsr, a name differing from the function only in case, back to
  // NullSecondIsr.
  TimerOutISR();
  EXPECT_EQ(GetTimerOut(), 1u);
  EXPECT_EQ(TimerOutIsr, &NullSecondIsr);
}

TEST_F(Fifo5085, DefaultSetsAreChecked) {
  const auto before = model->chip().memory();
  uint16_t g = 0;
  int16_t o = 0;
  // Only sets 0 and 1 exist. Another number would lead to an address outside the two sets, so both
  // saving and loading must refuse it.
  for (int set : {-1, 2, 100}) {
    SCOPED_TRACE(set);
    EXPECT_EQ(q5085W_SaveDefaultSetting(kSlot, 0, 1, 1, set), -7);
    EXPECT_EQ(q5085W_SaveDefault_mA_Setting(kSlot, 1, 1, 1, set), -7);
    EXPECT_EQ(q5085W_LoadDefaultSetting(kSlot, 0, &g, &o, set), -7);
    EXPECT_EQ(q5085W_RecoverDefaultSetting(kSlot, set), -7);
  }
  EXPECT_EQ(q5085W_Set_mA_GainOffset_Info(kSlot, 8, 1, 1), -3);
  EXPECT_EQ(q5085W_SetGainOffset_Info(kSlot, 5, 1, 1), -4);
  EXPECT_EQ(model->chip().memory(), before);
}

TEST_F(Fifo5085, StartupCorrectionOfTheEeprom) {
  auto m = std::make_shared<FifoAi5085>();
  // Bytes 62 and 70 hold the offsets of ranges 2 and 4 in default set 1 (52 + 8 + 2 and 52 + 16 +
  // 2). The initialization in plug() copies the second over the first and leaves 62 in word 254.
  put_word(*m, 62, 0);
  put_word(*m, 70, 0x0123);
  plug(m);
  EXPECT_EQ(word_at(*model, 62), 0x0123);
  EXPECT_EQ(word_at(*model, 254), 62);
}

TEST_F(Fifo5085, DumpSkipsErasedWords) {
  put_word(*model, 0, 32768);
  put_word(*model, 2, static_cast<uint16_t>(-3));
  testing::internal::CaptureStdout();
  EXPECT_EQ(q5085W_DumpEEP(kSlot), 0);
  // Gains print as unsigned words and offsets as signed ones, each behind its byte address. Words
  // still erased give no line, so two stored words make two lines.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[000][32768]\n[002][-3]\n");
}

}  // namespace
