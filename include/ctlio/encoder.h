/** @file
 * @brief Encoder modules
 *
 * `ctlio/encoder.h`: quadrature-encoder modules on the parallel bus.
 *
 * Three-channel 32-bit encoder module (q5049W_...): channels 0 to 2, slots
 * 1 to 8; open the slot and call q5049W_Init first. It comes in a basic and
 * an extended variant, told apart at init; the extended one adds input
 * filters, index and external-trigger position latches and a
 * position-compare trigger output. Encoder modes 0 to 3 are named in
 * ModeStr. Results:
 *    0  done (q5049W_Read32BitEncoder on the basic variant: latched x 2 +
 *       enabled of the index latch)
 *   -1  slot outside 1 to 8, the module is not there or not initialised,
 *       a register access failed, or the call is not one of this variant
 *       (index latch on the extended one); an invalid trigger direction
 *   -4  an invalid argument: channel outside 0 to 2, a mode, inversion,
 *       level or distance out of range, or a NULL pointer
 *   -5  not available on this variant or firmware
 * Outputs of a call that fails are left untouched.
 *
 * Three-axis 16-bit encoder module (Q5034_...): axes 1 (X), 2 (Y) and
 * 3 (Z); call Q5034_REGISTRATION, then Q5034_INIT_CARD. The 32-bit
 * positions are kept by the library from the differences between readings:
 * call Q5034_ENCODER32_ISR (or Q5034_GET_ENCODER32) at least once per 32767
 * counts of motion. Readings give 0 for a bad slot or axis; the other calls
 * give -1 for them.
 *
 * No call is thread-safe or signal-safe, except that Q5034_ENCODER32_ISR
 * may run in a slot's interrupt handler when nothing else calls the same
 * slot meanwhile.
 */
#ifndef CTLIO_ENCODER_H
#define CTLIO_ENCODER_H

#include <stdint.h>

#include "ctlio/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/** "Stop", "CW/CCW", "Pulse/Dir", "A/B Phase". */
CTLIO_API extern const char ModeStr[4][32];

/** The driver's version, 0x3100. */
CTLIO_API int q5049W_GetLibVersion(void);
/** Identifies the module and its variant and sets it up; call it once after
 * opening the slot. 0, or -1 when the slot holds no such module. */
CTLIO_API int q5049W_Init(int slot);
/** The firmware version, or a negative result. */
CTLIO_API int q5049W_GetFirmwareVersion(int slot);
/** The channel's counting mode, 0 to 3 (ModeStr names them; else -4). */
CTLIO_API int q5049W_SetMode(int slot, int channel, int mode);
/** 0 or 1 on the basic variant, 0 to 7 on the extended one. */
CTLIO_API int q5049W_SetXOR(int slot, int channel, int xor_bits);
/** Mode and inversion bits in one write, then a reset of the channel. */
CTLIO_API int q5049W_SetEncoderMode(int slot, int channel, int mode, int xor_bits);
/** The channel's counting mode (0 to 3). */
CTLIO_API int q5049W_GetMode(int slot, int channel, uint8_t* mode);
/** The channel's inversion bits. */
CTLIO_API int q5049W_GetXOR(int slot, int channel, uint8_t* xor_bits);
/** The three input line states of the channel, in register order. */
CTLIO_API int q5049W_GetLineStatus(int slot, int channel, uint8_t* lines);
/** The channel's index line (0 or 1). */
CTLIO_API int q5049W_GetIndex(int slot, int channel, uint8_t* index);
/** Sets the channel's count to 0 (its mode and inversion kept). */
CTLIO_API int q5049W_ResetEncoder(int slot, int channel);
/** Latches and reads the raw 32-bit count. */
CTLIO_API int q5049W_ReadVal_32(int slot, int channel, int32_t* value);
/** The position: extended variant the raw count (result 0); basic variant preset + raw count, with
 * result latched x 2 + enabled of the index latch. */
CTLIO_API int q5049W_Read32BitEncoder(int slot, int channel, int32_t* value);
/** The channel's preset (start) value; setting it also resets the channel. */
CTLIO_API int q5049W_SetPresetValue(int slot, int channel, int32_t value);
/** The channel's preset value. */
CTLIO_API int q5049W_GetPresetValue(int slot, int channel, int32_t* value);
/** Enables or disables latching on the index (basic variant, firmware 4 and later; -1 on the
 * extended one). */
