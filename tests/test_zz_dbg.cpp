/*
 * Opens a COM port on a simulated serial line, prints its terminal flags, injects one request
 * frame and prints the bytes that arrive. Only the opening is asserted.
 */
#include <gtest/gtest.h>
#include "ctlio.h"
#include "modbus_wire.h"
#include "sim/serial_line.h"
#include "sim/sim.h"
#include <termios.h>
using namespace ctlio::test;
TEST(Dbg, First) {
  ctlio::sim::world().reset();
  auto line = ctlio::sim::serial_line("/dev/ttyS0");
  ASSERT_EQ(Open_Com(2, 9600, 8, 0, 0), 0);
  termios t; tcgetattr(_fd[1], &t);
  printf("iflag %x lflag %x IXON %x\n", t.c_iflag, t.c_lflag, IXON);
  line->inject(text(rtu({17, 1, 0, 10, 0, 20})));
  usleep(100000);
  uint8_t buf[64]; int n = read(_fd[1], buf, 64);
  printf("n=%d\n", n);
  for (int i=0;i<n;i++) printf("%02x ", buf[i]); printf("\n");
}
