// The COM port table and the exchanges over a simulated line.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/serial_support.h"

namespace {

using namespace serial_test;
using namespace std::chrono;
using Fault = sim::ReplyFault;

class ComTable : public ::testing::Test {
 protected:
  void SetUp() override { sim::world().reset(); }
  void TearDown() override { sim::world().reset(); }
};

TEST_F(ComTable, PortsMapToTheirDevices) {
  struct Case {
    uint8_t port;
    const char* device;
  };
  constexpr Case kCases[] = {
      {1, "/dev/ttySA0"}, {2, "/dev/ttyS0"}, {3, "/dev/ttyS1"}, {12, "/dev/ttyS10"},
      {36, "/dev/ttyS34"}, {37, "/dev/ttySA1"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.device);
    auto line = sim::serial_line(c.device);
    ASSERT_EQ(Open_Com(c.port, 9600, 8, 0, 0), 0);
    EXPECT_GT(_fd[c.port - 1], 0);
    EXPECT_EQ(line->opens(), 1);
    EXPECT_EQ(Close_Com(c.port), 0);
    EXPECT_EQ(_fd[c.port - 1], 0);
  }
}

TEST_F(ComTable, OpenChecksInOrder) {
  struct Case {
    const char* name;
    uint8_t port;
    uint32_t baud;
    uint8_t data, parity, stop;
    uint16_t status;
  };
  constexpr Case kCases[] = {
      {"port 0 first", 0, 14400, 9, 3, 1, 2},  {"port 38", 38, 9600, 8, 0, 0, 2},
      {"baud before data", 1, 14400, 9, 0, 0, 3}, {"baud 0", 1, 0, 8, 0, 0, 3},
      {"data bits 9", 1, 9600, 9, 0, 0, 1},    {"data bits 4", 1, 9600, 4, 0, 0, 1},
      {"parity 3", 1, 9600, 8, 3, 0, 1},       {"stop bits 1", 1, 9600, 8, 0, 1, 1},
  };
  auto line = sim::serial_line("/dev/ttySA0");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Open_Com(c.port, c.baud, c.data, c.parity, c.stop), c.status);
  }
  EXPECT_EQ(line->opens(), 0);  // no check opened the device
  for (uint32_t baud : {1200u, 2400u, 4800u, 9600u, 19200u, 38400u, 57600u, 115200u}) {
    EXPECT_EQ(Open_Com(1, baud, 7, 2, 2), 0) << baud;
  }
  EXPECT_EQ(line->opens(), 1);  // reopening reconfigures the same descriptor
  EXPECT_EQ(cfgetospeed(_sio_follow(_fd[0])->current), static_cast<speed_t>(B115200));
}

TEST_F(ComTable, DeviceThatCannotOpenIsNotStored) {
  sim::world().remove_node("/dev/ttyS0");
  EXPECT_EQ(Open_Com(2, 9600, 8, 0, 0), 2);
  EXPECT_EQ(_fd[1], 0);
  EXPECT_EQ(Close_Com(2), 2);
}

TEST_F(ComTable, DescriptorZeroIsNeverAPort) {
  int saved = ::dup(0);
  ::close(0);
  ASSERT_EQ(Open_Com(2, 9600, 8, 0, 0), 0);
  EXPECT_GT(_fd[1], 0);
  ::dup2(saved, 0);
  ::close(saved);
}

// Every call on a port that was never opened is refused, and nothing is
// read from, written to or closed on descriptor 0.
TEST_F(ComTable, UnopenedPortsAreRefused) {
  int pipefd[2];
  ASSERT_EQ(::pipe(pipefd), 0);
  int saved = ::dup(0);
  ::dup2(pipefd[1], 0);  // anything written to descriptor 0 lands in the pipe
  char reply[251];
  uint8_t bin[16] = {1, 2, 3};
  uint16_t elapsed = 0;
  for (uint8_t port : {0, 3, 38, 50, 51, 255}) {
    SCOPED_TRACE(int(port));
    EXPECT_EQ(Send_Cmd(port, "$01M", 0), 2);
    EXPECT_EQ(Receive_Cmd(port, reply, 1, 0), 2);
    EXPECT_EQ(Send_Receive_Cmd(port, "$01M", reply, 1, 0, &elapsed), 2);
    EXPECT_EQ(Send_Binary(port, bin, 3), 2);
    EXPECT_EQ(Receive_Binary(port, bin, 1, 8), 2);
    EXPECT_EQ(Send_Receive(port, bin, 3, bin, 8, 10, &elapsed), 2);
    EXPECT_EQ(Close_Com(port), 2);
  }
  EXPECT_NE(::fcntl(0, F_GETFD), -1);  // still open
  ::dup2(saved, 0);
  ::close(saved);
  ::close(pipefd[1]);
  char c;
  EXPECT_EQ(::read(pipefd[0], &c, 1), 0);  // nothing was written
  ::close(pipefd[0]);
}

