#!/usr/bin/env python3
"""Poll holding registers of a Modbus/TCP device.

    modbus_poller.py HOST[:PORT] [--unit 1] [--start 0] [--count 8] [--polls 1]
"""
import argparse
import sys
import time

import ctlio
from ctlio import modbus


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("target")
    p.add_argument("--unit", type=int, default=1)
    p.add_argument("--start", type=int, default=0)
    p.add_argument("--count", type=int, default=8)
    p.add_argument("--polls", type=int, default=1)
    p.add_argument("--interval", type=float, default=1.0)
    a = p.parse_args()
    host, _, port = a.target.rpartition(":") if a.target.count(":") == 1 else (a.target, "", "502")
    try:
        with modbus.TcpClient(host, int(port), unit=a.unit) as c:
            for i in range(a.polls):
                values = c.read_holding_registers(a.start, a.count)
                print(" ".join(str(v) for v in values), flush=True)
                if i + 1 < a.polls:
                    time.sleep(a.interval)
    except ctlio.CtlioError as e:
        print("modbus_poller: %s" % e, file=sys.stderr)
        return 1
    except (ValueError, OverflowError) as e:  # an argument the library cannot take
        print("modbus_poller: %s" % e, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
