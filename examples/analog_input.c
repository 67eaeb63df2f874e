/* analog_input: calibrated readings of the analog input module, averaged
 * over sixteen conversions.
 *
 *   ctlio-sim demo.rack -- ./analog_input [SLOT]
 */
#include <stdio.h>
#include <stdlib.h>

#include "ctlio.h"

int main(int argc, char** argv) {
  int slot = argc > 1 ? atoi(argv[1]) : 4;
  if (Open_SlotAll() != 0) {
    fprintf(stderr, "cannot open the slots\n");
    return 1;
  }
  int r = Q5099_Init(slot);
  if (r == -1 || r == -15) {
    fprintf(stderr, "no analog input module in slot %d (%d)\n", slot, r);
    Close_SlotAll();
    return 1;
  }
  if (r < 0) fprintf(stderr, "slot %d: calibration unusable (%d), defaults applied\n", slot, r);
  /* Pairs 0 and 1 in the +-10 V range, pair 2 in the current range. */
  static const int channels[3] = {0, 1, 2}, ranges[3] = {0, 0, 4};
  for (int i = 0; i < 3; ++i) {
    float value = 0;
    r = Q5099_ReadAI_AVG(slot, channels[i], ranges[i], 16, &value);
    if (r != 0) {
      fprintf(stderr, "channel %d: reading failed (%d)\n", channels[i], r);
      Close_SlotAll();
      return 1;
    }
    printf("slot %d channel %d: %.3f %s\n", slot, channels[i], value, ranges[i] == 4 ? "mA" : "V");
  }
  Close_SlotAll();
  return 0;
}
