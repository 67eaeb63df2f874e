// The q5020W FIFO analog input module against its model: scans drained by
// polling, blocking reads and the slot interrupt, word for word; overflow;
// single conversions, calibration and the EEPROM.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <vector>

#include "ctlio.h"
#include "sim/board_services.h"
#include "sim/models/fifo_ai_5020.h"
#include "sim/system_space.h"
#include "tests/sim_fixture.h"

namespace {

using namespace std::chrono_literals;
using ctlio::SLOT_IOC_READ_BYTE;
using ctlio::SLOT_IOC_SET_SIGNAL;
using ctlio::SLOT_IOC_WRITE_BYTE;
using ctlio::sim::FifoAi5020;
// Slot signals are numbered SIGRTMIN + slot, so this constant fixes the signal used below as well
// as the slot. Slot 5 is left to the tests that need a foreign module or an empty slot.
constexpr int kSlot = 4;

// A sawtooth from -8 V to just under 8 V with 1013 periods a second, neighbouring inputs 2 V
// apart. At 1000 Hz one tick moves the phase by 1.013 periods, a step of about 0.21 V, so a lost
// or repeated tick changes the expected words. Range 1 spans 10 V either way and does not clip it;
// range 0 ends at 5 V.
double ramp(unsigned input, double t) { return std::fmod(t * 1013.0 + input * 0.125, 1.0) * 16.0 - 8.0; }

// Writes into the EEPROM model's memory directly, low byte first, without the library's write
// path. The caller keeps address + 1 inside the memory.
void put_word(FifoAi5020& m, int address, uint16_t v) {
  m.chip().memory()[address] = static_cast<uint8_t>(v);
  m.chip().memory()[address + 1] = static_cast<uint8_t>(v >> 8);
}
// Reads what the library stored without using the library's own read functions, so a wrong address
// cannot cancel out between a write and a read. The high byte is promoted to int before the shift,
// so no bits are lost.
uint16_t word_at(FifoAi5020& m, int address) {
  return static_cast<uint16_t>(m.chip().memory()[address] | m.chip().memory()[address + 1] << 8);
}

// Expected words come from the same model that feeds the FIFO. The scan comparisons therefore
// prove the order, number and transfer of words, not the model's conversion formula.
class Fifo5020 : public ctlio::test::SimTest {
 protected:
  // The calibration words go in before plug() calls q5020W_Init, so they are in place whatever the
  // initialization reads.
  void SetUp() override {
    SimTest::SetUp();
    auto m = std::make_shared<FifoAi5020>();
    // Unity calibration for every channel and range.
    for (int c = 0; c < 8; ++c)
      for (int r = 0; r < 2; ++r) {
        // The pair of channel c in range r starts at 32r + 4c, with the offset two bytes after the
        // gain: channel 3 of range 1 has its gain at 44 and its offset at 46. A gain of 32768
        // leaves a raw value unchanged.
        put_word(*m, 32 * r + 4 * c, 32768);
        put_word(*m, 32 * r + 4 * c + 2, 0);
      }
    plug(m);
  }
  // The waveforms are set before the module is inserted and the library initialized. A fatal
  // assertion returns from plug() alone, but as SetUp ends with this call, gtest then skips the
  // test body.
  void plug(std::shared_ptr<FifoAi5020> m) {
    model = m;
    // The lambda copies i, because the model calls it long after the loop variable is gone.
    for (unsigned i = 0; i < 8; ++i) model->set_waveform(i, [i](double t) { return ramp(i, t); });
    world().slot(kSlot).insert(model);
    ASSERT_EQ(Open_SlotAll(), 0);
    ASSERT_EQ(q5020W_Init(kSlot), 0);
  }
  // Word i of the scan: tick i / channels, channel i % channels.
  int16_t expected(uint64_t i, int channels, int range) const {
    // One tick converts the whole channel list, so the channels of a tick share one time. With
    // three channels, word 7 belongs to tick 2 and channel 1.
    return model->sample(static_cast<unsigned>(i % channels), range, model->tick_time(i / channels));
  }
  // Stops at the first mismatch, since one lost word would make the rest differ too. An empty
  // vector passes, so callers have to establish the number of words themselves.
  void expect_scan(const std::vector<int16_t>& got, int channels, int range) {
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], expected(i, channels, range)) << "word " << i;
  }
  std::shared_ptr<FifoAi5020> model;
};

