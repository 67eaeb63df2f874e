/* tests/peers/modbus_peer.c: an independent Modbus peer for the tests, built
 * on the system's libmodbus.
 *
 *   modbus_peer server tcp <node>              serve the model; prints "port N"
 *   modbus_peer server rtu <device> <unit>     serve the model on a tty
 *   modbus_peer client tcp <node> <port> <unit> run the script, exit 0 if all passed
 *   modbus_peer client rtu <device> <unit>
 *   modbus_peer bench <node> <port> <count>    read-holding-registers round trips
 *   modbus_peer bench rtu <device> <unit> <count>  the same on a tty
 */
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <modbus/modbus.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "model.h"

/* Plays either end of a Modbus link through libmodbus, with main picking the role from the
   arguments. Once set up, a server answers from a map filled by the formulas in model.h until it
   is killed; client writes change that map and last across connections. The client checks what it
   reads against the same formulas, and the bench times repeated reads. Exit status 2 means a bad
   command line or failed setup, 1 a failed check or bench read. */
static modbus_mapping_t* make_map(void) {
  modbus_mapping_t* m = modbus_mapping_new(kModelSize, kModelSize, kModelSize, kModelSize);
  if (m == NULL) exit(2);
  for (int i = 0; i < kModelSize; ++i) {
    m->tab_bits[i] = (uint8_t)model_coil(i);
    m->tab_input_bits[i] = (uint8_t)model_discrete(i);
    m->tab_registers[i] = model_holding(i);
    m->tab_input_registers[i] = model_input(i);
  }
  return m;
}

/* Port "0" lets the system pick a free port, which getsockname then reveals. Clients are served
   one at a time; others wait in the listen backlog. */
static int serve_tcp(const char* node) {
  modbus_t* ctx = modbus_new_tcp_pi(node, "0");
  modbus_mapping_t* map = make_map();
  int listener = modbus_tcp_pi_listen(ctx, 4);
  if (listener < 0) return 2;
  struct sockaddr_storage ss;
  socklen_t len = sizeof ss;
  getsockname(listener, (struct sockaddr*)&ss, &len);
  int port = ntohs(ss.ss_family == AF_INET6 ? ((struct sockaddr_in6*)&ss)->sin6_port
                                            : ((struct sockaddr_in*)&ss)->sin_port);
  printf("port %d\n", port);
  fflush(stdout);
  for (;;) {
    /* The accept returns the client's socket and leaves the listener's. */
    int s = modbus_tcp_pi_accept(ctx, &listener);
    if (s < 0) continue;
    uint8_t req[MODBUS_TCP_MAX_ADU_LENGTH];
    for (;;) {
      int n = modbus_receive(ctx, req);
      /* Zero marks a request to ignore, while a negative result ends this connection and returns
         to accept. */
      if (n == 0) continue;
      if (n < 0) break;
      modbus_reply(ctx, req, n, map);
    }
    close(s);
  }
}

static int serve_rtu(const char* device, int unit) {
  modbus_t* ctx = modbus_new_rtu(device, 9600, 'N', 8, 1);
  modbus_mapping_t* map = make_map();
  modbus_set_slave(ctx, unit);
  if (modbus_connect(ctx) != 0) return 2;
  printf("ready\n");
  fflush(stdout);
  for (;;) {
    uint8_t req[MODBUS_RTU_MAX_ADU_LENGTH];
    int n = modbus_receive(ctx, req);
    /* Requests for other units (0) and receive errors (-1) get no reply, and the loop keeps
       listening. */
    if (n > 0) modbus_reply(ctx, req, n, map);
  }
}

static int failures = 0;
/* Counts the failure and carries on, so one run reports each step that failed. */
#define CHECK(cond, what)                                         \
  do {                                                            \
    if (!(cond)) {                                                \
      printf("FAIL %s (%s)\n", what, modbus_strerror(errno));    \
      ++failures;                                                 \
    }                                                             \
  } while (0)

/* The model reads must come before the writes, which change coils 20 to 29 and registers 8 and 30
   to 34 inside the ranges read here. For the same reason a second run needs a server with a fresh
   map. */
