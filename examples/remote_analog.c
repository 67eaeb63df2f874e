/* remote_analog: reads one channel of a remote analog input module on a COM
 * port. On a PC: ctlio-sim demo -- ./remote_analog [PORT ADDRESS CHANNEL] */
#include <stdio.h>
#include <stdlib.h>

#include "ctlio.h"

int main(int argc, char** argv) {
  uint8_t port = (uint8_t)(argc > 1 ? atoi(argv[1]) : 2);
  uint16_t address = (uint16_t)(argc > 2 ? strtol(argv[2], NULL, 0) : 0x01);
  uint16_t channel = (uint16_t)(argc > 3 ? atoi(argv[3]) : 3);

  uint16_t status = Open_Com(port, 9600, 8, 0, 0); /* 9600 baud, 8N1 */
  if (status != 0) {
    fprintf(stderr, "remote_analog: COM%u does not open (status %u)\n", port, status);
    return 1;
  }
  /* port, address, module code, checksum flag, time-out (0.1 s), channel, echo */
  uint16_t params[12] = {port, address, 0x3099, 0, 10, channel, 1};
  float value[16] = {0};
  char sent[100], reply[100];
  status = AnalogIn(params, value, sent, reply);
  printf("sent \"%s\", reply \"%s\", status %u\n", sent, reply, status);
  if (status == 0) printf("channel %u: %g\n", channel, value[0]);
  Close_Com(port);
  return status == 0 ? 0 : 1;
}