// The last rate is the pacer's ceiling: InitAndPacer shows that 300000 Hz is brought down to it.
constexpr float kRates[] = {1000.0f, 20000.0f, 200000.0f};
constexpr int kChannelsUsed = 3, kRange = 1;

TEST_F(Fifo5020, InitAndPacer) {
  EXPECT_EQ(q5020W_GetLibVersion(), 0x1100);
  EXPECT_EQ(q5020W_GetFirmwareVersion(kSlot), 2);
  EXPECT_EQ(model->channels(), 8);
  // A divisor of 50 on the 10 MHz base is 200 kHz, the fastest rate, and is what q5020W_Init
  // leaves behind.
  EXPECT_EQ(model->divisor(), 50u);
  EXPECT_EQ(model->config() & 1, 0) << "10 MHz base";
  world().slot(5).insert(ctlio::sim::module_with_id(8));
  ASSERT_EQ(Open_Slot(5), 0);
  EXPECT_EQ(q5020W_Init(5), -1);
  EXPECT_EQ(q5020W_Init(9), -1);

  struct Row {
    float rate, actual;
    uint32_t divisor;
    int slow_base;
  };
  // The actual rate is the base clock over the divisor. Above 160 Hz the base is 10 MHz, and 161
  // Hz gives 62111.8, cut to 62111. At 160 Hz and below the base is 1 MHz, so 160 Hz gives 6250
  // although 62500 on the fast base would be exact too. Requests are held between 16 Hz (1 MHz /
  // 62500) and 200 kHz (10 MHz / 50).
  const Row rows[] = {{100.0f, 100.0f, 10000, 1},   {1000.0f, 1000.0f, 10000, 0}, {300000.0f, 200000.0f, 50, 0},
                      {10.0f, 16.0f, 62500, 1},     {160.0f, 160.0f, 6250, 1},    {161.0f, 1e7f / 62111, 62111, 0},
                      {200000.0f, 200000.0f, 50, 0}, {16.0f, 16.0f, 62500, 1}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.rate);
    EXPECT_FLOAT_EQ(q5020W_Divide_CLK(kSlot, r.rate), r.actual);
    EXPECT_EQ(model->divisor(), r.divisor);
    // The registers hold the divisor less one, low byte in 2 and high byte in 3: 10000 is stored
    // as 9999, that is 0x0F and 0x27.
    EXPECT_EQ(world().slot(kSlot).latch(2) | world().slot(kSlot).latch(3) << 8, static_cast<int>(r.divisor - 1));
    EXPECT_EQ(model->config() & 1, r.slow_base);
  }
  world().clear_log();
  // NaN compares false with both limits, so clamping alone would let it through to the divisor; it
  // needs a check of its own.
  for (float bad : {0.0f, -5.0f, NAN, INFINITY}) EXPECT_EQ(q5020W_Divide_CLK(kSlot, bad), 0.0f);
  EXPECT_TRUE(log().empty()) << "a refused rate writes nothing";
}

