"""Modbus client over TCP and RTU, and a Modbus/TCP server."""
from ._lib import ffi, lib
from .errors import MODBUS_EXCEPTIONS, MODBUS_STATUS, CtlioError

_MAX = 2048


class ModbusException(CtlioError):
    """The peer answered with an exception; ``exception_code`` holds it."""

    def __init__(self, function, exception_code):
        self.exception_code = exception_code
        super().__init__(function, 13, "exception %d: %s" % (
            exception_code, MODBUS_EXCEPTIONS.get(exception_code, "unknown")))


def _words(values):
    """Register values in wire order; a value outside 0 to 65535 is refused
    rather than cut to 16 bits."""
    for v in values:
        if not 0 <= v <= 0xFFFF:
            raise ValueError("register value %r: 0 to 65535" % (v,))
    return b"".join(bytes([v >> 8, v & 0xFF]) for v in values)


def _registers(data, count):
    return [data[2 * i] << 8 | data[2 * i + 1] for i in range(count)]


def _bits(data, count):
    return [bool(data[i // 8] >> (i % 8) & 1) for i in range(count)]


class _Client:
    """The requests, on whichever link the subclass sends them."""

    def _request(self, function, start, quantity, payload=b""):
        data = ffi.new("uint8_t[]", _MAX)
        data[0:len(payload)] = payload
        r = self._send(function, start, quantity, data)
        if r == 13:
            raise ModbusException(self._name, data[0])
        if r != 0:
            raise CtlioError(self._name, r, MODBUS_STATUS.get(r if r > 0 else -1))
        return data

    def read_coils(self, start, count):
        return _bits(self._request(1, start, count), count)

    def read_discrete_inputs(self, start, count):
        return _bits(self._request(2, start, count), count)

    def read_holding_registers(self, start, count):
        return _registers(self._request(3, start, count), count)

    def read_input_registers(self, start, count):
        return _registers(self._request(4, start, count), count)

    def write_coil(self, address, on):
        self._request(5, address, 1, b"\xff\x00" if on else b"\x00\x00")

    def write_register(self, address, value):
        self._request(6, address, 1, _words([value]))

    def write_coils(self, start, values):
        packed = bytearray((len(values) + 7) // 8)
        for i, v in enumerate(values):
            if v:
                packed[i // 8] |= 1 << (i % 8)
        self._request(15, start, len(values), bytes(packed))

    def write_registers(self, start, values):
        self._request(16, start, len(values), _words(values))

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class TcpClient(_Client):
    """A Modbus/TCP client connection to `host`:`port` for one unit."""
    _name = "modbusRequestE"

    def __init__(self, host, port=502, unit=1, timeout_ms=1000):
        self.unit, self.timeout_ms = unit, timeout_ms
        self.handle = lib.Open_Socket(0, 0, 1 if ":" in host else 0)
        if self.handle < 0:
            raise CtlioError("Open_Socket", self.handle, "no socket")
        r = lib.Connect_TCP(self.handle, host.encode(), port)
        if r != 0:
            lib.Close_Socket(self.handle)
            self.handle = 0
            raise CtlioError("Connect_TCP", r, "cannot connect to %s:%d" % (host, port))

    def _send(self, function, start, quantity, data):
        if self.handle <= 0:
            raise ValueError("the connection is closed")
        return lib.modbusRequestE(self.handle, self.unit, function, start, quantity, data, _MAX,
                                  self.timeout_ms, 0)

    def close(self):
        if self.handle > 0:
            lib.Close_Socket(self.handle)
            self.handle = 0


class RtuClient(_Client):
    """A Modbus RTU (or, with ``ascii=True``, ASCII) client on an open COM
    port, for one slave address."""

    def __init__(self, com, slave=1, timeout_ms=1000, ascii=False):
        self.port = com.port if hasattr(com, "port") else int(com)
        self.slave, self.timeout_ms = slave, timeout_ms
        self._f = lib.modbusRequestA if ascii else lib.modbusRequest
        self._name = "modbusRequestA" if ascii else "modbusRequest"

    def _send(self, function, start, quantity, data):
        return self._f(self.port, self.slave, function, start, quantity, data, _MAX, self.timeout_ms, ffi.NULL)

    def close(self):
        pass


class TcpServer:
    """A Modbus/TCP server with holding registers (function codes 3, 6 and
    16) and coils (1, 5, 15); other requests get an exception reply."""

    def __init__(self, port=502, unit=1, registers=100, coils=100):
        self.unit = unit
        self.registers = [0] * registers
        self.coils = [False] * coils
        self.listener = lib.Open_Socket(port, 0, 0)
        if self.listener < 0:
            raise CtlioError("Open_Socket", self.listener, "cannot open port %d" % port)
        r = lib.Listen_Socket(self.listener)
        if r != 0:
            self.close()
            raise CtlioError("Listen_Socket", r, "cannot listen on port %d" % port)

    def serve(self, timeout_ms=500):
        """Serves at most one request; False when none came in time or the
        request was dropped (a client that closed, a malformed frame)."""
        if self.listener <= 0:
            raise ValueError("the server is closed")
        data = ffi.new("uint8_t[]", _MAX)
        function, start, quantity = ffi.new("uint32_t*"), ffi.new("uint32_t*"), ffi.new("uint32_t*")
        transaction, client = ffi.new("uint32_t*"), ffi.new("int32_t*")
        n = lib.modbusReadE(self.listener, self.unit, transaction, client, function, data, _MAX,
                            start, quantity, timeout_ms)
        if n < 0:
            return False
        answer, reply = self._answer(function[0], start[0], quantity[0], data)
        r = lib.modbusReplyE(self.listener, self.unit, transaction[0], client[0], answer, reply,
                             len(reply), start[0])
        # A client gone before its reply is the client's loss (negative codes);
        # a reply the library refuses is this layer's fault and is raised.
        if r > 0:
            raise CtlioError("modbusReplyE", r, MODBUS_STATUS.get(r))
        return r == 0

    def _answer(self, function, start, quantity, data):
        regs, coils = self.registers, self.coils
        if function == 3 and 1 <= quantity <= 125 and start + quantity <= len(regs):
            return 3, _words(regs[start:start + quantity])
        if function == 6 and start < len(regs):
            regs[start] = data[0] << 8 | data[1]
            return 6, bytes([data[0], data[1]])
        if function == 16 and 1 <= quantity <= 123 and start + quantity <= len(regs):
            regs[start:start + quantity] = _registers(data, quantity)
            return 16, bytes([quantity >> 8, quantity & 0xFF])
        if function == 1 and 1 <= quantity <= 2000 and start + quantity <= len(coils):
            packed = bytearray((quantity + 7) // 8)
            for i, v in enumerate(coils[start:start + quantity]):
                if v:
                    packed[i // 8] |= 1 << (i % 8)
            return 1, bytes(packed)
        if function == 5 and start < len(coils):
            coils[start] = data[0] == 0xFF
            return 5, bytes([data[0], data[1]])
        if function == 15 and 1 <= quantity <= 1968 and start + quantity <= len(coils):
            coils[start:start + quantity] = _bits(data, quantity)
            return 15, bytes([quantity >> 8, quantity & 0xFF])
        known = function in (1, 3, 5, 6, 15, 16)
        return (function | 0x80) & 0xFF, bytes([2 if known else 1])

    def close(self):
        if self.listener > 0:
            lib.Close_Socket(self.listener)
            self.listener = 0

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
