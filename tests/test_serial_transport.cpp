// Every reader of a line waits for its data under its own deadline, whatever
// VMIN and VTIME the line was left with: by an earlier exchange of the
// library on the same port, or by another process sharing the tty. A reply
// that comes a little later than the read starts must still be taken.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <pty.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "ctlio.h"
#include "modbus_wire.h"
#include "serial_support.h"

namespace {

using namespace std::chrono;
using namespace std::chrono_literals;
using namespace serial_test;
using ctlio::test::ascii;
using Bytes = std::vector<uint8_t>;
using ctlio::test::rtu;
using ctlio::test::text;

// Sets VMIN and VTIME on the tty as another process would: through a second
// open of the same device, so the library's descriptor and records know
// nothing of it.
void set_from_outside(int fd, cc_t vmin, cc_t vtime) {
  const char* path = ::ttyname(fd);
  ASSERT_NE(path, nullptr);
  const int other = ::open(path, O_RDWR | O_NOCTTY);
  ASSERT_GE(other, 0);
  termios t{};
  ASSERT_EQ(::tcgetattr(other, &t), 0);
  t.c_cc[VMIN] = vmin;
  t.c_cc[VTIME] = vtime;
  ASSERT_EQ(::tcsetattr(other, TCSANOW, &t), 0);
  ::close(other);
}

struct LineLeftBy {
  const char* name;
  std::function<void(int fd)> leave;
};

const LineLeftBy kLeftBy[] = {
    {"a raw exchange on the port",
     [](int) {
       const uint8_t probe[] = {0};
       uint8_t none[1];
       EXPECT_EQ(Send_Receive(2, probe, 0, none, 0, 0, nullptr), 0);
     }},
    {"VMIN 0, VTIME 0 from outside", [](int fd) { set_from_outside(fd, 0, 0); }},
    {"VMIN 0, VTIME 1 from outside", [](int fd) { set_from_outside(fd, 0, 1); }},
    {"VMIN 200 from outside", [](int fd) { set_from_outside(fd, 200, 0); }},
    {"VMIN 1 as opened", [](int fd) { set_from_outside(fd, 1, 0); }},
};

using ctlio::sim::SerialLine;

// The callers, each against a peer that answers 80 ms after the request.
struct Reader {
  const char* name;
  std::function<void(SerialLine&)> peer;
  std::function<void(int fd)> call;  // asserts its own result
};

const Bytes kRtuReply = rtu({17, 3, 4, 1, 2, 3, 4});

std::optional<std::string> rtu_answer(std::string_view) { return text(kRtuReply); }
std::optional<std::string> ascii_answer(std::string_view) { return ascii({17, 3, 4, 1, 2, 3, 4}); }

void expect_registers(int status, const uint8_t* data) {
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Bytes(data, data + 4), (Bytes{1, 2, 3, 4}));
}

// A request from a client on the far end, 80 ms from now.
void inject_later(SerialLine& line, std::string frame, milliseconds after = 80ms) {
  std::thread([&line, frame, after] {
    std::this_thread::sleep_for(after);
    line.inject(frame);
  }).detach();
}

const Reader kReaders[] = {
    {"modbusRequest", [](SerialLine& l) { l.set_raw(rtu_answer); },
     [](int) {
       uint8_t data[4] = {};
       expect_registers(modbusRequest(2, 17, 3, 0, 2, data, 4, 1000, nullptr), data);
     }},
    {"modbusRequestA", [](SerialLine& l) { l.set_raw(ascii_answer); },
     [](int) {
       uint8_t data[4] = {};
       expect_registers(modbusRequestA(2, 17, 3, 0, 2, data, 4, 1000, nullptr), data);
     }},
    {"modbusRead", [](SerialLine& l) { inject_later(l, text(rtu({17, 3, 0, 1, 0, 2}))); },
     [](int) {
       uint8_t data[4];
       uint32_t fc = 0, start = 0, qty = 0;
       EXPECT_EQ(modbusRead(2, 17, &fc, data, 4, &start, &qty, 1000), 0);
       EXPECT_EQ(fc, 3u);
       EXPECT_EQ(qty, 2u);
     }},
    {"modbusReadA", [](SerialLine& l) { inject_later(l, ascii({17, 3, 0, 1, 0, 2})); },
     [](int) {
       uint8_t data[4];
       uint32_t fc = 0, start = 0, qty = 0;
       EXPECT_EQ(modbusReadA(2, 17, &fc, data, 4, &start, &qty, 1000), 0);
       EXPECT_EQ(qty, 2u);
     }},
    {"Send_Receive", [](SerialLine& l) { l.set_raw([](std::string_view) { return std::string("abcd"); }); },
     [](int) {
       const uint8_t req[] = {'?'};
       uint8_t reply[4] = {};
       EXPECT_EQ(Send_Receive(2, req, 1, reply, 4, 1000, nullptr), 4);
       EXPECT_EQ(std::string(reinterpret_cast<char*>(reply), 4), "abcd");
     }},
    {"Send_Receive_Cmd", [](SerialLine& l) { l.attach(1, replying("!01")); },
     [](int) {
       char reply[251];
       EXPECT_EQ(Send_Receive_Cmd(2, "$01M", reply, 10, 0, nullptr), 0);
       EXPECT_STREQ(reply, "!01");
     }},
    {"Receive_Cmd", [](SerialLine& l) { inject_later(l, "!01AB\r"); },
     [](int) {
       char reply[251];
       EXPECT_EQ(Receive_Cmd(2, reply, 10, 0), 0);
       EXPECT_STREQ(reply, "!01AB\r");
     }},
    {"Receive_Binary", [](SerialLine& l) { inject_later(l, "xyz"); },
     [](int) {
       uint8_t buf[9] = {};
       EXPECT_EQ(Receive_Binary(2, buf, 10, 8), 0);
       EXPECT_EQ(buf[0], 'x');
     }},
};