TEST_F(Fifo5020, ConfigurationChecks) {
  float actual = 0;
  ASSERT_EQ(q5020W_ConfigZelvo(kSlot, 1, 12, 0, 500.0f, &actual), 0);
  // Register 10 takes twice the channel count: 12 is cut to 8 and stored as 16, and the count of 0
  // below is raised to 1 and stored as 2.
  EXPECT_EQ(world().slot(kSlot).latch(10), 16) << "12 channels are held to 8";
  EXPECT_FLOAT_EQ(actual, 500.0f);
  // Bit 7 of the configuration byte carries the range.
  EXPECT_EQ(model->config() >> 7, 1);
  ASSERT_EQ(q5020W_ConfigZelvo(kSlot, 0, 0, 0, 500.0f, nullptr), 0);
  EXPECT_EQ(world().slot(kSlot).latch(10), 2);
  EXPECT_EQ(q5020W_ConfigZelvo(kSlot, 2, 4, 0, 500.0f, nullptr), -4);
  EXPECT_EQ(q5020W_ConfigZelvo(kSlot, 0, 4, 0, NAN, nullptr), -7);
  EXPECT_EQ(q5020W_ConfigZelvo(kSlot, 0, 4, 0, -1.0f, nullptr), -7);
}

TEST_F(Fifo5020, ScanByPollingMatchesTheWaveform) {
  for (float rate : kRates) {
    SCOPED_TRACE(rate);
    ASSERT_EQ(q5020W_ConfigZelvo(kSlot, kRange, kChannelsUsed, 0, rate, nullptr), 0);
    ASSERT_EQ(q5020W_StartZelvo(kSlot), 0);
    std::vector<int16_t> got, buf(600);
    while (got.size() < 3000) {
      // 77 ticks pass between reads, about 231 words for three channels. That stays well below the
      // 600 words a read may return, so the FIFO cannot build up from round to round.
      world().clock().advance(std::chrono::microseconds(static_cast<int64_t>(77e6 / rate)));
      int n = -1;
      // This must be fatal: with n still -1 the insert below would get an end before its
      // beginning.
      ASSERT_EQ(q5020W_Read_FIFO_NonBlock(kSlot, buf.data(), 600, &n), 0);
      got.insert(got.end(), buf.begin(), buf.begin() + n);
    }
    ASSERT_EQ(q5020W_StopZelvo(kSlot), 0);
    EXPECT_FALSE(model->overflowed());
    expect_scan(got, kChannelsUsed, kRange);
  }
}

TEST_F(Fifo5020, ScanByBlockingReadMatchesTheWaveform) {
  for (float rate : kRates) {
    SCOPED_TRACE(rate);
    ASSERT_EQ(q5020W_ConfigZelvo(kSlot, kRange, kChannelsUsed, 0, rate, nullptr), 0);
    ASSERT_EQ(q5020W_StartZelvo(kSlot), 0);
    // The last eight words are guards that the read must leave alone. They are cut off again
    // before the comparison with the scan.
    std::vector<int16_t> got(4500 + 8, 0x5A5A);
    int n = -1;
    // The test does not advance the clock here, so the words can only arrive if simulated time
    // moves while the call waits. 4500 words is more than two half-full batches of 2048.
    ASSERT_EQ(q5020W_Read_FIFO_Block(kSlot, got.data(), 4500, &n), 0);
    EXPECT_EQ(n, 4500);
    for (size_t i = 4500; i < got.size(); ++i) ASSERT_EQ(got[i], 0x5A5A) << "written past the maximum";
    got.resize(4500);
    expect_scan(got, kChannelsUsed, kRange);
    ASSERT_EQ(q5020W_StopZelvo(kSlot), 0);
  }
}

TEST_F(Fifo5020, BlockingReadGivesUpWhenNothingComes) {
  // The scan is configured but not started, so the wait has to end by itself with -5, and the
  // count must be set to 0 instead of keeping its old value.
  ASSERT_EQ(q5020W_ConfigZelvo(kSlot, 0, 2, 0, 1000.0f, nullptr), 0);
  int16_t buf[16];
  int n = -1;
  EXPECT_EQ(q5020W_Read_FIFO_Block(kSlot, buf, 16, &n), -5);
  EXPECT_EQ(n, 0);
}

