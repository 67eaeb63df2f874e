"""tests/peers/ascii_peer.py: an independent Modbus ASCII peer (pymodbus).

  ascii_peer.py server <device> <unit>   serve the test model; prints "ready"
  ascii_peer.py client <device> <unit>   run the script; prints "ok", exit 0
"""
import sys

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.transaction import ModbusAsciiFramer

SIZE = 2048


def coil(i): return i % 3 == 0
def discrete(i): return i % 5 == 0
def holding(i): return (i * 7 + 1) & 0xFFFF
def input_reg(i): return 0x8000 | i


def serve(device, unit):
    from pymodbus.server import StartSerialServer
    store = ModbusSlaveContext(
        co=ModbusSequentialDataBlock(0, [coil(i) for i in range(SIZE)]),
        di=ModbusSequentialDataBlock(0, [discrete(i) for i in range(SIZE)]),
        hr=ModbusSequentialDataBlock(0, [holding(i) for i in range(SIZE)]),
        ir=ModbusSequentialDataBlock(0, [input_reg(i) for i in range(SIZE)]),
        zero_mode=True)
    context = ModbusServerContext(slaves={unit: store}, single=False)
    print("ready", flush=True)
    StartSerialServer(context=context, framer=ModbusAsciiFramer, port=device, baudrate=9600, timeout=0.2)


def client(device, unit):
    from pymodbus.client import ModbusSerialClient
    c = ModbusSerialClient(port=device, framer=ModbusAsciiFramer, baudrate=9600, timeout=2)
    c.connect()
    failures = []

    def check(ok, what):
        if not ok:
            failures.append(what)

    r = c.read_holding_registers(5, 10, slave=unit)
    check(not r.isError() and r.registers == [holding(5 + i) for i in range(10)], "read holding")
    r = c.read_input_registers(100, 4, slave=unit)
    check(not r.isError() and r.registers == [input_reg(100 + i) for i in range(4)], "read input")
    r = c.read_coils(10, 20, slave=unit)
    check(not r.isError() and r.bits[:20] == [coil(10 + i) for i in range(20)], "read coils")
    r = c.read_discrete_inputs(3, 13, slave=unit)
    check(not r.isError() and r.bits[:13] == [discrete(3 + i) for i in range(13)], "read discrete")
    check(not c.write_register(8, 0xBEEF, slave=unit).isError(), "write register")
    r = c.read_holding_registers(8, 1, slave=unit)
    check(not r.isError() and r.registers == [0xBEEF], "read back register")
    check(not c.write_coil(7, True, slave=unit).isError(), "write coil")
    pattern = [True, False, True, True, False, False, True, False, True, True]
    check(not c.write_coils(20, pattern, slave=unit).isError(), "write coils")
    r = c.read_coils(20, 10, slave=unit)
    check(not r.isError() and r.bits[:10] == pattern, "read back coils")
    check(not c.write_registers(30, [1, 2, 0x300, 0xFFFF, 5], slave=unit).isError(), "write registers")
    r = c.read_holding_registers(30, 5, slave=unit)
    check(not r.isError() and r.registers == [1, 2, 0x300, 0xFFFF, 5], "read back registers")
    r = c.read_holding_registers(4000, 1, slave=unit)
    check(r.isError() and getattr(r, "exception_code", None) == 2, "exception reply")
    c.close()
    for f in failures:
        print("FAIL", f, flush=True)
    print("ok" if not failures else "failed", flush=True)
    return 0 if not failures else 1


if __name__ == "__main__":
    mode, device, unit = sys.argv[1], sys.argv[2], int(sys.argv[3])
    sys.exit(serve(device, unit) if mode == "server" else client(device, unit))
