#!/usr/bin/python3
"""pyserial client of the exchange benchmark: "***0" one byte per write, then
the reply line; prints "S <latency ns> <processor ns>" per measured exchange.
With --turns, as the program's clients: "ready" after the warm-up, then for
every line on stdin one exchange unmeasured and COUNT measured, and "done"."""
import sys
import time

import serial

WARM_UP = 20


def main():
    path, count = sys.argv[1], int(sys.argv[2])
    turns = sys.argv[3:] == ["--turns"]
    port = serial.Serial(path, 9600, timeout=2)

    def exchange():
        for b in b"***0":
            port.write(bytes((b,)))
        line = port.read_until(b"\n")
        if not line.endswith(b"\n"):
            sys.exit("no reply")

    for _ in range(WARM_UP):
        exchange()

    def measure():
        out = []
        for _ in range(count):
            t0, c0 = time.perf_counter_ns(), time.process_time_ns()
            exchange()
            c1, t1 = time.process_time_ns(), time.perf_counter_ns()
            out.append("S %d %d" % (t1 - t0, c1 - c0))
        print("\n".join(out), flush=turns)

    if not turns:
        measure()
        return
    print("ready", flush=True)
    for _ in iter(sys.stdin.readline, ""):
        exchange()
        measure()
        print("done", flush=True)


main()