TEST_F(Fifo5020, ReadsNoWordPastTheData) {
  ASSERT_EQ(q5020W_ConfigZelvo(kSlot, kRange, kChannelsUsed, 0, 1000.0f, nullptr), 0);
  ASSERT_EQ(q5020W_StartZelvo(kSlot), 0);
  // At 1000 Hz the first tick falls at 1 ms and the second at 2 ms, so 1.5 ms lies safely between
  // them. The stale word must be neither returned nor counted.
  world().clock().advance(1500us);  // one tick: three words after the stale one
  std::vector<int16_t> buf(100, 0x5A5A);
  int n = -1;
  ASSERT_EQ(q5020W_Read_FIFO_NonBlock(kSlot, buf.data(), 100, &n), 0);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(buf[3], 0x5A5A);
  expect_scan({buf.begin(), buf.begin() + 3}, kChannelsUsed, kRange);
  ASSERT_EQ(q5020W_Read_FIFO_NonBlock(kSlot, buf.data(), 100, &n), 0);
  EXPECT_EQ(n, 0) << "empty";
}

TEST_F(Fifo5020, OverflowIsReportedAndStopsTheScan) {
  ASSERT_EQ(q5020W_ConfigZelvo(kSlot, 0, 8, 0, 200000.0f, nullptr), 0);
  ASSERT_EQ(q5020W_StartZelvo(kSlot), 0);
  // 1000 ticks of 8 channels make 8000 words, nearly four times the 2048 that count as half full.
  world().clock().advance(5ms);
  std::vector<int16_t> buf(2040);
  int n = -1;
  // An overflowed FIFO delivers no words here, only -2 and a count of 0, and the same call stops
  // the pacer.
  EXPECT_EQ(q5020W_ReadFIFO_ISR(kSlot, buf.data(), &n), -2);
  EXPECT_EQ(n, 0);
  EXPECT_FALSE(model->pacing());
  EXPECT_EQ(model->config() & 0x08, 0) << "scan bit cleared";
  // The scan must be able to start again after the stop. It is then overflowed a second time to
  // see the blocking read report the same code.
  ASSERT_EQ(q5020W_StartZelvo(kSlot), 0);
  world().clock().advance(5ms);
  EXPECT_EQ(q5020W_Read_FIFO_Block(kSlot, buf.data(), 2040, &n), -2);
}

struct Served {
  std::vector<int16_t> words;
  std::vector<int> results;
};
// Global because a slot handler receives nothing but the slot number.
Served g_served;

// Takes 2040 words per interrupt although the FIFO signals at 2048, so a few words stay behind and
// must come first in the next batch. The interrupt is acknowledged only after the read. n starts
// at 0, so a read that leaves it alone adds no words.
void fifo_handler(int slot) {
  int16_t buf[2040];
  int n = 0;
  g_served.results.push_back(q5020W_ReadFIFO_ISR(slot, buf, &n));
  g_served.words.insert(g_served.words.end(), buf, buf + n);
  q5020W_ClearINT(slot);
}

class Fifo5020Signals : public Fifo5020 {
 protected:
  // Sets the signal to SIG_IGN as a known starting point. It differs from both the default action
  // and the handler, so a test can tell whether the library put back the action it found.
  void SetUp() override {
    Fifo5020::SetUp();
    g_served = {};
    // Room for 32 batches of 2040 words, since growing a vector would call the allocator inside a
    // signal handler.
    g_served.words.reserve(1 << 16);
    g_served.results.reserve(1 << 10);
    struct sigaction a {};
    a.sa_handler = SIG_IGN;
    sigemptyset(&a.sa_mask);
    ASSERT_EQ(sigaction(SIGRTMIN + kSlot, &a, &saved_), 0);
  }
  // The uninstall has to come first: it gives back the SIG_IGN found at installation and would
  // otherwise overwrite the action restored from saved_.
  void TearDown() override {
    q5020W_UnInstallZelvoISR(kSlot);
    sigaction(SIGRTMIN + kSlot, &saved_, nullptr);
    Fifo5020::TearDown();
  }
  // Passing no new action makes sigaction a pure query, so looking at the handler does not disturb
  // it.
  static void (*action())(int) {
    struct sigaction a {};
    sigaction(SIGRTMIN + kSlot, nullptr, &a);
    return a.sa_handler;
  }
  struct sigaction saved_ {};
};

