#!/usr/bin/env python3
"""How fast the phone is served while the host is slow: ZEPT.exe under Wine
with zept-phonesim and hostsim, every host call taking a fixed time.

    bench/host_latency.py [--delays 0,100,300] [--tries 12] [--windows DIR] [--native DIR]

For each per-call delay of the simulated host, and each try: the phone rings,
and after 2.5 to 3.7 s the host sends "ANSWER"; the call is hung up; then the
host sends "DIAL89161234567" and, once it is on the wire, "CANCEL". Measured
on the phone's transcript and hostsim's own send times (wall clock, matched
to the transcript through a phone event):

- the longest gap between two status queries from the ring to the ATA (the
  ATA taking the place of the next query);
- "ANSWER" sent -> ATA on the wire;
- "DIAL..." sent -> ATD on the wire.

Prints per delay the median, 95th percentile (nearest rank) and maximum of
each, the machine's load average during the run, and writes the raw figures
as JSON (--json).
"""

import argparse
import json
import math
import os
import random
import sys
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "e2e"))

import e2elib as e  # noqa: E402
import phonedata  # noqa: E402
import run_e2e  # noqa: E402

RING = "+79990000000"
DIAL = "89161234567"


def p95(values):
    s = sorted(values)
    return s[max(0, math.ceil(0.95 * len(s)) - 1)]


def median(values):
    s = sorted(values)
    n = len(s)
    return s[n // 2] if n % 2 else (s[n // 2 - 1] + s[n // 2]) / 2


class Clock:
    """Phone transcript seconds <-> wall clock, through a phone event noted
    in the transcript."""

    def __init__(self, phone):
        self.phone = phone
        self.offset = None

    def sync(self):
        t1 = time.time()
        self.phone.event("signal 17")
        t2 = time.time()
        notes = e.wait_for("the sync event in the transcript", lambda: [
            t for t, d, b in self.phone.transcript() if d == "note" and b == b"event signal 17"], 5)
        self.offset = (t1 + t2) / 2 - notes[-1]

    def wall(self, phone_time):
        return phone_time + self.offset


def first_sent(phone, prefix, after):
    def seen():
        for t, d, b in phone.transcript():
            if d == "in" and t > after and b.startswith(prefix):
                return t
        return None
    return e.wait_for("%r on the wire" % prefix, seen, 30)


def last_time(phone):
    tr = phone.transcript()
    return tr[-1][0] if tr else 0.0


def measure(args, delay, tries):
    out = {"delay_ms": delay, "gaps": [], "answer": [], "dial": [], "load": []}
    with run_e2e.Run(args, "host_latency_%d" % delay) as run:
        run.start_phone(**phonedata.demo_phone())
        run.start_host(extra=["--delay-ms", str(delay)])
        run.start_zept(debuglog=False)
        run.wait_connected()
        clock = Clock(run.phone)
        for i in range(tries):
            out["load"].append(os.getloadavg()[0])
            clock.sync()
            mark = last_time(run.phone)
            run.phone.event("ring %s voice" % RING)
            ring_at = e.wait_for("the ring event", lambda: [
                t for t, d, b in run.phone.transcript()
                if d == "note" and t > mark and b.startswith(b"event ring")], 5)[-1]
            time.sleep(2.5 + random.uniform(0, 1.2))
            sent = run.host.send_stamped("ANSWER")
            ata = first_sent(run.phone, b"ATA", ring_at)
            # The ATA goes out in place of a status query: the wait for it
            # counts as a gap too.
            polls = [t for t, d, b in run.phone.transcript()
                     if d == "in" and ring_at <= t < ata and b.startswith(b"AT+CPAS")] + [ata]
            gap = max(b - a for a, b in zip(polls, polls[1:])) if len(polls) > 1 else float("nan")
            out["gaps"].append(gap)
            out["answer"].append(clock.wall(ata) - sent)
            run.phone.event("hangup")
            time.sleep(2.5)

            clock.sync()
            mark = last_time(run.phone)
            time.sleep(random.uniform(0, 1.2))
            sent = run.host.send_stamped("DIAL" + DIAL)
            atd = first_sent(run.phone, b"ATD" + DIAL.encode(), mark)
            out["dial"].append(clock.wall(atd) - sent)
            run.host.send("CANCEL")
            first_sent(run.phone, b"ATH", atd)
            time.sleep(2.0)
            e.log("delay %d ms, try %d: gap %.2f s, ANSWER->ATA %.2f s, DIAL->ATD %.2f s" % (
                delay, i + 1, gap, out["answer"][-1], out["dial"][-1]))
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--windows", "--win64", dest="windows",
                    default=os.path.join(e.SOURCE, "build", "win64"))
    ap.add_argument("--arch", choices=("win64", "win32"), default="win64")
    ap.add_argument("--native", default=os.path.join(e.SOURCE, "build", "native"))
    ap.add_argument("--work", help="run folders (default: <win64>/e2e/runs)")
    ap.add_argument("--display")
    ap.add_argument("--delays", default="0,100,300")
    ap.add_argument("--tries", type=int, default=12)
    ap.add_argument("--json", help="write the raw figures here")
    args = ap.parse_args()
    args.windows = os.path.abspath(args.windows)
    args.work = os.path.abspath(args.work or os.path.join(args.windows, "e2e", "runs"))
    args.zept = os.path.join(args.windows, "ZEPT.exe")
    args.hostsim = os.path.join(args.windows, "hostsim.exe")
    args.phonesim = os.path.join(os.path.abspath(args.native), "zept-phonesim")

    results = []
    for delay in [int(d) for d in args.delays.split(",")]:
        results.append(measure(args, delay, args.tries))
    if args.json:
        with open(args.json, "w") as f:
            json.dump(results, f, indent=1)

    print("\nper-call delay | longest status-query gap while ringing | ANSWER -> ATA | DIAL -> ATD"
          " | load avg (1 min)")
    print("(median / p95 / max over %d tries, seconds; %d cores)" % (args.tries, os.cpu_count()))
    for r in results:
        cells = ["%.2f / %.2f / %.2f" % (median(r[k]), p95(r[k]), max(r[k]))
                 for k in ("gaps", "answer", "dial")]
        print("%4d ms | %s | %s | %s | %.1f-%.1f" % (r["delay_ms"], cells[0], cells[1], cells[2],
                                                     min(r["load"]), max(r["load"])))
    return 0


if __name__ == "__main__":
    sys.exit(main())
