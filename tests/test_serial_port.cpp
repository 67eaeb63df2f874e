// The serial port layer: records, raw mode, restore at close, setters and
// the clock helpers.
#include <atomic>
#include <chrono>
#include <csignal>
#include <pthread.h>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <sys/time.h>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "tests/serial_support.h"

namespace {

using namespace serial_test;
using namespace std::chrono;

// A pseudo-terminal the test holds itself, behind a device node of its own,
// so that the settings can be seen after the library has closed it.
class OwnTty : public ::testing::Test {
 protected:
  static constexpr const char* kPath = "/dev/ttyTEST";
  void SetUp() override {
    sim::world().reset();
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    sim::world().add_node(kPath, [this](const std::string&, int) {
      sim::Opened o;
      // The library gets a duplicate, so its close leaves slave open. Settings belong to the
      // terminal and not to the descriptor, so both see the same ones. The minimum of 3 keeps
      // clear of the standard descriptors.
      o.fd = ::fcntl(slave, F_DUPFD_CLOEXEC, 3);
      ++opens;
      return o;
    });
  }
  void TearDown() override {
    // The node's opener captures this fixture and duplicates slave, so the world is reset before
    // the descriptors are closed.
    sim::world().reset();
    ::close(master);
    ::close(slave);
  }
  // Reads through slave, and so shows what the terminal has now, whichever descriptor set it.
  termios now() {
    termios t{};
    EXPECT_EQ(::tcgetattr(slave, &t), 0);
    return t;
  }
  int master = -1, slave = -1, opens = 0;
};

TEST_F(OwnTty, RawModeClearsEveryCookedFlag) {
  termios t = now();
  // The flags are switched on first, so that finding them clear later proves that sio_open cleared
  // them.
  t.c_iflag |= IGNCR | ISTRIP | INPCK | PARMRK | ICRNL | INLCR | IXON | IXOFF;
  t.c_lflag |= ICANON | ECHO | ISIG;
  t.c_oflag |= OPOST | ONLCR;
  ASSERT_EQ(::tcsetattr(slave, TCSANOW, &t), 0);

  int fd = sio_open(kPath, B19200, CS7, 2, 2);
  ASSERT_GT(fd, 0);
  termios r = now();
  EXPECT_EQ(r.c_iflag & (IGNCR | ISTRIP | INPCK | PARMRK | ICRNL | INLCR | IXON | IXOFF), 0u);
  EXPECT_EQ(r.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(r.c_oflag & OPOST, 0u);
  EXPECT_EQ(r.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
  // With VMIN 1 and VTIME 0 a plain read blocks until at least one byte is there.
  EXPECT_EQ(r.c_cc[VMIN], 1);
  EXPECT_EQ(r.c_cc[VTIME], 0);
  EXPECT_EQ(r.c_cc[VEOF], 4);
  EXPECT_EQ(r.c_cc[VINTR], 0);
  // A pseudo-terminal forces 8 bits without parity; the record holds what was asked.
  const termios* asked = _sio_follow(fd)->current;
  EXPECT_EQ(asked->c_cflag & CSIZE, static_cast<tcflag_t>(CS7));
  // Parity code 2 is even parity: PARENB set and PARODD clear.
  EXPECT_EQ(asked->c_cflag & (PARENB | PARODD), static_cast<tcflag_t>(PARENB));
  EXPECT_NE(asked->c_cflag & CSTOPB, 0u);
  EXPECT_EQ(cfgetospeed(asked), static_cast<speed_t>(B19200));
  EXPECT_EQ(sio_close(fd), 0);
}

TEST_F(OwnTty, SecondOpenKeepsTheFirstSettingsForClose) {
  termios original = now();
  int fd = sio_open(kPath, B9600, CS8, 0, 0);
  ASSERT_GT(fd, 0);
  EXPECT_EQ(sio_open(kPath, B4800, CS8, 1, 0), fd);  // same descriptor, reconfigured
  EXPECT_EQ(opens, 1);
  int records = 0;
  for (sio_port* p = sio_list; p; p = p->next) records += p->fd == fd;
  EXPECT_EQ(records, 1);
  EXPECT_EQ(_sio_device(kPath), fd);

  // The close has to bring back the settings from before the first open. Had the second open saved
  // them again, it would have saved raw mode, and the comparisons below would fail.
  EXPECT_EQ(sio_close(fd), 0);
  termios restored = now();
  EXPECT_EQ(restored.c_lflag, original.c_lflag);
  EXPECT_EQ(restored.c_iflag, original.c_iflag);
  EXPECT_EQ(restored.c_cc[VMIN], original.c_cc[VMIN]);
  EXPECT_EQ(_sio_device(kPath), 0);
  EXPECT_EQ(sio_list, nullptr);
  // F_GETFD fails only on a descriptor that is not open; slave still holds the terminal itself.
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);  // really closed
}

TEST_F(OwnTty, InvalidCodesOpenNothing) {
  termios before = now();
  struct Case {
    const char* name;
    uint32_t csize;
    int parity, stop;
  };
  // Stop codes 1 and 3 are refused although 0 and 2 are taken, and the size may carry no bits
  // outside CSIZE, which is why CS8 | PARENB fails.
  constexpr Case kCases[] = {
      {"parity 3", CS8, 3, 0}, {"parity -1", CS8, -1, 0}, {"stop 1", CS8, 0, 1},
      {"stop 3", CS8, 0, 3},   {"size bits", CS8 | PARENB, 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sio_open(kPath, B9600, c.csize, c.parity, c.stop), 0);
  }
  // An unknown speed gives -1, whereas the bad codes above and an unknown path give 0; a caller
  // has to treat both as not open.
  EXPECT_EQ(sio_open(kPath, 0x7777, CS8, 0, 0), -1);
  EXPECT_EQ(sio_open("/dev/nothing-here", B9600, CS8, 0, 0), 0);
  EXPECT_EQ(opens, 0);
  EXPECT_EQ(sio_list, nullptr);
  EXPECT_EQ(now().c_lflag, before.c_lflag);
}

TEST_F(OwnTty, BadCodeLeavesAnOpenPortAlone) {
  int fd = sio_open(kPath, B9600, CS8, 0, 0);
  ASSERT_GT(fd, 0);
  // The refused reopen returns 0, yet the port stays open and keeps its record, so the earlier
  // descriptor is still the one to use and to close.
  EXPECT_EQ(sio_open(kPath, B9600, CS8, 0, 1), 0);
  EXPECT_EQ(::fcntl(fd, F_GETFD) >= 0, true);
  EXPECT_EQ(_sio_device(kPath), fd);
}

TEST_F(OwnTty, RecordsForForeignDescriptors) {
  int other = ::fcntl(slave, F_DUPFD_CLOEXEC, 3);
  termios t = now();
  // The first call for a descriptor that sio_open did not return makes a record, with no device
  // path; later calls find the same one.
  sio_port* p = _sio_follow(other);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->fd, other);
  EXPECT_EQ(p->device, nullptr);
  EXPECT_EQ(p->current->c_lflag, t.c_lflag);  // starts from the device's settings
  EXPECT_EQ(_sio_follow(other), p);
  EXPECT_EQ(sio_set_timer(other, 0, 7), 0);
  EXPECT_EQ(now().c_cc[VTIME], 7);
  EXPECT_EQ(now().c_lflag, t.c_lflag);  // one field changed, not the rest
  EXPECT_EQ(sio_set_noncan(other), 0);
  EXPECT_EQ(now().c_lflag & ICANON, 0u);
  EXPECT_EQ(sio_set_canon(other), 0);
  EXPECT_NE(now().c_lflag & ICANON, 0u);
  // The first call removes the record, so the second finds none and fails.
  EXPECT_EQ(_sio_trim(other), 0);
  EXPECT_EQ(_sio_trim(other), -1);
  EXPECT_EQ(sio_set_timer(-5, 0, 1), -1);  // not a terminal: no record made
  EXPECT_EQ(sio_list, nullptr);
  ::close(other);
}

// A full output buffer makes the write block; signals then cut it short.
// The send must still put every byte on the line, in order.
// Descriptor 0 is the "not open" value of the port table: the port layer
// never closes it nor changes its settings, even when it is a terminal.
TEST_F(OwnTty, DescriptorZeroIsLeftAlone) {
  const int saved = ::dup(0);
  // Descriptor 0 becomes a real terminal here, so the refusals below cannot come from a failing
  // terminal call.
  ASSERT_EQ(::dup2(slave, 0), 0);
  const termios before = now();
  EXPECT_EQ(sio_set_timer(0, 0, 7), -1);
  EXPECT_EQ(sio_set_noncan(0), -1);
  // On another descriptor a bad speed closes the port, so this call also checks that descriptor 0
  // survives that path.
  EXPECT_EQ(sio_set_baud(0, 0x7777), -1);
  EXPECT_EQ(sio_close(0), -1);
  EXPECT_NE(::fcntl(0, F_GETFD), -1);
  EXPECT_EQ(now().c_cc[VTIME], before.c_cc[VTIME]);
  EXPECT_EQ(now().c_lflag, before.c_lflag);
  EXPECT_EQ(sio_list, nullptr);
  ::dup2(saved, 0);
  ::close(saved);
}

TEST_F(OwnTty, InterruptedWritesAreCompleted) {
  int fd = sio_open(kPath, B9600, CS8, 0, 0);
  ASSERT_GT(fd, 0);
  // A second open is needed because O_NONBLOCK belongs to the open file description: set on a
  // duplicate, it would make the library's descriptor non-blocking too.
  int filler = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(filler, 0);
  size_t filled = 0;
  // Writes zero bytes until the queue refuses more. The port is already raw, so each byte reaches
  // the master unchanged and filled can be compared with what is read there.
  for (char x[64] = {}; ::write(filler, x, sizeof x) > 0;) filled += sizeof x;
  ASSERT_GT(filled, 0u);

  struct sigaction sa {}, old {};
  // The handler does nothing, but it has to exist: the default action of SIGRTMIN ends the
  // process.
  sa.sa_handler = [](int) {};
  sigemptyset(&sa.sa_mask);  // no SA_RESTART
  ASSERT_EQ(::sigaction(SIGRTMIN, &sa, &old), 0);
  std::atomic<bool> done{false};
  pthread_t self = ::pthread_self();
  // Aims a signal at the writing thread about every 2 ms, so that the blocked write is cut short
  // many times.
  std::thread interrupter([&] {
    while (!done) {
      ::pthread_kill(self, SIGRTMIN);
      std::this_thread::sleep_for(milliseconds(2));
    }
  });
  std::string payload;
  // The running alphabet makes a lost, repeated or reordered piece show up in the comparison.
  for (int i = 0; i < 250; ++i) payload += static_cast<char>('A' + i % 26);
  std::string seen;
  std::thread drain([&] {
    // The delay lets the send meet a full queue before any room is made.
    std::this_thread::sleep_for(milliseconds(100));
    // The limit turns lost bytes into a failed size check instead of an endless wait.
    auto until = steady_clock::now() + seconds(5);
    while (seen.size() < filled + payload.size() && steady_clock::now() < until) {
      char buf[16];
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 10) == 1) {
        ssize_t n = ::read(master, buf, sizeof buf);  // slowly, so the writer blocks again
        if (n > 0) seen.append(buf, static_cast<size_t>(n));
      }
      std::this_thread::sleep_for(milliseconds(1));
    }
  });
  EXPECT_EQ(q3k_send(fd, payload.c_str()), 0);
  // seen belongs to the drain thread until this join. The interrupter is joined before the old
  // action is restored, since a late signal would otherwise meet the default one.
  drain.join();
  done = true;
  interrupter.join();
  ::sigaction(SIGRTMIN, &old, nullptr);
  ::close(filler);
  ASSERT_EQ(seen.size(), filled + payload.size());
  EXPECT_EQ(seen.substr(filled), payload);
}