TEST_F(Fifo5020Signals, ScanByInterruptMatchesTheWaveform) {
  for (float rate : kRates) {
    SCOPED_TRACE(rate);
    g_served = {};
    g_served.words.reserve(1 << 16);
    ASSERT_EQ(q5020W_ConfigZelvo(kSlot, kRange, kChannelsUsed, 0, rate, nullptr), 0);
    ASSERT_EQ(q5020W_InstallZelvoISR(kSlot, fifo_handler, 1), 0);
    EXPECT_EQ(isr5020, &fifo_handler);
    EXPECT_EQ(model->interrupt_type(), 1);
    ASSERT_EQ(q5020W_StartZelvo(kSlot), 0);
    // Enough ticks for six half-full interrupts.
    model->run_for(std::chrono::microseconds(static_cast<int64_t>(6 * 2048 / kChannelsUsed * 1e6 / rate)));
    ASSERT_EQ(q5020W_StopZelvo(kSlot), 0);
    // The run lasts 4096 ticks, which is 12288 words or six times 2048; at least five handler
    // calls must come of it.
    EXPECT_GE(g_served.results.size(), 5u);
    for (int r : g_served.results) EXPECT_EQ(r, 0);
    EXPECT_EQ(g_served.words.size(), 2040u * g_served.results.size());
    // The batches are compared as one sequence, so a word lost or repeated between two interrupts
    // shows up as well.
    expect_scan(g_served.words, kChannelsUsed, kRange);
    EXPECT_EQ(q5020W_UnInstallZelvoISR(kSlot), 0);
    EXPECT_EQ(model->interrupt_type(), 0);
    EXPECT_EQ(action(), SIG_IGN);
  }
}