// ------------------------------------------------------------ exchanges
class Exchange : public SerialTest {
 protected:
  void SetUp() override {
    SerialTest::SetUp();
    line->attach(1, std::make_shared<ScriptedModule>([this](std::string_view) { return reply_text; }));
  }
  std::string reply_text = "!01";
};

struct ExchangeCase {
  const char* name;
  bool checksum;        // host and line
  uint16_t timeout;     // tenths per character
  Fault fault;
  std::string reply;    // what the module answers
  uint16_t status;
  std::string seen;     // what the caller finds in the buffer (prefix when ends with '*')
};

std::string sized(size_t n) { return std::string("!01") + std::string(n - 3, '0'); }

TEST_F(Exchange, RepliesAndTheirFaults) {
  const std::string noise = "\x7f#?";
  const ExchangeCase kCases[] = {
      {"plain", false, 10, {}, "!01", 0, "!01"},
      {"checksummed", true, 10, {}, "!01", 0, "!01" + sum_of("!01")},
      {"wrong checksum", true, 10, Fault::wrong_checksum(), "!01", 1, "*"},
      {"lower-case checksum", true, 10, Fault::lower_case_checksum(), ">", 1, ">3e"},
      {"silence", false, 2, Fault::silence(), "!01", 15, ""},
      {"no carriage return", false, 2, Fault::no_cr(), "!01", 15, "!01"},
      {"100 characters", false, 10, {}, sized(100), 0, sized(100)},
      {"250 characters", false, 10, {}, sized(250), 0, sized(250)},
      {"251 characters", false, 10, {}, sized(251), 1, "*"},
      {"300 characters", false, 10, {}, sized(300), 1, "*"},
      {"250 with checksum", true, 10, {}, sized(248), 0, sized(248) + sum_of(sized(248))},
      {"251 with checksum", true, 10, {}, sized(249), 1, "*"},
      {"noise before", false, 10, Fault::noisy(noise), "!01", 0, noise + "!01"},
      {"noise before, checksummed", true, 10, Fault::noisy(noise), "!01", 1, "*"},
      {"split in three", false, 3, Fault::split(3, milliseconds(100)), "!0123456", 0, "!0123456"},
      {"split, checksummed", true, 3, Fault::split(2, milliseconds(100)), "!01", 0, "!01" + sum_of("!01")},
      {"late", false, 2, Fault::late(milliseconds(500)), "!01", 15, ""},
      // The reply comes 50 ms later, so it cannot be complete when the read starts.
      {"time-out 0", false, 0, Fault::late(milliseconds(50)), "!01", 15, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    line->set_checksum(c.checksum);
    line->clear_faults();
    line->fault_next(c.fault);
    reply_text = c.reply;
    char buf[251];
    std::memset(buf, 'x', sizeof buf);
    uint16_t elapsed = 0;
    uint16_t status = quietly([&] { return Send_Receive_Cmd(kPort, "$01M", buf, c.timeout, c.checksum, &elapsed); });
    EXPECT_EQ(status, c.status);
    ASSERT_NE(std::memchr(buf, '\0', sizeof buf), nullptr);  // terminated within 251 bytes
    if (c.seen != "*") {
      EXPECT_EQ(std::string(buf), c.seen);
    }
    // Let any late part of this reply land; the next exchange must drop it.
    std::this_thread::sleep_for(milliseconds(c.fault.delay.count() ? 600 : 0));
  }
}

TEST_F(Exchange, ShortChecksummedReplyIsAChecksumFailure) {
  // The line frames without a checksum, so the host sees a single character.
  reply_text = "E";
  char buf[251];
  EXPECT_EQ(quietly([&] { return Send_Receive_Cmd(kPort, "$01M", buf, 5, 1, nullptr); }), 1);
}

TEST_F(Exchange, CommandsOnTheWire) {
  struct Case {
    const char* name;
    std::string command;
    uint16_t checksum;
    uint16_t status;
    std::string wire;  // empty: nothing sent
  };
  const std::string c250(250, 'A'), c251(251, 'A'), c124 = "$01" + std::string(121, 'B'), c125 = c124 + "B";
  const Case kCases[] = {
      {"plain", "$01M", 0, 0, "$01M\r"},
      {"cut at CR", "$01M\rjunk", 0, 0, "$01M\r"},
      {"cut at LF", "$01M\nX", 0, 0, "$01M\r"},
      {"checksum", "$012", 1, 0, "$012B7\r"},
      {"empty with checksum", "", 1, 0, "00\r"},
      {"250 characters", c250, 0, 0, c250 + "\r"},
      {"251 characters", c251, 0, 1, ""},
      {"124 with checksum", c124, 1, 0, c124 + sum_of(c124) + "\r"},
      {"125 with checksum", c125, 1, 1, ""},
  };
  line->set_checksum(false);
  line->detach_all();  // nobody answers: only the wire counts here
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    line->clear_log();
    char buf[251];
    uint16_t status = quietly([&] { return Send_Receive_Cmd(kPort, c.command.c_str(), buf, 0, c.checksum, nullptr); });
    if (c.status == 0) EXPECT_EQ(status, 15);  // sent, and no reply
    else EXPECT_EQ(status, c.status);
    if (!c.wire.empty()) ASSERT_TRUE(line->wait_commands(1));
    else std::this_thread::sleep_for(milliseconds(50));
    EXPECT_EQ(line->wire(), c.wire);
  }
}