class PortLayer : public SerialTest {};

TEST_F(PortLayer, TimerZeroReturnsAtOnceTenWaitsOneSecond) {
  char buf[4];
  ASSERT_EQ(sio_set_timer(fd, 0, 0), 0);
  auto t0 = steady_clock::now();
  EXPECT_EQ(q3k_read(fd, buf, 3), 0);
  EXPECT_LT(steady_clock::now() - t0, milliseconds(500));
  ASSERT_EQ(sio_set_timer(fd, 0, 10), 0);
  t0 = steady_clock::now();
  EXPECT_EQ(q3k_read(fd, buf, 3), 0);
  auto waited = steady_clock::now() - t0;
  // VTIME counts tenths of a second, so 10 is one second.
  EXPECT_GE(waited, milliseconds(1000));
  EXPECT_LT(waited, milliseconds(5000));
}

TEST_F(PortLayer, TimerDiscardsPendingInput) {
  line->inject("stale\r");
  pollfd p{fd, POLLIN, 0};
  // Waits until the stale bytes have arrived; otherwise the timer call could run before there was
  // anything to discard.
  ASSERT_EQ(::poll(&p, 1, 2000), 1);
  ASSERT_EQ(sio_set_timer(fd, 0, 0), 0);
  char buf[8];
  EXPECT_EQ(q3k_read(fd, buf, 7), 0);
}

