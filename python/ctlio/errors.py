"""Errors that carry the library's status code and its meaning."""


class CtlioError(Exception):
    """A library call failed.

    Attributes: ``function`` (the C function), ``code`` (its result) and
    ``meaning`` (the family's text for that result).
    """

    def __init__(self, function, code, meaning=None):
        self.function = function
        self.code = code
        self.meaning = meaning or "failed"
        super().__init__("%s: %s (%d)" % (function, self.meaning, code))


# The status words of the COM ports and the remote-module families.
SERIAL_STATUS = {
    1: "exchange failed or wrong checksum",
    2: "bad or unopened port",
    3: "baud rate not supported",
    4: "value out of range",
    12: "bad reply",
    13: "parameter error",
    15: "no reply in time",
    17: "module code not supported",
    18: "channel out of range",
    19: "under range",
    20: "over range",
    21: "bad counter number",
    22: "bad counter value",
    23: "bad gate mode",
    24: "bad digital-input counter channel",
    65535: "write failed",
}

MODBUS_STATUS = {
    1: "function not supported",
    11: "more than 2048 bytes received",
    12: "bad reply",
    13: "exception reply",
    15: "no reply in time",
    20: "request, reply or data too long",
    -1: "link error (bad port or connection)",
}

MODBUS_EXCEPTIONS = {
    1: "illegal function",
    2: "illegal data address",
    3: "illegal data value",
    4: "server device failure",
    5: "acknowledge",
    6: "server device busy",
    8: "memory parity error",
    10: "gateway path unavailable",
    11: "gateway target device failed to respond",
}

SLOT_STATUS = {-1: "bad slot, closed slot or failed request"}

# The parallel-bus module drivers' results.
AI_STATUS = {
    -1: "not the module, a failed register access or a bad argument",
    -6: "firmware version too old",
    -7: "a gain word was erased (defaults applied)",
    -8: "a stored value was out of range (defaults applied)",
    -9: "the converter did not become ready in time",
    -15: "the EEPROM did not finish or answer in time",
}

AO_STATUS = {
    -1: "not the module, or a failed register access",
    -2: "slot outside 1 to 8",
    -3: "channel outside 0 to 3",
    -4: "value not a number or beyond a 32-bit code",
}

COUNTER_STATUS = {
    -1: "not the module, or a failed register access",
    -2: "slot outside 1 to 8",
    -3: "channel outside 0 to 7",
    -10: "mode or EEPROM word address out of range",
    -15: "no period measured within the time-out",
    15: "the EEPROM did not finish a write (setting applied, not stored)",
}


def check(function, code, table=SLOT_STATUS, ok=(0,)):
    """Raises CtlioError unless `code` is one of `ok`; returns it."""
    if code in ok:
        return code
    raise CtlioError(function, code, table.get(code))