CTLIO_API int q5049W_SetIndexLatchStatus(int slot, int channel, int on);
/** The channel's index latch: latched and enabled bits (basic variant, firmware 4 and later; -1 on
 * the extended one). */
CTLIO_API int q5049W_GetIndexLatchStatus(int slot, int channel, uint8_t* latched, uint8_t* enabled);
/** Clears the channel's latched index. */
CTLIO_API int q5049W_ClearLatchedIndex(int slot, int channel);
/** The input frequency in Hz from the period count (basic variant, firmware 3 and later). */
CTLIO_API int q5049W_ReadFreq(int slot, int channel, float* hz);
/** Level 0 to 8 (taken modulo 9): filter of 0, 1, 2, 4 ... 128. */
CTLIO_API int q5049W_SetLowPassFilter(int slot, int channel, int level);
/** The filter level (0 to 8) the channel uses; the output is left unchanged for other register
 * values. */
CTLIO_API int q5049W_GetLowPassFilter(int slot, int channel, uint8_t* level);
/** The position latched by the index (extended variant). */
CTLIO_API int q5049W_ReadIndexLatchedPosition(int slot, int channel, int32_t* position);
/** The position latched by the external trigger (extended variant). */
CTLIO_API int q5049W_ReadExTrigLatchedPosition(int slot, int channel, int32_t* position);
/** The next compare position of the trigger output (extended variant). */
CTLIO_API int q5049W_ReadNextPosition(int slot, int channel, int32_t* position);
/** 0 no latch, 1 latch on the external trigger, 2 its second mode. */
CTLIO_API int q5049W_SetExTrigMode(int slot, int channel, int mode);
/** The external-trigger latch mode, 0 to 2 (extended variant). */
CTLIO_API int q5049W_GetExTrigMode(int slot, int channel, uint8_t* mode);
/** The external signal bit, 0 or 1 (else -4; extended variant). */
CTLIO_API int q5049W_SetExSignal(int slot, int value);
/** The external signal bit (extended variant). */
CTLIO_API int q5049W_GetExSignal(int slot, uint8_t* value);
/** The first position of the trigger output; re-arms the compare (extended variant). */
CTLIO_API int q5049W_SetFirstTrigPosition(int slot, int channel, int32_t position);
/** The first position of the trigger output (extended variant). */
CTLIO_API int q5049W_GetFirstTrigPosition(int slot, int channel, int32_t* position);
/** Direction 0 or 1, distance up to 0xFFFFFF counts. */
CTLIO_API int q5049W_SetTrigDistance(int slot, int channel, int direction, uint32_t distance);
/** The direction and distance between trigger positions (extended variant). */
CTLIO_API int q5049W_GetTrigDistance(int slot, int channel, uint8_t* direction, uint32_t* distance);
/** Switches the trigger output on (re-armed) or off (extended variant). */
CTLIO_API int q5049W_ConfigTriggerOut(int slot, int channel, int on);
/** Whether the trigger output is on (extended variant). */
CTLIO_API int q5049W_GetTriggerOutConfig(int slot, int channel, uint8_t* on);
/** Re-arms the compare output at the first trigger position. */
CTLIO_API int q5049W_ClearNextPosition(int slot, int channel);

/** 1 when the module answers (register 0 reads 13), else 0. */
CTLIO_API int Q5034_REGISTRATION(int slot);
/** Sets the counting mode of the three axes and starts them. */
CTLIO_API int Q5034_INIT_CARD(int slot, uint8_t x_mode, uint8_t y_mode, uint8_t z_mode);
/** The axis's 16-bit reading. */
CTLIO_API uint16_t Q5034_GET_ENCODER(int slot, int axis);
/** Sets the axis's 16-bit counter to 0. */
CTLIO_API int Q5034_RESET_ENCODER(int slot, int axis);
/** The index lines of the three axes (bits 0 to 2). */
CTLIO_API uint8_t Q5034_GET_INDEX(int slot);
/** Extends the three 16-bit readings to 32-bit positions; call it periodically (or from an
 * interrupt handler), at least once per 32768 counts. */
CTLIO_API int Q5034_ENCODER32_ISR(int slot);
/** Sets the axis's 32-bit position to 0. */
CTLIO_API int Q5034_RESET_ENCODER32(int slot, int axis);
/** Runs the update, then gives the axis's 32-bit position. */
CTLIO_API int32_t Q5034_GET_ENCODER32(int slot, int axis);

#ifdef __cplusplus
}
#endif

#endif