TEST_F(Exchange, SendCmdStatusesAndWire) {
  const std::string c251(251, 'A'), c125 = "$01" + std::string(122, 'B');
  EXPECT_EQ(Send_Cmd(kPort, c251.c_str(), 0), 1);
  EXPECT_EQ(quietly([&] { return Send_Cmd(kPort, c125.c_str(), 1); }), 65535);
  EXPECT_EQ(quietly([&] { return Send_Cmd(kPort, "~**\r", 1); }), 0);
  ASSERT_TRUE(line->wait_commands(1));
  EXPECT_EQ(line->wire(), "~**" + sum_of("~**") + "\r");
  EXPECT_EQ(Send_Cmd(kPort, nullptr, 0), 1);
}

// A checksummed command too long to frame fails before anything is read:
// the reply buffer must still hold a text, not the caller's old bytes.
TEST_F(Exchange, RefusedChecksummedCommandLeavesAnEmptyReply) {
  const std::string c125 = "$01" + std::string(122, 'B');
  std::vector<char> buf(251, 'X');  // no terminator anywhere
  EXPECT_EQ(quietly([&] { return Send_Receive_Cmd(kPort, c125.c_str(), buf.data(), 10, 1, nullptr); }), 1);
  EXPECT_EQ(buf[0], '\0');
}

// Bytes sent by the line right after the port opened reach the host; only
// an exchange's own input flush discards them.
TEST_F(Exchange, InputRightAfterOpenArrives) {
  line->inject("!77\r");
  pollfd p{fd, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 2000), 1);
  char buf[8] = {};
  EXPECT_EQ(::read(fd, buf, 4), 4);
  EXPECT_STREQ(buf, "!77\r");
}

// Stale input before an exchange: StaleInput.EveryExchangeDropsIt.

TEST_F(Exchange, ElapsedCellCountsMicroseconds) {
  line->set_turnaround(milliseconds(30));
  char buf[251];
  uint16_t elapsed = 0;
  auto t0 = steady_clock::now();
  ASSERT_EQ(Send_Receive_Cmd(kPort, "$01M", buf, 10, 0, &elapsed), 0);
  auto took = duration_cast<microseconds>(steady_clock::now() - t0).count();
  // The cell holds the low 16 bits of the microseconds.
  if (took < 65536) {
    EXPECT_GE(elapsed, 30000);
    EXPECT_LE(elapsed, took);
  }
}

TEST_F(Exchange, PacedReplyWithinCharacterTimeOut) {
  // 20 ms per character: the whole reply takes longer than one character wait.
  line->set_pacing(milliseconds(20));
  reply_text = ">+0123.45+0678.90";
  char buf[251];
  ASSERT_EQ(Send_Receive_Cmd(kPort, "#01", buf, 1, 0, nullptr), 0);
  EXPECT_STREQ(buf, ">+0123.45+0678.90");
}