TEST_F(PortLayer, BaudChangeSendsOneCarriageReturn) {
  ASSERT_EQ(sio_set_baud(fd, B38400), 0);
  ASSERT_TRUE(line->wait_commands(1));
  EXPECT_EQ(line->wire(), "\r");
  EXPECT_EQ(cfgetospeed(_sio_follow(fd)->current), static_cast<speed_t>(B38400));
}

TEST_F(PortLayer, BadBaudClosesAndForgetsThePort) {
  EXPECT_EQ(sio_set_baud(fd, 0x7777), -1);
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
  // A bad speed on an open port also clears its entry in the port table, so the next command finds
  // the port not open and returns 2.
  EXPECT_EQ(_fd[kPort - 1], 0);
  EXPECT_EQ(Send_Cmd(kPort, "$01M", 0), 2);
  EXPECT_EQ(sio_list, nullptr);
}

TEST(SerialClock, DeadlinesOnTheMonotonicClock) {
  auto us_now = [] { return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count(); };
  timeval d{};
  long long before = us_now();
  _time_set_deadline(1500000, &d);
  long long after = us_now();
  long long at = static_cast<long long>(d.tv_sec) * 1000000 + d.tv_usec;
  EXPECT_GE(d.tv_usec, 0);
  EXPECT_LT(d.tv_usec, 1000000);
  // The readings taken before and after the call bracket the time it used, so the deadline lies
  // between them plus 1.5 s however long the call took.
  EXPECT_GE(at, before + 1500000);
  EXPECT_LE(at, after + 1500000);
  EXPECT_EQ(_time_out(&d), 0);

  _time_set_deadline(0, &d);
  EXPECT_EQ(_time_out(&d), -1);  // reached at once
  _time_set_deadline(20000, &d);
  EXPECT_EQ(_time_out(&d), 0);
  while (_time_out(&d) == 0) std::this_thread::sleep_for(milliseconds(1));
  // The loop may end only once the deadline is reached, not a moment before.
  EXPECT_GE(us_now(), static_cast<long long>(d.tv_sec) * 1000000 + d.tv_usec);

  // One second earlier but with the largest microsecond part: the seconds have to be compared
  // first, or this would look like a time still to come.
  timeval past{d.tv_sec - 1, 999999};
  EXPECT_EQ(_time_out(&past), -1);
}

TEST(SerialClock, WallClockHelpers) {
  auto wall_us = [] { return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count(); };
  long long before = wall_us();
  int64_t tod = _time_get_tod();
  int64_t ms = _time_get_todMS();
  long long after = wall_us();
  EXPECT_GE(tod, before);
  EXPECT_LE(tod, after);
  // Both bounds are cut to whole milliseconds, because comparing with an uncut lower bound could
  // fail within the same millisecond.
  EXPECT_GE(ms, before / 1000);
  EXPECT_LE(ms, after / 1000);
}

}  // namespace
