// slot/chip/chip_api.h: visibility of the chip-protocol classes.
//
// The module drivers are their callers inside the library; the simulator
// build also lets its tests drive them directly against the chip models.
// The Linux build's version script keeps them local.
#pragma once

#define CTLIO_CHIP_API __attribute__((visibility("default")))