static int run_script(modbus_t* ctx) {
  uint8_t bits[64];
  uint16_t regs[128];
  int ok = modbus_read_bits(ctx, 10, 20, bits) == 20;
  /* A failed read leaves ok at 0, which skips the comparison of a buffer that was not filled. */
  for (int i = 0; ok && i < 20; ++i) ok = bits[i] == model_coil(10 + i);
  CHECK(ok, "read coils");
  ok = modbus_read_input_bits(ctx, 3, 13, bits) == 13;
  for (int i = 0; ok && i < 13; ++i) ok = bits[i] == model_discrete(3 + i);
  CHECK(ok, "read discrete inputs");
  ok = modbus_read_registers(ctx, 5, 10, regs) == 10;
  for (int i = 0; ok && i < 10; ++i) ok = regs[i] == model_holding(5 + i);
  CHECK(ok, "read holding registers");
  ok = modbus_read_input_registers(ctx, 100, 4, regs) == 4;
  for (int i = 0; ok && i < 4; ++i) ok = regs[i] == model_input(100 + i);
  CHECK(ok, "read input registers");
  /* 125 registers is the most that one Modbus read may ask for. */
  ok = modbus_read_registers(ctx, 0, 125, regs) == 125;
  for (int i = 0; ok && i < 125; ++i) ok = regs[i] == model_holding(i);
  CHECK(ok, "read 125 registers");
  CHECK(modbus_write_bit(ctx, 7, 1) == 1 && modbus_read_bits(ctx, 7, 1, bits) == 1 && bits[0] == 1, "write coil");
  CHECK(modbus_write_register(ctx, 8, 0xBEEF) == 1 && modbus_read_registers(ctx, 8, 1, regs) == 1 &&
            regs[0] == 0xBEEF, "write register");
  /* Ten coils need two bytes on the wire, here 0x35 and 0x03 with the lowest coil in bit 0, so
     packing across a byte boundary is covered. */
  uint8_t pattern[10] = {1, 0, 1, 0, 1, 1, 0, 0, 1, 1};
  ok = modbus_write_bits(ctx, 20, 10, pattern) == 10 && modbus_read_bits(ctx, 20, 10, bits) == 10;
  for (int i = 0; ok && i < 10; ++i) ok = bits[i] == pattern[i];
  CHECK(ok, "write coils");
  /* 0x300 would come back as 3 if one side swapped the register bytes. */
  uint16_t values[5] = {1, 2, 0x300, 0xFFFF, 5};
  ok = modbus_write_registers(ctx, 30, 5, values) == 5 && modbus_read_registers(ctx, 30, 5, regs) == 5;
  for (int i = 0; ok && i < 5; ++i) ok = regs[i] == values[i];
  CHECK(ok, "write registers");
  /* Address 4000 lies beyond kModelSize (2048), so the server must refuse it with an illegal data
     address exception. */
  CHECK(modbus_read_registers(ctx, 4000, 1, regs) == -1 && errno == EMBXILADD, "exception reply");
  printf(failures == 0 ? "ok\n" : "failed\n");
  return failures == 0 ? 0 : 1;
}

static int client(modbus_t* ctx, int unit) {
  if (ctx == NULL) return 2;
  modbus_set_slave(ctx, unit);
  modbus_set_response_timeout(ctx, 2, 0);
  /* The peer may not be ready yet: up to 52 attempts with 20 ms between them, about one second of
     waiting. */
  for (int tries = 0; modbus_connect(ctx) != 0; ++tries) {
    if (tries > 50) return 2;
    usleep(20000);
  }
  const int status = run_script(ctx);
  modbus_close(ctx);
  modbus_free(ctx);
  return status;
}

static int bench_on(modbus_t* ctx, long count) {
  /* The null check also covers contexts that bench and bench_rtu could not create. */
  if (ctx == NULL || modbus_connect(ctx) != 0) return 2;
  uint16_t regs[10];
  struct timespec a, b;
  clock_gettime(CLOCK_MONOTONIC, &a);
  for (long i = 0; i < count; ++i)
    if (modbus_read_registers(ctx, 0, 10, regs) != 10) return 1;
  clock_gettime(CLOCK_MONOTONIC, &b);
  /* The nanosecond part may be negative and still add up: from 1.9 s to 2.1 s gives 1 - 0.8 = 0.2
     s. */
  double s = (double)(b.tv_sec - a.tv_sec) + (double)(b.tv_nsec - a.tv_nsec) / 1e9;
  /* Prints round trips per second: 1000 reads in 0.5 s give 2000. */
  printf("%.0f\n", (double)count / s);
  modbus_close(ctx);
  modbus_free(ctx);
  return 0;
}

static int bench(const char* node, const char* port, long count) {
  return bench_on(modbus_new_tcp_pi(node, port), count);
}

static int bench_rtu(const char* device, int unit, long count) {
  modbus_t* ctx = modbus_new_rtu(device, 9600, 'N', 8, 1);
  /* Serial requests carry a unit address, so it must be set before the first read. */
  if (ctx != NULL) modbus_set_slave(ctx, unit);
  return bench_on(ctx, count);
}

int main(int argc, char** argv) {
  /* Output to a pipe is fully buffered by default; line buffering hands each line to the reader at
     once. */
  setvbuf(stdout, NULL, _IOLBF, 0);
  if (argc >= 4 && strcmp(argv[1], "server") == 0 && strcmp(argv[2], "tcp") == 0) return serve_tcp(argv[3]);
  if (argc >= 5 && strcmp(argv[1], "server") == 0 && strcmp(argv[2], "rtu") == 0)
    return serve_rtu(argv[3], atoi(argv[4]));
  if (argc >= 6 && strcmp(argv[1], "client") == 0 && strcmp(argv[2], "tcp") == 0)
    return client(modbus_new_tcp_pi(argv[3], argv[4]), atoi(argv[5]));
  if (argc >= 5 && strcmp(argv[1], "client") == 0 && strcmp(argv[2], "rtu") == 0)
    return client(modbus_new_rtu(argv[3], 9600, 'N', 8, 1), atoi(argv[4]));
  /* Must precede the plain bench test, which would also match these arguments and take "rtu" as
     the node. */
  if (argc >= 6 && strcmp(argv[1], "bench") == 0 && strcmp(argv[2], "rtu") == 0)
    return bench_rtu(argv[3], atoi(argv[4]), atol(argv[5]));
  if (argc >= 5 && strcmp(argv[1], "bench") == 0) return bench(argv[2], argv[3], atol(argv[4]));
  fprintf(stderr, "usage: see the comment at the top of modbus_peer.c\n");
  return 2;
}