TEST_F(Fifo5020Signals, InstallFailuresLeaveTheProcessAsItWas) {
  struct Row {
    const char* what;
    int slot;
    ctlio_slot_isr handler;
    int type;
    // A plain function pointer, so the lambdas in the table cannot capture the fixture and reach
    // the simulator through ctlio::sim::world().
    void (*arrange)();
    int result;
  };
  const Row rows[] = {
      {"sigaction refused", kSlot, fifo_handler, 1,
       [] { ctlio::sim::world().board().refused_signal_actions.insert(SIGRTMIN + kSlot); }, -1},
      {"setSignal refused", kSlot, fifo_handler, 1,
       [] { ctlio::sim::world().slot(kSlot).fail_requests(SLOT_IOC_SET_SIGNAL); }, -1},
      {"master mask unwritable", kSlot, fifo_handler, 1,
       [] { ctlio::sim::world().slot(9).fail_requests(SLOT_IOC_WRITE_BYTE, -1, 34); }, -1},
      {"no handler", kSlot, nullptr, 1, [] {}, -7},
      {"type 0", kSlot, fifo_handler, 0, [] {}, -7},
      {"slot 8 has no mask bit", 8, fifo_handler, 1, [] {}, -1},
      {"no module", 5, fifo_handler, 1, [] {}, -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    r.arrange();
    // Register 34 is the master interrupt mask. It is sampled after the fault is arranged and must
    // read the same once the installation has failed.
    const uint8_t mask = ctlio::sim::system_space().reg(34);
    // Anything the failing call prints is captured and dropped, to keep it out of the test's
    // output.
    testing::internal::CaptureStdout();
    EXPECT_EQ(q5020W_InstallZelvoISR(r.slot, r.handler, r.type), r.result);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(action(), SIG_IGN);
    EXPECT_EQ(isr5020, nullptr);
    EXPECT_EQ(model->interrupt_type(), 0);
    EXPECT_EQ(ctlio::sim::system_space().reg(34), mask);
    // The faults are taken away after each row; a leftover one would make the next row fail for
    // the wrong reason.
    world().board().refused_signal_actions.clear();
    world().slot(kSlot).clear_faults();
    world().slot(9).clear_faults();
  }
}

// An action that cannot be given back is a failure: the handler stays
// registered, and a later uninstall finishes the job.
TEST_F(Fifo5020Signals, UninstallReportsAnActionNotGivenBack) {
  ASSERT_EQ(q5020W_InstallZelvoISR(kSlot, fifo_handler, 1), 0);
  // Refuses the sigaction call by which the uninstall would restore the old action, after the
  // installation itself has gone through.
  world().board().refused_signal_actions.insert(SIGRTMIN + kSlot);
  EXPECT_EQ(q5020W_UnInstallZelvoISR(kSlot), -1);
  EXPECT_EQ(model->interrupt_type(), 0) << "the source goes off all the same";
  EXPECT_NE(action(), SIG_IGN);
  world().board().refused_signal_actions.clear();
  EXPECT_EQ(q5020W_UnInstallZelvoISR(kSlot), 0);
  EXPECT_EQ(action(), SIG_IGN);
  EXPECT_EQ(isr5020, nullptr);
}

TEST_F(Fifo5020, SingleConversions) {
  model->set_value(5, 2.5);
  model->set_value(0, -1.25);
  float v = 0;
  ASSERT_EQ(q5020W_Read_AI(kSlot, 5, 0, &v), 0);
  EXPECT_FLOAT_EQ(v, 2.5f);
  int16_t hex = 0;
  ASSERT_EQ(q5020W_Read_AIHex(kSlot, 5, 1, &hex), 0);
  // Range 1 spans 10 V, so 2.5 V reads 2.5 / 10 * 32768 = 8192. In range 0, which spans 5 V, the
  // same input is half of full scale.
  EXPECT_EQ(hex, 8192);
  EXPECT_EQ(model->config() >> 7, 1) << "range 1 selected";
  int16_t raw[9];
  for (auto& r : raw) r = 0x5A5A;
  // The second argument is the number of channels to convert, starting at channel 0. Only raw[0]
  // may change: -1.25 / 5 * 32768 = -8192.
  ASSERT_EQ(q5020W_Read_ADRaw(kSlot, 1, 0, raw), 0);
  EXPECT_EQ(raw[0], -8192);
  EXPECT_EQ(raw[1], 0x5A5A);
  EXPECT_EQ(q5020W_Read_ADRaw(kSlot, 9, 0, raw), -7) << "the module has eight results";
  EXPECT_EQ(q5020W_Read_ADRaw(kSlot, 0, 0, raw), -7);
  EXPECT_EQ(q5020W_Read_AI(kSlot, 8, 0, &v), -3);
  EXPECT_EQ(q5020W_Read_AI(kSlot, 0, 2, &v), -4);
  // A single conversion stops a running scan.
  ASSERT_EQ(q5020W_ConfigZelvo(kSlot, 0, 2, 0, 1000.0f, nullptr), 0);
  ASSERT_EQ(q5020W_StartZelvo(kSlot), 0);
  ASSERT_TRUE(model->pacing());
  ASSERT_EQ(q5020W_Read_AI(kSlot, 5, 0, &v), 0);
  EXPECT_FALSE(model->pacing());
}

TEST_F(Fifo5020, ConversionThatNeverEndsIsAnError) {
  // Holds bit 0 of register 8 at 1, which the library takes for a conversion still under way, so
  // its wait must run out with -5.
  world().slot(kSlot).stick_bit(8, 0, true);
  int16_t raw[8] = {};
  EXPECT_EQ(q5020W_Read_ADRaw(kSlot, 8, 0, raw), -5);
  float v = 0;
  EXPECT_EQ(q5020W_Read_AI(kSlot, 0, 0, &v), -5);
}

TEST_F(Fifo5020, CalibrationArithmetic) {
  struct Row {
    int channel, range;
    uint16_t gain;
    int16_t offset, raw;
    int16_t hex;
    float volts;
  };
  // The result is raw * gain / 32768 rounded down, plus the offset, held to 16 bits. For raw -2
  // and gain 30000 the product is -1.83, rounded to -2, and the offset makes it -12; truncation
  // would give -11. A gain of 39000 carries 32767 past the top and -32768 past the bottom, and
  // both stay at the limit. The volts follow from the limited value.
  const Row rows[] = {{0, 0, 32768, 0, 16384, 16384, 2.5f},   {1, 1, 32768, 0, 16384, 16384, 5.0f},
                      {2, 0, 39000, 0, 32767, 32767, 32767 * 5.0f / 32768}, {3, 1, 30000, -10, -2, -2 - 10, -12 * 10.0f / 32768},
                      {4, 0, 39000, -500, -32768, -32768, -5.0f}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.channel);
    ASSERT_EQ(q5020W_SetGainOffset(kSlot, r.channel, r.range, r.gain, r.offset), 0);
    uint16_t g = 0;
    int16_t o = 0;
    ASSERT_EQ(q5020W_ReadGainOffset(kSlot, r.channel, r.range, &g, &o), 0);
    EXPECT_EQ(g, r.gain);
    EXPECT_EQ(o, r.offset);
    EXPECT_EQ(word_at(*model, 32 * r.range + 4 * r.channel), r.gain);
    int16_t hex = 0;
    // No new q5020W_Init comes between, so a stored pair must take effect at once.
    ASSERT_EQ(q5020W_CalibrationHEX(kSlot, r.channel, r.range, r.raw, &hex), 0);
    EXPECT_EQ(hex, r.hex);
    float volts = 0;
    ASSERT_EQ(q5020W_CalibrationFloat(kSlot, r.channel, r.range, r.raw, &volts), 0);
    EXPECT_FLOAT_EQ(volts, r.volts);
  }
  EXPECT_EQ(q5020W_SetGainOffset(kSlot, 8, 0, 1, 1), -3);
  EXPECT_EQ(q5020W_SetGainOffset(kSlot, 0, 2, 1, 1), -4);
  EXPECT_EQ(q5020W_SetGainOffset(kSlot, -1, 0, 1, 1), -3);
}

