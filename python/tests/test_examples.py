"""The examples run as a user runs them."""
import os
import subprocess
import sys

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
