/** @file
 * @brief Analog output module with FRAM
 *
 * `ctlio/analog_output_fram.h`: the eight-channel analog output module with
 * FRAM (q5090U_...): its range conversions.
 *
 * Range codes: 0 is 0 to 5 V, 1 is 0 to 10 V, 2 is -5 to +5 V, 3 is -10 to
 * +10 V, 4 is 4 to 20 mA, 5 is 0 to 20 mA. A code is 16 bits: unsigned in
 * the unipolar ranges, signed in ranges 2 and 3.
 *
 * FloatToHex_6090 gives the code of a value, truncated toward zero and held
 * within the code's span (0..65535, or -32768..32767 in ranges 2 and 3, so a
 * value beyond the range never wraps to the opposite end); a range above 5,
 * or a value that is not a number, gives 0. HexToFloat_6090 gives the value
 * of a code (the low 16 bits of `code`, unsigned or signed by the range); a
 * range above 5 gives 0. Both are evaluated in double with every
 * intermediate rounded to double, so the 64-bit and 32-bit builds agree.
 * Pure functions: any thread, no slot needed.
 */
#ifndef CTLIO_ANALOG_OUTPUT_FRAM_H
#define CTLIO_ANALOG_OUTPUT_FRAM_H

#include <stdint.h>

#include "ctlio/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/** The code of `value` in `range` (see above); 0 for a range above 5 or a
 * value that is not a number. */
CTLIO_API int32_t FloatToHex_6090(int range, float value);
/** The value of the low 16 bits of `code` in `range`; 0 for a range above 5. */
CTLIO_API float HexToFloat_6090(int range, int32_t code);

#ifdef __cplusplus
}
#endif

#endif
