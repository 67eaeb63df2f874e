/* tests/peers/model.h: the register map every test server serves, written
 * as formulas so that peers and tests agree without sharing tables. */
#ifndef CTLIO_TEST_MODEL_H
#define CTLIO_TEST_MODEL_H

#include <stdint.h>

enum { kModelSize = 2048, kModelUnit = 17 };

static inline int model_coil(int i) { return i % 3 == 0; }
static inline int model_discrete(int i) { return i % 5 == 0; }
static inline uint16_t model_holding(int i) { return (uint16_t)(i * 7 + 1); }
static inline uint16_t model_input(int i) { return (uint16_t)(0x8000 | i); }

#endif
