/** @file
 * @brief Remote serial modules
 *
 * `ctlio/remote.h`: remote serial I/O modules on the COM ports: analog and
 * digital I/O, alarms, displays, linear mapping, the counter module, host
 * watchdog, safe and power-on values and module status.
 *
 * Calling convention: status = f(params, fvalues, sendText, replyText).
 *   params[0] COM port (opened with Open_Com), [1] module address 0 to 255,
 *   [2] module code (the model number in hex digits, e.g. 0x3099), [3]
 *   checksum flag, [4] time-out per reply character in tenths of a second,
 *   [5] channel or main value, [6] echo flag, [7] onward per function.
 *   An address above 255 is refused with 13, never cut to another module's;
 *   a port word above 255 is no port (2), never cut to another port.
 *   params are 16-bit words, except ClearDigitalInCounter, DigitalInLatch and
 *   ClearDigitalInLatch (32-bit words, same meanings).
 *   fvalues: single-precision values in or out (unused by digital members).
 *   sendText, replyText: 100-byte caller buffers, written only when the echo
 *   flag is 1: the command and the reply (without CR, with the checksum
 *   digits), cut to 99 characters and always NUL-terminated.
 *
 * Status words: 0 success; 1, 2, 15 from the exchange (failed, bad or
 * unopened port, time-out); 4 value out of range or not representable in
 * the command's field (NaN included); 12 wrong first character, length or
 * content of the reply; 13 parameter error; 17 module code not supported;
 * 18 channel out of range; 19 under range; 20 over range; 21 counter number,
 * 22 counter value, 23 gate mode; 24 digital-input counter channel. Every
 * check on codes, channels and values happens before anything is sent.
 * A reply that is short, garbled or longer than its values is 12 and never
 * gives values; a function never writes more values than its module has
 * channels. Numbers are written and read in the C locale whatever the
 * application's locale; values go out from their shortest decimal text.
 *
 * Not re-entrant: the family builds commands and receives replies in shared
 * static buffers (251 bytes each). Serialise all calls; never call from a
 * signal handler.
 */
#ifndef CTLIO_REMOTE_H
#define CTLIO_REMOTE_H

#include <stdint.h>

#include "ctlio/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- analog input: "#AA" + channel digit; replies '>' + value. */
/** fvalues[0] = reading; 19 and 20 for the under- and over-range texts (the value is still set).
 * 0x3067: fvalues[10] = firmware version; params[8] = 1 sends the channel pre-command first. */