class AnyLineState : public SerialTest {
 protected:
  void SetUp() override {
    SerialTest::SetUp();
    ctlio::test::settle(*line, kPort);
    line->set_turnaround(80ms);
  }
};

TEST_F(AnyLineState, EveryReaderWaitsForItsData) {
  for (const auto& left : kLeftBy) {
    for (const auto& reader : kReaders) {
      SCOPED_TRACE(std::string(reader.name) + " after " + left.name);
      line->detach_all();
      line->set_raw({});
      left.leave(fd);
      reader.peer(*line);
      const auto t0 = steady_clock::now();
      reader.call(fd);
      EXPECT_LT(steady_clock::now() - t0, 900ms);
      line->set_raw({});
      line->detach_all();
    }
  }
}

// ------------------------------------------------------------ stale input
// Every exchange starts by discarding what came before it: the line's
// pending input and whatever an earlier read left in the read-ahead.
struct Exchanger {
  const char* name;
  std::function<void(SerialLine&)> peer;  // answers the request
  std::string stale;                      // what arrived before it
  std::function<void()> call;             // asserts it got the answer only
};

const Exchanger kExchangers[] = {
    {"Send_Receive_Cmd", [](SerialLine& l) { l.attach(1, replying("!01")); }, "!99\r",
     [] {
       char reply[251];
       EXPECT_EQ(Send_Receive_Cmd(2, "$01M", reply, 10, 0, nullptr), 0);
       EXPECT_STREQ(reply, "!01");
     }},
    {"Send_Receive", [](SerialLine& l) { l.set_raw([](std::string_view) { return std::string("abcd"); }); }, "zz",
     [] {
       const uint8_t req[] = {'?'};
       uint8_t reply[4] = {};
       EXPECT_EQ(Send_Receive(2, req, 1, reply, 4, 1000, nullptr), 4);
       EXPECT_EQ(std::string(reinterpret_cast<char*>(reply), 4), "abcd");
     }},
    {"modbusRequest", [](SerialLine& l) { l.set_raw(rtu_answer); }, text(rtu({17, 3, 4, 9, 9, 9, 9})),
     [] {
       uint8_t data[4] = {};
       expect_registers(modbusRequest(2, 17, 3, 0, 2, data, 4, 1000, nullptr), data);
     }},
    {"modbusRequestA", [](SerialLine& l) { l.set_raw(ascii_answer); }, ascii({17, 3, 4, 9, 9, 9, 9}),
     [] {
       uint8_t data[4] = {};
       expect_registers(modbusRequestA(2, 17, 3, 0, 2, data, 4, 1000, nullptr), data);
     }},
};

class StaleInput : public SerialTest {
 protected:
  void SetUp() override {
    SerialTest::SetUp();
    ctlio::test::settle(*line, kPort);
  }
};

TEST_F(StaleInput, EveryExchangeDropsIt) {
  for (const auto& x : kExchangers) {
    SCOPED_TRACE(x.name);
    line->detach_all();
    line->set_raw({});
    // In the line's input only.
    line->inject(x.stale);
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 2000), 1);
    std::this_thread::sleep_for(20ms);
    x.peer(*line);
    x.call();
    // Left in the read-ahead by a read that took only the text before a CR.
    sio_set_timer(fd, 0, 10);
    line->inject("!00\r" + x.stale);
    char buf[251];
    std::this_thread::sleep_for(20ms);
    ASSERT_EQ(q3k_readt(fd, buf, 250, nullptr), 4);
    x.call();
  }
}

