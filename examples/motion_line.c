/* motion_line: a two-axis line on a motion card, printing the positions of
 * both axes while they move.
 *
 *   ctlio-sim demo-cell.rack -- ./motion_line [X_PULSES Y_PULSES]
 */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "ctlio.h"

#define X 1
#define Y 2

static int positions(int card, int32_t* x, int32_t* y) {
  return q5012_get_cmdcounter(card, X, x) || q5012_get_cmdcounter(card, Y, y);
}

int main(int argc, char** argv) {
  const int32_t dx = argc > 2 ? atoi(argv[1]) : 3000, dy = argc > 2 ? atoi(argv[2]) : -1500;
  uint16_t count = 0;
  uint8_t card = 0;
  if (q5012_scan(&count, NULL) != 0 || q5012_get_cardinfo(0, &card, NULL) != 0) {
    fprintf(stderr, "no motion card\n");
    return 1;
  }
  int r = q5012_open(card);
  if (r != 0) {
    fprintf(stderr, "cannot open motion card %u (%d)\n", card, r);
    return 1;
  }
  /* Start at 500 pulses/s, drive at 4000, accelerate and decelerate at
   * 20000 pulses/s^2; X sets the limits. */
  r = q5012_t_line2_move(card, X, Y, 500, 4000, 20000, 20000, dx, dy, 0, 0);
  if (r != 0) {
    fprintf(stderr, "line move refused (%d)\n", r);
    q5012_close(card);
    return 1;
  }
  int32_t x = 0, y = 0;
  uint8_t stopped = 0;
  uint16_t state = 0;
  /* At most 30 s: a stuck axis ends the program too. */
  for (int tick = 0; tick < 300; ++tick) {
    if (q5012_motion_done(card, X, &stopped, &state) != 0 || positions(card, &x, &y) != 0) break;
    if (stopped == 1) break;
    printf("moving  X %6d  Y %6d\n", x, y);
    const struct timespec wait = {0, 100 * 1000 * 1000};
    nanosleep(&wait, NULL);
  }
  positions(card, &x, &y);
  printf("%s X %6d  Y %6d\n", stopped == 1 ? "done   " : "timeout", x, y);
  q5012_close(card);
  return stopped == 1 ? 0 : 1;
}
