/* counter: count pulses and measure a frequency on the 32-bit
 * counter/frequency module.
 *
 *   ctlio-sim demo.rack -- ./counter [SLOT]
 */
#include <stdio.h>
#include <stdlib.h>

#include "ctlio.h"

int main(int argc, char** argv) {
  int slot = argc > 1 ? atoi(argv[1]) : 6;
  if (Open_SlotAll() != 0) {
    fprintf(stderr, "cannot open the slots\n");
    return 1;
  }
  int r = q5028W_InitDriver(slot);
  if (r != 0) {
    fprintf(stderr, "no counter module in slot %d (%d)\n", slot, r);
    Close_SlotAll();
    return 1;
  }
  /* Channel 0 counts up; channels 2 and 3 count up and down; 4 measures. */
  q5028W_SetChannelMode(slot, 0, 3);
  q5028W_SetChannelMode(slot, 2, 1);
  q5028W_SetChannelMode(slot, 4, 2);
  q5028W_ClrCnt_All(slot);

  uint32_t count = 0, overflow = 0, hz = 0;
  int32_t difference = 0;
  q5028W_ReadCntUp(slot, 0, &count, &overflow);
  q5028W_ReadCntUpDown(slot, 2, &difference, &overflow);
  r = q5028W_ReadFreq(slot, 4, &hz);
  printf("slot %d: channel 0 count %u, pair 1 count %d, channel 4 %s %u Hz\n", slot, count, difference,
         r == 0 ? "at" : "timed out,", hz);
  Close_SlotAll();
  return 0;
}