TEST_F(Exchange, ReceiveCmdReadsUpToTheCarriageReturn) {
  // Long enough that the reply comes after Receive_Cmd's input flush.
  line->set_turnaround(milliseconds(150));
  line->fault_next(Fault::split(3, milliseconds(60)));
  reply_text = "!01ABCDEF";
  ASSERT_EQ(Send_Cmd(kPort, "$01M", 0), 0);
  char buf[251];
  EXPECT_EQ(Receive_Cmd(kPort, buf, 3, 0), 0);
  EXPECT_STREQ(buf, "!01ABCDEF\r");  // the CR stays

  line->fault_next(Fault::no_cr());
  ASSERT_EQ(Send_Cmd(kPort, "$01M", 0), 0);
  EXPECT_EQ(Receive_Cmd(kPort, buf, 3, 0), 15);
  EXPECT_STREQ(buf, "!01ABCDEF");

  line->set_checksum(true);
  line->fault_next(Fault::wrong_checksum());
  ASSERT_EQ(quietly([&] { return Send_Cmd(kPort, "$01M", 1); }), 0);
  EXPECT_EQ(quietly([&] { return Receive_Cmd(kPort, buf, 3, 1); }), 1);
  ASSERT_EQ(quietly([&] { return Send_Cmd(kPort, "$01M", 1); }), 0);
  EXPECT_EQ(quietly([&] { return Receive_Cmd(kPort, buf, 3, 1); }), 0);
  EXPECT_EQ(std::string(buf), "!01ABCDEF" + sum_of("!01ABCDEF") + "\r");
}

// ------------------------------------------------------------ binary
class Binary : public SerialTest {
 protected:
  void SetUp() override {
    SerialTest::SetUp();
    line->set_raw([this](std::string_view bytes) -> std::optional<std::string> {
      if (silent) return std::nullopt;
      return std::string(bytes) + std::string(bytes);  // twice what came
    });
  }
  std::atomic<bool> silent{false};
};

TEST_F(Binary, SendAndReceive) {
  // The answer comes after the input flush at the start of Receive_Binary.
  line->set_turnaround(milliseconds(100));
  const uint8_t out[] = {0x01, 0x03, 0x00, 0x0D, 0xFF};
  EXPECT_EQ(Send_Binary(kPort, out, 5), 5);
  uint8_t in[11] = {};
  EXPECT_EQ(Receive_Binary(kPort, in, 10, 10), 0);
  EXPECT_EQ(in[0], 0x01);
  EXPECT_EQ(line->wire(), std::string(reinterpret_cast<const char*>(out), 5));
  EXPECT_EQ(Send_Binary(kPort, out, -1), -1);
  silent = true;
  EXPECT_EQ(Receive_Binary(kPort, in, 1, 10), 15);
}

TEST_F(Binary, SendReceiveStopsAtCapacity) {
  const uint8_t req[] = {'a', 'b', 'c', 'd', 'e', 'f'};
  uint8_t reply[16] = {};
  uint16_t elapsed = 0;
  EXPECT_EQ(Send_Receive(kPort, req, 6, reply, 8, 5000, &elapsed), 8);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(reply), 8), "abcdefab");
  EXPECT_LT(elapsed, 4000);  // ended on the count, not the time-out
  EXPECT_EQ(reply[8], 0);    // nothing beyond the capacity
}

TEST_F(Binary, SendReceiveSilentPeer) {
  silent = true;
  const uint8_t req[] = {1, 2, 3};
  uint8_t reply[8];
  for (uint16_t timeout : {0, 100}) {
    SCOPED_TRACE(timeout);
    uint16_t elapsed = 0;
    auto t0 = steady_clock::now();
    EXPECT_EQ(Send_Receive(kPort, req, 3, reply, 8, timeout, &elapsed), 0);
    auto took = duration_cast<milliseconds>(steady_clock::now() - t0).count();
    EXPECT_GT(elapsed, timeout);  // just above the time-out
    EXPECT_LT(elapsed, timeout + 1000);
    EXPECT_GE(took, timeout);
  }
}

TEST_F(Binary, SendReceiveSleepsWhileWaiting) {
  silent = true;
  const uint8_t req[] = {1};
  uint8_t reply[8];
  rusage r0{}, r1{};
  ::getrusage(RUSAGE_SELF, &r0);
  auto t0 = steady_clock::now();
  EXPECT_EQ(Send_Receive(kPort, req, 1, reply, 8, 400, nullptr), 0);
  auto wall = duration_cast<microseconds>(steady_clock::now() - t0).count();
  ::getrusage(RUSAGE_SELF, &r1);
  auto cpu = [](const rusage& r) {
    return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000000LL + r.ru_utime.tv_usec + r.ru_stime.tv_usec;
  };
  EXPECT_LT(cpu(r1) - cpu(r0), wall / 4);  // a spinning wait would use all of it
}

