/* modbus_server: a small Modbus TCP slave with 16 holding registers that
 * count how often each was read.
 *
 *   ./modbus_server PORT [REQUESTS]
 *
 * Answers unit 1. Serves until REQUESTS requests were answered (0 or none:
 * for ever).
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "ctlio.h"

enum { kRegisters = 16, kUnit = 1 };

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: modbus_server PORT [REQUESTS]\n");
    return 2;
  }
  int port = atoi(argv[1]);
  long requests = argc > 2 ? atol(argv[2]) : 0;
  uint16_t registers[kRegisters] = {0};

  int32_t listener = Open_Socket((uint16_t)port, 0, 0);
  if (listener < 0 || Listen_Socket(listener) != 0) {
    fprintf(stderr, "modbus_server: cannot listen on port %d\n", port);
    return 1;
  }
  printf("listening on port %d\n", port);
  fflush(stdout);
  for (long served = 0; requests == 0 || served < requests;) {
    uint8_t data[256];
    uint32_t function = 0, start = 0, quantity = 0, transaction = 0;
    int32_t client = -1;
    int32_t n = modbusReadE(listener, kUnit, &transaction, &client, &function, data, sizeof data, &start, &quantity, 500);
    if (n == -15) continue; /* nothing yet */
    if (n < 0) continue;    /* a request we cannot take; the client is dropped */
    uint8_t reply[2 * kRegisters];
    uint16_t length = 0;
    uint8_t answer = (uint8_t)function;
    if (function == 3 && quantity >= 1 && start + quantity <= kRegisters) {
      for (uint32_t i = 0; i < quantity; ++i) {
        uint16_t v = registers[start + i]++;
        reply[length++] = (uint8_t)(v >> 8);
        reply[length++] = (uint8_t)v;
      }
    } else if (function == 6 && start < kRegisters) {
      registers[start] = (uint16_t)(data[0] << 8 | data[1]);
      reply[0] = data[0];
      reply[1] = data[1];
      length = 2;
    } else {
      answer = (uint8_t)(function | 0x80); /* exception: illegal function or address */
      reply[0] = function == 3 || function == 6 ? 2 : 1;
      length = 1;
    }
    modbusReplyE(listener, kUnit, transaction, client, answer, reply, length, (uint16_t)start);
    ++served;
  }
  Close_Socket(listener);
  return 0;
}