// ------------------------------------------------------------ hang-up
// When the far end is gone, a reader says so at once instead of waiting out
// its time-out, and even an untimed read (for ever after Open_Com) ends.
TEST_F(AnyLineState, EveryReaderEndsAtAHangUp) {
  const std::pair<const char*, std::function<bool()>> kCases[] = {
      {"q3k_read", [this] {
         char buf[8];
         return q3k_read(fd, buf, 7) == 0;
       }},
      {"q3k_readt", [this] {
         char buf[8];
         return q3k_readt(fd, buf, 7, nullptr) == 0;
       }},
      {"Receive_Cmd", [] {
         char buf[251];
         return Receive_Cmd(2, buf, 50, 0) == 15;
       }},
      {"Receive_Binary", [] {
         uint8_t buf[9];
         return Receive_Binary(2, buf, 50, 8) == 15;
       }},
      {"modbusRead", [] {
         uint8_t data[4];
         uint32_t fc, start, qty;
         return modbusRead(2, 17, &fc, data, 4, &start, &qty, 5000) == -15;
       }},
      {"modbusReadA", [] {
         uint8_t data[4];
         uint32_t fc, start, qty;
         return modbusReadA(2, 17, &fc, data, 4, &start, &qty, 5000) == -15;
       }},
  };
  set_from_outside(fd, 1, 0);  // as Open_Com leaves it: the untimed reads wait for ever
  line->stop();
  for (const auto& [name, call] : kCases) {
    SCOPED_TRACE(name);
    const auto t0 = steady_clock::now();
    EXPECT_TRUE(call());
    EXPECT_LT(steady_clock::now() - t0, 1s);
  }
}

// ------------------------------------------------------------ untimed reads
// The primitives without a time-out of their own wait as the line's VMIN
// and VTIME say at the call; the answer comes 400 ms after the read starts.
TEST_F(AnyLineState, UntimedReadsWaitAsTheLineSays) {
  struct Case {
    const char* name;
    cc_t vmin, vtime;
    int32_t result;  // of each read
    milliseconds at_least, below;
  };
  const Case kCases[] = {
      {"VMIN 0, VTIME 0: only what is there", 0, 0, 0, 0ms, 200ms},
      {"VMIN 0, VTIME 2: up to 200 ms", 0, 2, 0, 190ms, 390ms},
      {"VMIN 1: for ever, so until the answer", 1, 0, 4, 390ms, 1500ms},
      {"VMIN 200: for ever too, but not for 200 bytes", 200, 0, 4, 390ms, 1500ms},
  };
  using Read = std::function<int32_t(char*)>;
  const std::pair<const char*, Read> kReads[] = {
      {"q3k_read", [this](char* b) { return q3k_read(fd, b, 250); }},
      {"q3k_readt", [this](char* b) { return q3k_readt(fd, b, 250, nullptr); }},
  };
  for (const auto& c : kCases) {
    for (const auto& [name, read] : kReads) {
      SCOPED_TRACE(std::string(name) + ", " + c.name);
      sio_set_timer(fd, c.vmin, c.vtime);  // also drops what a case before left
      const auto t0 = steady_clock::now();
      inject_later(*line, "!01\r", 400ms);
      char buf[251];
      EXPECT_EQ(read(buf), c.result);
      const auto took = steady_clock::now() - t0;
      EXPECT_GE(took, c.at_least);
      EXPECT_LT(took, c.below);
      if (c.result > 0) {
        EXPECT_STREQ(buf, "!01\r");
      }
      std::this_thread::sleep_until(t0 + 500ms);  // the answer of a read that gave up has landed
    }
  }
}

// ------------------------------------------------------------ read-ahead
// A block read takes what the line holds; what follows the reply's CR waits
// for the port's next read, unless an exchange flushes the input first.
class ReadAhead : public SerialTest {
 protected:
  void SetUp() override {
    SerialTest::SetUp();
    ctlio::test::settle(*line, kPort);
    line->attach(1, replying("!01\r!02\r!03"));  // one write: three texts
  }
};