// ------------------------------------------------------------ signals
// Real-time signals arrive during an exchange, as the interrupt code sends
// them. The handler is installed without SA_RESTART.
class Signals : public Exchange {
 protected:
  void SetUp() override {
    Exchange::SetUp();
    struct sigaction sa {};
    sa.sa_handler = [](int) {};
    sigemptyset(&sa.sa_mask);
    ASSERT_EQ(::sigaction(SIGRTMIN, &sa, &old_), 0);
    target_ = ::pthread_self();
    sender_ = std::thread([this] {
      while (!done_) {
        ::pthread_kill(target_, SIGRTMIN);
        std::this_thread::sleep_for(milliseconds(20));
      }
    });
  }
  void TearDown() override {
    done_ = true;
    sender_.join();
    ::sigaction(SIGRTMIN, &old_, nullptr);
    Exchange::TearDown();
  }
  struct sigaction old_ {};
  pthread_t target_{};
  std::thread sender_;
  std::atomic<bool> done_{false};
};

TEST_F(Signals, ExchangeNeitherEndsEarlyNorWaitsLonger) {
  line->set_turnaround(milliseconds(300));
  char buf[251];
  EXPECT_EQ(Send_Receive_Cmd(kPort, "$01M", buf, 10, 0, nullptr), 0);
  EXPECT_STREQ(buf, "!01");

  line->fault_next(Fault::silence());
  auto t0 = steady_clock::now();
  EXPECT_EQ(Send_Receive_Cmd(kPort, "$01M", buf, 3, 0, nullptr), 15);
  auto took = steady_clock::now() - t0;
  EXPECT_GE(took, milliseconds(300));
  EXPECT_LT(took, milliseconds(1500));

  line->set_raw([](std::string_view) { return std::nullopt; });
  const uint8_t req[] = {1};
  uint8_t reply[4];
  uint16_t elapsed = 0;
  t0 = steady_clock::now();
  EXPECT_EQ(Send_Receive(kPort, req, 1, reply, 4, 300, &elapsed), 0);
  took = steady_clock::now() - t0;
  EXPECT_GE(took, milliseconds(300));
  EXPECT_LT(took, milliseconds(1500));
}

}  // namespace

namespace {

using namespace serial_test;

TEST_F(Exchange, EachExchangeSetsTheCharacterTimer) {
  char buf[251];
  // Only the low 8 bits of the time-out count.
  ASSERT_EQ(Send_Receive_Cmd(kPort, "$01M", buf, 0x0107, 0, nullptr), 0);
  termios t{};
  ASSERT_EQ(::tcgetattr(fd, &t), 0);
  EXPECT_EQ(t.c_cc[VMIN], 0);
  EXPECT_EQ(t.c_cc[VTIME], 7);
  ASSERT_EQ(Receive_Binary(kPort, reinterpret_cast<uint8_t*>(buf), 3, 8), 15);
  ASSERT_EQ(::tcgetattr(fd, &t), 0);
  EXPECT_EQ(t.c_cc[VTIME], 3);
}

TEST(RackLine, EchoModuleOnAPort) {
  sim::world().reset();
  EXPECT_NE(sim::world().load_rack_text("line 38 echo\n"), "");
  EXPECT_NE(sim::world().load_rack_text("line 2 parrot\n"), "");
  ASSERT_EQ(sim::world().load_rack_text("line 3 echo\n"), "");
  ASSERT_EQ(Open_Com(3, 9600, 8, 0, 0), 0);
  char buf[251];
  EXPECT_EQ(Send_Receive_Cmd(3, "$05M", buf, 10, 0, nullptr), 0);
  EXPECT_STREQ(buf, "$05M");
  sim::world().reset();
}

}  // namespace

namespace {

using namespace serial_test;

// The longest time-out (65.5 s) ends too. It takes that long, so run it by
// hand: ctlio_tests --gtest_also_run_disabled_tests --gtest_filter='*LongestTimeOut*'
class LongWait : public SerialTest {};
TEST_F(LongWait, DISABLED_LongestTimeOutEnds) {
  const uint8_t req[] = {1};
  uint8_t reply[4];
  uint16_t elapsed = 0;
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(Send_Receive(kPort, req, 1, reply, 4, 65535, &elapsed), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(65535));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(70000));
}

}  // namespace
