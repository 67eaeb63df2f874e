// The controller back end itself: board commands, device opens, signals and
// sleeps.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <array>
#include <chrono>

#include "platform/platform.h"

namespace ctlio::platform {
namespace {

using namespace std::chrono_literals;

TEST(LinuxBoardCommand, ExitStatusAndOutput) {
  // The null at the end closes the argument list, as exec expects.
  std::array<const char*, 3> echo{"echo", "led 3", nullptr};
  std::string out;
  EXPECT_EQ(run_board_command(echo, &out), 0);
  EXPECT_EQ(out, "led 3\n");

  std::array<const char*, 4> fail{"sh", "-c", "exit 3", nullptr};
  EXPECT_EQ(run_board_command(fail, &out), 3);
}

TEST(LinuxBoardCommand, ArgumentsReachTheCommandUnchanged) {
  // No shell in between: metacharacters are plain text.
  std::array<const char*, 3> echo{"echo", "a;b|c $(x) > y", nullptr};
  // A shell would have split this at ';' and '|'; echo gives it back whole with a newline.
  std::string out;
  EXPECT_EQ(run_board_command(echo, &out), 0);
  EXPECT_EQ(out, "a;b|c $(x) > y\n");
}

TEST(LinuxBoardCommand, MissingCommandFails) {
  std::array<const char*, 2> none{"/nonexistent/board-command", nullptr};
  EXPECT_EQ(run_board_command(none), -1);
  // An empty argument list names no program and must fail like a missing one.
  EXPECT_EQ(run_board_command(std::span<const char* const>{}), -1);
}

TEST(LinuxBoardCommand, HungCommandIsKilledAtTheDeadline) {
  std::array<const char*, 3> hang{"sleep", "30", nullptr};
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(run_board_command(hang, nullptr, 200ms), -1);
  // The bound is loose for slow machines but far below the 30 seconds the command would take.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST(LinuxBoardCommand, CommandThatClosesItsOutputIsStillAwaited) {
  // The shell closes its output well before it exits, so end of output must not be taken for the
  // end of the command; status 4 shows the wait went on.
  std::array<const char*, 4> late{"sh", "-c", "exec >&-; sleep 0.2; exit 4", nullptr};
  EXPECT_EQ(run_board_command(late, nullptr, 5s), 4);
}

TEST(LinuxDevice, OpenNeverReturnsDescriptorZero) {
  ::close(0);  // this test runs in its own process
  // With 0 closed, a plain open would return 0, the lowest free descriptor.
  int fd = open_device("/dev/null", O_RDWR);
  ASSERT_GT(fd, 0);
  EXPECT_EQ(fcntl(0, F_GETFD), -1) << "descriptor 0 was left open";
  EXPECT_EQ(close_device(fd), 0);
}

// The type a signal handler may write while normal code reads it.
volatile sig_atomic_t g_caught = 0;
void catch_signal(int signo) { g_caught = signo; }

TEST(LinuxSignals, ActionIsInstalledAndTheOldOneGiven) {
  int signo = SIGRTMIN + 5;
  struct sigaction act {}, old {}, back {};
  act.sa_handler = catch_signal;
  sigemptyset(&act.sa_mask);
  ASSERT_EQ(set_signal_action(signo, act, &old), 0);
  // The signal is unblocked and sent to the own process, so the handler has run by the time kill
  // returns and no wait is needed.
  ASSERT_EQ(::kill(process_id(), signo), 0) << "the signal goes to this process";
  EXPECT_EQ(g_caught, signo);
  // Putting the old action back must hand over the one installed above.
  ASSERT_EQ(set_signal_action(signo, old, &back), 0);
  EXPECT_EQ(back.sa_handler, &catch_signal);
  EXPECT_EQ(process_id(), ::getpid());
  // The system lets no process change the action for SIGKILL.
  EXPECT_EQ(set_signal_action(SIGKILL, act, nullptr), -1) << "refusals are reported";
  EXPECT_LE(lowest_priority(SCHED_RR), 99);
  EXPECT_GE(lowest_priority(SCHED_RR), 1);
}

TEST(LinuxClock, SleepsAtLeastTheirDuration) {
  auto start = now();
  sleep_for(20ms);
  // Only the lower bound is tested, since the scheduler may wake a sleeper late.
  EXPECT_GE(now() - start, 20ms);
}

}  // namespace
}  // namespace ctlio::platform
