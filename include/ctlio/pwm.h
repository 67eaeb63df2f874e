/** @file
 * @brief PWM module
 *
 * `ctlio/pwm.h`: the eight-channel PWM output module.
 *
 * Each channel makes a pulse train from a 1 MHz time base: a high time and
 * a low time of up to 65535 counts behind a prescaler of 1 to 128, running
 * continuously or for a burst of pulses, started by software, by a
 * synchronous start of several channels or by one of two trigger inputs.
 * Slots are 1 to 8, channels 0 to 7; open the slot first and call
 * q5091W_Init once. The library keeps each channel's configuration and the
 * frequency and duty actually programmed. Results:
 *    0  done
 *   -1  the module does not identify itself, a register access failed, a
 *       start whose control write failed, or an invalid mode
 *   -2  slot outside 1 to 8
 *   -3  channel outside 0 to 7, or a NULL output pointer
 *   -4  the module did not confirm the channel selection
 *   -5  high time out of range (above 0x7FFFFF counts, or a period below
 *       2 counts, or a frequency of 0 or one too high to program)
 *   -6  low time above 0x7FFFFF counts
 * Arguments are checked before anything is written. Outputs of a call that
 * fails are left untouched.
 *
 * Register 7 selects the channel for the writes that follow: serialise the
 * calls on one module, and never call them from a signal handler.
 */
#ifndef CTLIO_PWM_H
#define CTLIO_PWM_H

#include <stdint.h>

#include "ctlio/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/** The driver's version, 0x2003. */
CTLIO_API int q5091W_GetLibVersion(void);
/** Stops every channel, leaving each with its enable bit set. */
CTLIO_API int q5091W_Init(int slot);
/** Register 6, or a negative result. */
CTLIO_API int q5091W_GetFirmwareVersion(int slot);

/** Frequency in Hz (0 is 1 Hz; above 500000 the fastest, 500 kHz) and duty
 * in % (0 is 1 %, below 0 or above 99 is 99 %). */
CTLIO_API int q5091W_SetPWMDuty(int slot, int channel, uint32_t hz, int duty);
/** Frequency in 0.1 Hz, duty in 0.1 % (above 1000 is 100 %). */
CTLIO_API int q5091W_SetPWMDuty_Deci(int slot, int channel, uint32_t decihz, uint32_t deciduty);
/** Frequency in Hz, duty in % clamped to 0 to 100. */
CTLIO_API int q5091W_SetPWMDuty_Float(int slot, int channel, float hz, float duty);
/** High and low time in 1 MHz counts. A high time of the whole period is
 * programmed as one count less, a high time of 0 as one count. */
CTLIO_API int q5091W_SetPWMDutyCount(int slot, int channel, uint32_t high, uint32_t low);
/** The frequency (0.1 Hz) and duty (0.1 %) last programmed. */
CTLIO_API int q5091W_GetRealPWMDuty_Deci(int slot, int channel, uint32_t* decihz, uint32_t* deciduty);

/** Mode 0 continuous, 1 burst (the burst count becomes 1). */
CTLIO_API int q5091W_SetPWMCountMode(int slot, int channel, int mode);
/** The number of pulses a burst-mode channel sends when started. */
CTLIO_API int q5091W_SetBurstCount(int slot, int channel, uint32_t count);
/** Starts the channel (continuous, or one burst). */
CTLIO_API int q5091W_PWM_Start(int slot, int channel);
/** Stops the channel. */
CTLIO_API int q5091W_PWM_Stop(int slot, int channel);

/** Synchronous start: SetSyncChannel adds a channel (enabling it) to the
 * set that Sync_Start and Sync_Stop start and stop together, or takes it
 * out; GetSyncChannel stores each channel's membership (0 or 1) in
 * `flags[0..7]`. 0 or a negative result. */
///@{
CTLIO_API int q5091W_SetSyncChannel(int slot, int channel, int on);
CTLIO_API int q5091W_GetSyncChannel(int slot, uint32_t flags[8]);
CTLIO_API int q5091W_Sync_Start(int slot);
CTLIO_API int q5091W_Sync_Stop(int slot);
///@}
/** Mode 0 none, 1 trigger input 1, 2 trigger input 2. Reading gives -1 (and
 * mode -1) when both are set. */
///@{
CTLIO_API int q5091W_SetHardwareTrigChannel(int slot, int channel, int mode);
CTLIO_API int q5091W_GetHardwareTrigChannel(int slot, int channel, int32_t* mode);
///@}

/** Running channels (firmware 3 and later; all 0 before) and the digital
 * inputs: the mask and one flag per channel. */
///@{
CTLIO_API int q5091W_GetPWMActiveState(int slot, uint32_t* mask, uint32_t flags[8]);
CTLIO_API int q5091W_GetDI(int slot, uint32_t* mask, uint32_t flags[8]);
///@}

#ifdef __cplusplus
}
#endif

#endif