TEST_F(Fifo5020, EepromDefaultsAndDates) {
  ASSERT_EQ(q5020W_SetDefaultGainOffset(kSlot, 3, 1, 31000, -7), 0);
  // The default pairs repeat the user layout 64 bytes higher: channel 3 of range 1 is at 44 in the
  // user area and at 108 here.
  EXPECT_EQ(word_at(*model, 96 + 12), 31000);
  uint16_t g = 0;
  int16_t o = 0;
  ASSERT_EQ(q5020W_ReadDefaultGainOffset(kSlot, 3, 1, &g, &o), 0);
  EXPECT_EQ(g, 31000);
  EXPECT_EQ(o, -7);
  ASSERT_EQ(q5020W_SetUserDate(kSlot, 2027, 1, 5), 0);
  // The two dates differ in each part, so a read from the wrong area cannot pass.
  ASSERT_EQ(q5020W_SetDefaultDate(kSlot, 2020, 6, 30), 0);
  uint16_t y = 0, m = 0, d = 0;
  ASSERT_EQ(q5020W_ReadUserDate(kSlot, &y, &m, &d), 0);
  EXPECT_EQ(y * 10000 + m * 100 + d, 20270105);
  ASSERT_EQ(q5020W_ReadDefaultDate(kSlot, &y, &m, &d), 0);
  EXPECT_EQ(y * 10000 + m * 100 + d, 20200630);
  EXPECT_EQ(word_at(*model, 206), 2020);
  EXPECT_NE(world().slot(kSlot).latch(15) & 0x08, 0) << "write-protected again";
}

