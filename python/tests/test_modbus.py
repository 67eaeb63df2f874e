"""Modbus/TCP round trips against pymodbus, both ways."""
import subprocess
import sys
import textwrap
import threading
import time

import pytest

import ctlio
from ctlio import modbus

PEER_PYTHON = "/usr/bin/python3"  # Debian's, which has pymodbus


def pymodbus_server(port):
    code = textwrap.dedent("""
        import sys
        from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
        from pymodbus.server import StartTcpServer
        store = ModbusSlaveContext(hr=ModbusSequentialDataBlock(0, [i * 3 for i in range(200)]),
                                   co=ModbusSequentialDataBlock(0, [i % 2 == 0 for i in range(200)]),
                                   zero_mode=True)
        print("ready", flush=True)
        StartTcpServer(context=ModbusServerContext(slaves={1: store}, single=False),
                       address=("127.0.0.1", int(sys.argv[1])))
    """)
    return subprocess.Popen([PEER_PYTHON, "-c", code, str(port)], stdout=subprocess.PIPE, text=True)


def connect(port, **kw):
    deadline = time.monotonic() + 10
    while True:
        try:
            return modbus.TcpClient("127.0.0.1", port, **kw)
        except ctlio.CtlioError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.05)


def test_client_against_pymodbus(free_port):
    peer = pymodbus_server(free_port)
    try:
        assert peer.stdout.readline().strip() == "ready"
        with connect(free_port, unit=1) as c:
            assert c.read_holding_registers(10, 4) == [30, 33, 36, 39]
            c.write_register(5, 0xBEEF)
            c.write_registers(20, [1, 2, 3])
            assert c.read_holding_registers(5, 1) == [0xBEEF]
            assert c.read_holding_registers(20, 3) == [1, 2, 3]
            assert c.read_coils(0, 5) == [True, False, True, False, True]
            with pytest.raises(modbus.ModbusException) as e:
                c.read_holding_registers(1000, 2)
            assert e.value.exception_code == 2
    finally:
        peer.kill()
        peer.wait()


def test_server_answers_pymodbus(free_port):
    server = modbus.TcpServer(free_port, unit=1, registers=32)
    server.registers[3] = 1234
    stop = threading.Event()

    def serve():
        while not stop.is_set():
            server.serve(timeout_ms=50)

    t = threading.Thread(target=serve)
    t.start()
    try:
        code = textwrap.dedent("""
            import sys
            from pymodbus.client import ModbusTcpClient
            c = ModbusTcpClient("127.0.0.1", port=int(sys.argv[1]), timeout=3)
            assert c.connect()
            r = c.read_holding_registers(3, 1, slave=1)
            assert not r.isError() and r.registers == [1234], r
            assert not c.write_registers(10, [7, 8, 9], slave=1).isError()
            r = c.read_holding_registers(10, 3, slave=1)
            assert r.registers == [7, 8, 9], r
            assert c.read_holding_registers(100, 1, slave=1).isError()
            print("ok")
        """)
        out = subprocess.run([PEER_PYTHON, "-c", code, str(free_port)], capture_output=True, text=True,
                             timeout=30)
        assert out.stdout.strip() == "ok", out.stderr
    finally:
        stop.set()
        t.join()
        server.close()
    assert server.registers[10:13] == [7, 8, 9]


@pytest.mark.parametrize("values", [[0x1BEEF], [1, -1], [0x10000]])
def test_register_values_outside_16_bits_are_refused_not_cut(values):
    c = modbus.RtuClient(2)  # refused before anything is sent
    with pytest.raises(ValueError):
        c.write_registers(0, values)
    if len(values) == 1:
        with pytest.raises(ValueError):
            c.write_register(0, values[0])


def test_a_server_refuses_to_serve_a_value_beyond_16_bits(free_port):
    with modbus.TcpServer(free_port, registers=4) as server:
        server.registers[1] = 0x12345
        with pytest.raises(ValueError):
            server._answer(3, 0, 2, None)


def test_a_closed_server_and_client_refuse_to_run():
    server = modbus.TcpServer(0)
    server.close()
    with pytest.raises(ValueError):
        server.serve(timeout_ms=0)
