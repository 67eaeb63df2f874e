/* modbus_poller: reads holding registers from a Modbus TCP slave, a few
 * times a second, and prints them.
 *
 *   ./modbus_poller HOST_ADDRESS PORT UNIT FIRST COUNT [POLLS]
 *   ./modbus_poller 127.0.0.1 1502 1 0 4 3
 *
 * HOST_ADDRESS is a numeric IPv4 or IPv6 address.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "ctlio.h"

int main(int argc, char** argv) {
  if (argc < 6) {
    fprintf(stderr, "usage: modbus_poller HOST_ADDRESS PORT UNIT FIRST COUNT [POLLS]\n");
    return 2;
  }
  const char* host = argv[1];
  int port = atoi(argv[2]), unit = atoi(argv[3]), first = atoi(argv[4]), count = atoi(argv[5]);
  int polls = argc > 6 ? atoi(argv[6]) : 1;
  if (count < 1 || count > 125) {
    fprintf(stderr, "modbus_poller: COUNT is 1 to 125\n");
    return 2;
  }

  int32_t link = Open_Socket(0, 0, 0); /* a TCP socket on any local port */
  if (link < 0 || Connect_TCP(link, host, port) != 0) {
    fprintf(stderr, "modbus_poller: cannot connect to %s port %d\n", host, port);
    return 1;
  }
  int rc = 0;
  for (int poll = 0; poll < polls; ++poll) {
    uint8_t data[250]; /* registers in wire order: high byte first */
    int32_t r = modbusRequestE(link, (uint8_t)unit, 3, (uint16_t)first, (uint16_t)count, data, sizeof data, 1000, 0);
    if (r != 0) {
      fprintf(stderr, "modbus_poller: request failed with %d%s\n", (int)r, r == 13 ? " (exception reply)" : "");
      rc = 1;
      break;
    }
    for (int i = 0; i < count; ++i) printf("%s%u", i ? " " : "", (unsigned)(data[2 * i] << 8 | data[2 * i + 1]));
    printf("\n");
    fflush(stdout);
    if (poll + 1 < polls) {
      struct timespec pause = {0, 200 * 1000 * 1000};
      nanosleep(&pause, NULL);
    }
  }
  Close_Socket(link);
  return rc;
}