TEST_F(ReadAhead, BytesAfterTheCarriageReturnAreKeptForTheNextRead) {
  sio_set_timer(fd, 0, 5);
  char buf[251];
  EXPECT_EQ(q3k_send_readt(fd, "$01M\r", buf, 250, nullptr), 4);
  EXPECT_STREQ(buf, "!01\r");
  EXPECT_EQ(q3k_readt(fd, buf, 250, nullptr), 4);
  EXPECT_STREQ(buf, "!02\r");
  EXPECT_EQ(q3k_read(fd, buf, 250), 4);  // the rest, with the line's own CR
  EXPECT_STREQ(buf, "!03\r");
}

TEST_F(ReadAhead, AnExchangeDropsWhatAnEarlierReplyLeft) {
  char buf[251];
  EXPECT_EQ(Send_Receive_Cmd(kPort, "$01M", buf, 5, 0, nullptr), 0);
  EXPECT_STREQ(buf, "!01");
  line->attach(1, replying("!77"));
  EXPECT_EQ(Send_Receive_Cmd(kPort, "$01M", buf, 5, 0, nullptr), 0);
  EXPECT_STREQ(buf, "!77");
}

TEST_F(ReadAhead, SetTimerDropsItToo) {
  sio_set_timer(fd, 0, 5);
  char buf[251];
  EXPECT_EQ(q3k_send_readt(fd, "$01M\r", buf, 250, nullptr), 4);
  sio_set_timer(fd, 0, 0);
  EXPECT_EQ(q3k_read(fd, buf, 250), 0);
}

TEST_F(ReadAhead, ModbusServerKeepsTheNextFrame) {
  const Bytes first = rtu({17, 3, 0, 1, 0, 2}), second = rtu({17, 4, 0, 7, 0, 1});
  line->inject(text(first) + text(second));
  uint8_t data[4];
  uint32_t fc = 0, start = 0, qty = 0;
  EXPECT_EQ(modbusRead(kPort, 17, &fc, data, 4, &start, &qty, 1000), 0);
  EXPECT_EQ(fc, 3u);
  EXPECT_EQ(modbusRead(kPort, 17, &fc, data, 4, &start, &qty, 1000), 0);
  EXPECT_EQ(fc, 4u);
  EXPECT_EQ(start, 7u);

  line->inject(ascii({17, 3, 0, 1, 0, 2}) + ascii({17, 6, 0, 9, 0, 5}));
  EXPECT_EQ(modbusReadA(kPort, 17, &fc, data, 4, &start, &qty, 1000), 0);
  EXPECT_EQ(fc, 3u);
  EXPECT_EQ(modbusReadA(kPort, 17, &fc, data, 4, &start, &qty, 1000), 2);
  EXPECT_EQ(fc, 6u);
  EXPECT_EQ(start, 9u);
}

// The per-character time-out is renewed by every character that comes: a
// reply paced slower than a whole reply's worth of one wait still completes.
TEST_F(ReadAhead, CharacterWaitIsRenewedPerCharacter) {
  line->attach(1, replying(">+0123.45"));
  line->set_pacing(60ms);  // 10 characters: 600 ms in all
  char buf[251];
  EXPECT_EQ(Send_Receive_Cmd(kPort, "#01", buf, 2, 0, nullptr), 0);
  EXPECT_STREQ(buf, ">+0123.45");
}

}  // namespace

namespace {

// A line whose far end reads nothing: once its output queue is full, a
// write can only wait, and it must end at its bound instead of holding the
// caller in the kernel.
TEST(StalledLine, WritesEndAtTheirBound) {
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios raw{};
  ASSERT_EQ(::tcgetattr(slave, &raw), 0);
  ::cfmakeraw(&raw);
  ASSERT_EQ(::tcsetattr(slave, TCSANOW, &raw), 0);
  // Fill the queue from a second, non-blocking descriptor of the line.
  const int filler = ::open(::ttyname(slave), O_WRONLY | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(filler, 0);
  const std::vector<uint8_t> block(4096, 0x55);
  while (::write(filler, block.data(), block.size()) > 0) {
  }
  ::close(filler);
  _fd[9] = slave;  // COM port 10
  const auto t0 = steady_clock::now();
  uint8_t data[4] = {};
  // -1 when the write ran out of time; 15 when the kernel took the last
  // bytes just before the bound and the reply could not come.
  const int32_t r = modbusRequest(10, 1, 3, 0, 2, data, sizeof data, 100, nullptr);
  EXPECT_TRUE(r == -1 || r == 15) << r;
  const auto took = steady_clock::now() - t0;
  EXPECT_LT(took, 8s);
  // The descriptor keeps its blocking mode.
  EXPECT_EQ(::fcntl(slave, F_GETFL) & O_NONBLOCK, 0);
  _fd[9] = 0;
  ::close(slave);
  ::close(master);
}

}  // namespace
