/* list_modules: names the module in every slot, drives an output and reads
 * an input. Runs on a controller, or on a PC under ctlio-sim:
 *
 *   ctlio-sim demo.rack -- ./list_modules [OUTPUT_SLOT INPUT_SLOT]
 */
#include <stdio.h>
#include <stdlib.h>

#include "ctlio.h"

int main(int argc, char** argv) {
  int out_slot = argc > 1 ? atoi(argv[1]) : 2;
  int in_slot = argc > 2 ? atoi(argv[2]) : 1;

  if (Open_SlotAll() != 0) {
    fprintf(stderr, "list_modules: cannot open the slot devices\n");
    return 1;
  }
  printf("platform %u\n", GetPlatform());
  for (int slot = 1; slot <= 8; ++slot) {
    char name[18];
    GetExactlyNameOfModule(slot, name);
    printf("slot %d: %s (type 0x%02X)\n", slot, name, GetModuleType(slot));
  }

  if (DO_16(out_slot, 0x8001) != 0) fprintf(stderr, "list_modules: output write failed\n");
  printf("slot %d outputs read back 0x%04X\n", out_slot, DO_16_RB(out_slot));
  printf("slot %d inputs 0x%04X\n", in_slot, DI_16(in_slot));

  Close_SlotAll();
  return 0;
}
