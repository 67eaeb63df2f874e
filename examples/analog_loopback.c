/* analog_loopback: drives an analog output and reads it back on an analog
 * input wired to it: output channel 0 of the output module to differential
 * input pair 3 of the input module (on the demo rack: "wire 5 0 4 3").
 *
 *   ctlio-sim demo.rack -- ./analog_loopback [AO_SLOT AI_SLOT]
 */
#include <stdio.h>
#include <stdlib.h>

#include "ctlio.h"

int main(int argc, char** argv) {
  int ao = argc > 2 ? atoi(argv[1]) : 5, ai = argc > 2 ? atoi(argv[2]) : 4;
  if (Open_SlotAll() != 0) {
    fprintf(stderr, "cannot open the slots\n");
    return 1;
  }
  int r = Q5086_Initial(ao);
  if (r != 0) {
    fprintf(stderr, "no analog output module in slot %d (%d)\n", ao, r);
    Close_SlotAll();
    return 1;
  }
  r = Q5099_Init(ai);
  if (r == -1 || r == -15) {
    fprintf(stderr, "no analog input module in slot %d (%d)\n", ai, r);
    Close_SlotAll();
    return 1;
  }
  static const float kVolts[] = {-7.5f, -2.5f, 0.0f, 2.5f, 7.5f};
  int status = 0;
  for (size_t i = 0; i < sizeof kVolts / sizeof kVolts[0]; ++i) {
    float read = 0;
    if (Q5086_VoltageOut(ao, 0, kVolts[i]) != 0 || Q5099_ReadAI_AVG(ai, 3, 0, 16, &read) != 0) {
      fprintf(stderr, "%.3f V: the loop failed\n", kVolts[i]);
      status = 1;
      break;
    }
    printf("out %7.3f V  in %7.3f V\n", kVolts[i], read);
  }
  Q5086_VoltageOut(ao, 0, 0.0f);
  Close_SlotAll();
  return status;
}
