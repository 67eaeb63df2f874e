"""The examples run as a user runs them."""
import os
import subprocess
import sys
import threading

from ctlio import modbus

EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples")


def run(*args):
    return subprocess.run([sys.executable, os.path.join(EXAMPLES, args[0])] + list(args[1:]),
                          capture_output=True, text=True, timeout=60)


def test_list_slots():
    r = run("list_slots.py")
    assert r.returncode == 0, r.stderr
    assert "slot 1: 5057" in r.stdout


def test_remote_logger_writes_csv():
    r = run("remote_logger.py", "2", "1", "--channels", "0,3", "--count", "3", "--interval", "0")
    assert r.returncode == 0, r.stderr
    lines = r.stdout.splitlines()
    assert lines[0] == "t,ch0,ch3" and len(lines) == 4
    assert all(len(l.split(",")) == 3 for l in lines[1:])


def test_remote_logger_reports_a_bad_channel():
    r = run("remote_logger.py", "2", "1", "--channels", "9", "--count", "1")
    assert r.returncode == 1
    assert "channel out of range" in r.stderr and r.stdout.strip() == "t,ch9"


def test_remote_logger_refuses_an_address_beyond_8_bits():
    r = run("remote_logger.py", "2", "0x101", "--count", "1")
    assert r.returncode == 2 and "address" in r.stderr


def test_modbus_poller_reads_a_server(free_port):
    with modbus.TcpServer(free_port, registers=8) as server:
        server.registers[2:5] = [7, 8, 65535]
        stop = threading.Event()
        t = threading.Thread(target=lambda: [server.serve(timeout_ms=50) for _ in iter(stop.is_set, True)])
        t.start()
        try:
            r = run("modbus_poller.py", "127.0.0.1:%d" % free_port, "--start", "2", "--count", "3",
                    "--polls", "2", "--interval", "0")
        finally:
            stop.set()
            t.join()
    assert r.returncode == 0, r.stderr
    assert r.stdout.splitlines() == ["7 8 65535", "7 8 65535"]