CTLIO_API uint16_t AnalogIn(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** As AnalogIn, for modules set to percent of full scale. */
CTLIO_API uint16_t AnalogInFsr(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** params[7] = raw 16-bit reading, for modules set to hex (two's complement). */
CTLIO_API uint16_t AnalogInHex(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** Every channel in one reply. params[7] form: 2 hex into params[8] onward (one word per channel, up
 * to params[15]); 0, 1, 3 float into fvalues[0] onward; other forms return 0 with no output. */
CTLIO_API uint16_t AnalogInAll(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** AnalogInAll for the eight-channel modules only. */
CTLIO_API uint16_t AnalogIn8(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** Eight raw channels scaled to the input range code in params[2] (8 to 13). */
CTLIO_API uint16_t In8_3099(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** Reads `count` modules in turn into values[8*i ...]: 0; 17 at the first unsupported code; 1 at the first
 * failed module (or null arrays). */
CTLIO_API uint16_t NetworkAnalogIn(uint16_t port, uint16_t count, uint16_t timeout, uint16_t* addresses, uint16_t* codes, uint16_t* ranges, uint16_t* checksums, float* values);
/* ---- analog output. */
/** Writes fvalues[0] (channel params[5] where the module has several). */
CTLIO_API uint16_t AnalogOut(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** Writes the raw value params[7] (three hex digits). */
CTLIO_API uint16_t AnalogOutHex(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** Writes fvalues[0] in percent of full scale (0 to 999.99). */
CTLIO_API uint16_t AnalogOutFsr(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** Reads back the output (params[5] 0 last value sent, 1 current output; params[7] channel) into fvalues[0]. */
CTLIO_API uint16_t AnalogOutReadBack(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** As AnalogOutReadBack, in percent of full scale. */
CTLIO_API uint16_t AnalogOutReadBackFsr(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** Raw read-back into params[9]. */
CTLIO_API uint16_t AnalogOutReadBackHex(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** params[5] = 1 when the thermocouple is open. */
CTLIO_API uint16_t ThermocoupleOpen_3007(uint16_t* params, float* fvalues, char* sendText, char* replyText);

/** ---- digital output: params[5] the value (bits above the module's outputs are dropped; modules with a
 * value limit give 4 above it). DigitalBitOut: params[7] bit, params[8] 0 or 1. */
CTLIO_API uint16_t DigitalOut(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** Sets one output: params[7] the bit, params[8] its value (0 or 1, else 4). */
CTLIO_API uint16_t DigitalBitOut(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** The 0x3067 outputs: params[5] 0 to 3 (else 4); params[7] non-zero selects the second output
 * group. Other codes 17. */
CTLIO_API uint16_t DigitalOut_3067(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** params[5] = the outputs as the module holds them. */
CTLIO_API uint16_t DigitalOutReadBack(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** ---- digital input: params[5] = the inputs; counters (params[5] channel) into params[7]. */
CTLIO_API uint16_t DigitalIn(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** The event counter of input channel params[5] into params[7] (24 for a channel the module lacks). */
CTLIO_API uint16_t DigitalInCounterRead(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** 32-bit params words: clear a counter (params[5] channel), read the latched inputs (params[5] 1 high,
 * 0 low) into params[7], clear the latches. */
CTLIO_API uint16_t ClearDigitalInCounter(uint32_t* params, float* fvalues, char* sendText, char* replyText);
/** The inputs latched high (params[5] non-zero) or low (0) into params[7], masked to the module's
 * channels. */
CTLIO_API uint16_t DigitalInLatch(uint32_t* params, float* fvalues, char* sendText, char* replyText);
/** Clears the latched inputs. */
CTLIO_API uint16_t ClearDigitalInLatch(uint32_t* params, float* fvalues, char* sendText, char* replyText);
/** Reads `count` modules' inputs into values[i]: 0; 1 at the first failed module. */
CTLIO_API uint16_t NetworkDigitalIn(uint16_t port, uint16_t count, uint16_t timeout, uint16_t* addresses, uint16_t* codes, uint16_t* unused, uint16_t* checksums, uint16_t* values);
/** ---- alarms and event counters of the analog input modules. */
CTLIO_API uint16_t EnableAlarm(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** Disables the alarm (0x3083: the high or low alarm, params[5], of channel params[7]). */
CTLIO_API uint16_t DisableAlarm(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** Clears a latched alarm (0x3083: the high or low alarm, params[5], of channel params[7]). */
CTLIO_API uint16_t ClearLatchAlarm(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** fvalues[0] the limit; params[5] 1 high, 0 low; params[7] the input range code (its decimals). */
CTLIO_API uint16_t SetAlarmLimitValue(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** The high (params[5] non-zero) or low limit into fvalues[0] (0x3083: of channel params[7]). */
CTLIO_API uint16_t ReadAlarmLimitValue(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** The alarm output states into params[7] and params[8] (0x3083: params[8] only). */
CTLIO_API uint16_t ReadOutputAlarmState(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** The event counter into params[7] (codes 0x3007, 0x3020, 0x3085, 0x3067; others 17). */
CTLIO_API uint16_t ReadEventCounter(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** Clears the event counter (codes as ReadEventCounter). */
CTLIO_API uint16_t ClearEventCounter(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** ---- LED displays: params[5] what the display shows. */
CTLIO_API uint16_t SetLedDisplay(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** SetLedDisplay for the 0x3075 only: params[5] 0 to 2 (else 18). */
CTLIO_API uint16_t SetLedDisplay_3075(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** What the display shows into params[5] (0x3067, 0x3075, 0x3030; others 17). */
CTLIO_API uint16_t GetLedDisplay(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** GetLedDisplay for the 0x3075 only. */
CTLIO_API uint16_t GetLedDisplay_3075(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** ---- linear mapping: input range mapped to an output inside the module. SetupLinearMapping:
 * fvalues[0..1] source low and high, fvalues[2..3] target low and high, params[7] range code; every
 * value is checked before the first command goes out. */
CTLIO_API uint16_t EnableLinearMapping(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** Switches the module's linear mapping off. */
CTLIO_API uint16_t DisableLinearMapping(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** Whether linear mapping is on, into params[5]. */
CTLIO_API uint16_t ReadLinearMappingStatus(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** The source range (low, high) of the mapping into fvalues[0] and fvalues[1] (0x3085, 0x3067). */
CTLIO_API uint16_t ReadSourceValueOfLM(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** The target range (low, high) of the mapping into fvalues[0] and fvalues[1] (0x3085, 0x3067). */
CTLIO_API uint16_t ReadTargetValueOfLM(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** Sets source and target ranges (see above) and the input range code params[7]. */
CTLIO_API uint16_t SetupLinearMapping(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** ---- the counter module 0x3033: params[5] counter 0 or 1 (21). Counter values read into params[7]
 * (high 16 bits) and params[8]; values written 0 to 4294967295 (22), fractions cut. */
CTLIO_API uint16_t CounterIn_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** The counter's maximum value into params[7] (high 16 bits) and params[8]. */
CTLIO_API uint16_t ReadCounterMaxValue_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** Sets the counter's maximum to `value` (0 to 4294967295, else 22). */
CTLIO_API uint16_t SetCounterMaxValue_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText, double value);
/** The counter's alarm limit into params[7] (high 16 bits) and params[8]. */
CTLIO_API uint16_t ReadAlarmLimitValue_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** Sets the counter's alarm limit to `value` (0 to 4294967295, else 22). */
CTLIO_API uint16_t SetAlarmLimitValue_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText, double value);
/** Enables the counter's alarm. */
CTLIO_API uint16_t EnableCounterAlarm_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** Disables the counter's alarm. */
CTLIO_API uint16_t DisableCounterAlarm_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** Enables the alarm latched (params[5] 1) or momentary (0); other values 21. */
CTLIO_API uint16_t EnableCounterAlarm_3033D(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** Disables the alarm. */
CTLIO_API uint16_t DisableCounterAlarm_3033D(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** The counter's status digit into params[7]. */
CTLIO_API uint16_t ReadCounterStatus_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** Clears the counter. */
CTLIO_API uint16_t ClearCounter_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** The alarm states into params[7] and the output states into params[8]. */
CTLIO_API uint16_t ReadOutputAlarmState_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** Sets the input signal mode params[5]. */
CTLIO_API uint16_t SetInputSignalMode_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** The input signal mode into params[7]. */
CTLIO_API uint16_t ReadInputSignalMode_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** Sets the counter's preset value to `value` (0 to 4294967295, else 22). */
CTLIO_API uint16_t PresetCounterValue_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText, double value);
/** The counter's preset value into params[7] (high 16 bits) and params[8]. */
CTLIO_API uint16_t ReadPresetCounterValue_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** The start/stop command "$AA5" with the digits params[5] and params[7]. */
CTLIO_API uint16_t StartCounting_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** Sets the module mode params[5]. */
CTLIO_API uint16_t SetModuleMode_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** The module mode into params[5]. */
CTLIO_API uint16_t ReadModuleMode_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** Sets the high or low trigger level to fvalues[0] volts, 0.0 to 5.0 in tenths (19 below, 20
 * above). */
CTLIO_API uint16_t SetLevelVolt_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** The high or low trigger level into fvalues[0], in volts. */
CTLIO_API uint16_t ReadLevelVolt_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** Sets the minimum high or low signal width to `width` microseconds (0 to 65535, else 22). */
CTLIO_API uint16_t SetMinSignalWidth_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText, uint32_t width);
/** The minimum high or low signal width into params[7], in microseconds. */
CTLIO_API uint16_t ReadMinSignalWidth_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** Sets the gate mode params[5] (0 to 2, else 23). */
CTLIO_API uint16_t SetGateMode_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** The gate mode into params[5]. */
CTLIO_API uint16_t ReadGateMode_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** Shows a value on the module's LED display. */
CTLIO_API uint16_t DataToLED_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** Writes the module's configuration (the "%" command with its five two-digit fields). */
CTLIO_API uint16_t SetConfiguration_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** ---- host watchdog: HostIsOK broadcasts the host-alive message (no reply). */
CTLIO_API uint16_t HostIsOK(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** Enables (params[5] 1) or disables the host watchdog with the time value params[7] (0 to 255). */
CTLIO_API uint16_t ToSetupHostWatchdog(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** The host watchdog's enable flag into params[5] and its time value into params[7]. */
CTLIO_API uint16_t ToReadHostWatchdog(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** Whether the host watchdog has expired, into params[5]. */
CTLIO_API uint16_t ReadModuleHostWatchdogStatus(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** Clears the expired state of the host watchdog. */
CTLIO_API uint16_t ResetModuleHostWatchdogStatus(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** ---- module status: reset flag into params[5]; address and configuration codes into params[7..10]. */
CTLIO_API uint16_t ReadModuleResetStatus(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** The module's address and three configuration codes into params[7] to params[10]. */
CTLIO_API uint16_t ReadConfigStatus(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** ---- safe and power-on values: the setters send the output command, then the store command; when
 * the store fails the output has already been applied. */
CTLIO_API uint16_t SetSafeValueForDo(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** As SetSafeValueForDo, for the power-on value. */
CTLIO_API uint16_t SetPowerOnValueForDo(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** The safe value of the digital outputs into params[5]. */
CTLIO_API uint16_t ReadSafeValueForDo(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** The power-on value of the digital outputs into params[5]. */
CTLIO_API uint16_t ReadPowerOnValueForDo(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** Sets the safe value of an analog output to fvalues[0] (channel params[5] where the module has
 * several). */
CTLIO_API uint16_t SetSafeValueForAo(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** Sets the power-on value of an analog output to fvalues[0] (channel params[5] where the module
 * has several). */
CTLIO_API uint16_t SetPowerOnValueForAo(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** The safe value of an analog output into fvalues[0]. */
CTLIO_API uint16_t ReadSafeValueForAo(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** The power-on value of an analog output of the 0x3086 (channel params[5], 0 to 3) into
 * fvalues[0]. */
CTLIO_API uint16_t ReadPowerOnValueForAo(uint16_t* params, float* fvalues, char* sendText, char* replyText);
/** The power-on (params[5]) and safe (params[7]) values, each 0 to 3, of the 0x3007, 0x3020 and
 * 0x3085 outputs. */
CTLIO_API uint16_t SetPowerOnSafeValue(uint16_t* params, float* fvalues, char* sendText, char* replyText);

#ifdef __cplusplus
}
#endif

#endif