TEST_F(Fifo5020, FailedWriteProtectsAgain) {
  // A copy of the whole memory, so that a stray write to another address is noticed too.
  const auto before = model->chip().memory();
  // The device's acknowledges cannot be read for the three polls of the
  // first byte; the write stops there.
  world().slot(kSlot).fail_requests(SLOT_IOC_READ_BYTE, 3, 15);
  EXPECT_EQ(q5020W_SetGainOffset(kSlot, 2, 0, 1234, 5), -1);
  EXPECT_NE(world().slot(kSlot).latch(15) & 0x08, 0) << "left write-enabled";
  EXPECT_EQ(model->chip().memory(), before);
}

TEST_F(Fifo5020, TriggerOutput) {
  float actual = 0;
  ASSERT_EQ(q5020W_ConfigTrigOut(kSlot, 1000.0f, &actual), 0);
  EXPECT_FLOAT_EQ(actual, 1000.0f);
  ASSERT_EQ(q5020W_Enable_TrigOut(kSlot), 0);
  EXPECT_TRUE(model->trigger_output());
  ASSERT_EQ(q5020W_Disable_TrigOut(kSlot), 0);
  EXPECT_FALSE(model->trigger_output());
  EXPECT_EQ(q5020W_ConfigTrigOut(kSlot, NAN, &actual), -7);
  // The call returns the configuration byte it has written.
  EXPECT_EQ(q5020W_Set_ADC_Config(kSlot), model->config());
}

// Stands in front of the module and notes, at every write of the
// configuration byte, whether the slot's signal was held back.
class ConfigWriteProbe : public ctlio::sim::Device {
 public:
  explicit ConfigWriteProbe(std::shared_ptr<FifoAi5020> m) : m_(std::move(m)) {}
  uint8_t read(uint32_t o) override { return m_->read(o); }
  void write(uint32_t o, uint8_t v) override {
    // Offset 1 is the configuration byte. With a null set pthread_sigmask changes nothing and only
    // reports the calling thread's mask, which is noted before the write goes on to the model.
    if (o == 1) {
      sigset_t now;
      pthread_sigmask(SIG_BLOCK, nullptr, &now);
      held.push_back(sigismember(&now, SIGRTMIN + kSlot) == 1);
    }
    m_->write(o, v);
  }
  std::vector<bool> held;

 private:
  std::shared_ptr<FifoAi5020> m_;
};

// The handler's overflow stop rewrites the configuration byte: an
// application call changing the same byte holds the slot's signal between
// its copy and the write, so neither change is lost.
TEST_F(Fifo5020, ConfigurationChangesHoldTheSlotsSignal) {
  auto probe = std::make_shared<ConfigWriteProbe>(model);
  // The probe replaces the model after the fixture's initialization, so held records only the
  // writes of the calls below.
  world().slot(kSlot).insert(probe);
  float actual = 0;
  ASSERT_EQ(q5020W_ConfigZelvo(kSlot, 1, 4, 0, 1000.0f, &actual), 0);
  ASSERT_EQ(q5020W_StartZelvo(kSlot), 0);
  ASSERT_EQ(q5020W_StopZelvo(kSlot), 0);
  EXPECT_GT(q5020W_Divide_CLK(kSlot, 5000.0f), 0.0f);
  EXPECT_GE(q5020W_Set_ADC_Config(kSlot), 0);
  // Five calls that write the byte should leave at least five records; without this check an empty
  // list would pass the loop.
  ASSERT_GE(probe->held.size(), 5u);
  for (size_t i = 0; i < probe->held.size(); ++i) EXPECT_TRUE(probe->held[i]) << "configuration write " << i;
  sigset_t now;
  pthread_sigmask(SIG_BLOCK, nullptr, &now);
  EXPECT_FALSE(sigismember(&now, SIGRTMIN + kSlot)) << "the hold ends with the call";
}

}  // namespace
