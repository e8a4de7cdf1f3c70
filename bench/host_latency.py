#!/usr/bin/env python3
"""How fast the phone and the host are served: ZEPT.exe under Wine with
zept-phonesim and hostsim.

    bench/host_latency.py [--what commands,ring,calls,gaveup,contacts,slow,cpu] [--delays 0,100,300]
                          [--tries 10] [--contact-tries 2] [--windows DIR] [--native DIR]

commands  for each per-call delay of the simulated host and each try: the
          phone rings and the host sends "ANSWER" 2.5 to 3.7 s later; the
          call is hung up; the host sends "DIAL89161234567" at a random
          moment, then "CANCEL" once the far end answered. Measured from
          hostsim's own send stamp to the line on the wire: ANSWER -> ATA,
          CANCEL -> ATH, DIAL -> ATD; and the longest gap between two status
          queries from the ring to the ATA.
ring      idle link: the phone's first ring byte -> the host's
          "LOAD;fonecall.skin", rings spread over the poll cycle.
calls     in a call, for each try: a second caller waits (the event sent ->
          the host's caller label shows the waiting caller); CANCEL and
          ANSWER with two calls (send stamp -> AT+CHLD on the wire); DTMF1
          (send stamp -> AT+VTS=1).
gaveup    a ring whose caller hangs up once a status query listed it: the
          hang-up event -> the host's RESUME (the call screen left).
contacts  1000 contacts and three call lists of 10 at 115200 baud; a fresh
          connection for each try (the link drops and returns); at 0.5, 2, 5
          and 8 s after the first ME chunk went out, a ring (first byte ->
          LOAD;fonecall.skin) or a "DIAL89990000000" (send stamp -> ATD on
          the wire). After each call: from its end to the contacts shown as
          read again, and to the read's end; phonebook.txt then compared
          with what a whole read writes.
slow      the same ring during the contacts on a phone that begins every
          answer 2 s late.
cpu       ZEPT's own CPU time (utime + stime of its process) over 60 s of
          polling a quiet phone, as a share of one core.

Times: the phone's transcript runs on its own monotonic clock, matched to the
wall clock through a phone event; hostsim stamps its sends on the wall
clock; the host's calls are stamped on the wall clock as they appear in its
log (watched every 2 ms). Prints median / 95th percentile (nearest rank) /
maximum per figure and the machine's load average; --json writes the raw
figures.
"""

import argparse
import json
import math
import os
import random
import sys
import threading
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "e2e"))

import e2elib as e  # noqa: E402
import phonedata  # noqa: E402
import run_e2e  # noqa: E402

RING = "+79990000000"
DIAL = "89161234567"
STATUS = "Execute SETLABEL;CUSTOMFONESTATUS;"
LOAD = "Execute LOAD;fonecall.skin"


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

    def phone_now(self):
        return time.time() - self.offset


class HostWatch(threading.Thread):
    """The host's calls with the wall-clock time each appeared in its log."""

    def __init__(self, host):
        super().__init__(daemon=True)
        self.path = host.log_path
        self.calls = []  # (wall, "Execute TEXT" / "GetInfo KEY")
        self.lock = threading.Lock()
        self.stop = False

    def run(self):
        pos, buf = 0, b""
        while not self.stop:
            try:
                with open(self.path, "rb") as f:
                    f.seek(pos)
                    data = f.read()
            except FileNotFoundError:
                data = b""
            now = time.time()
            if data:
                pos += len(data)
                buf += data
                *lines, buf = buf.split(b"\n")
                for line in lines:
                    f = [e._unescape_field(x) for x in line.decode("utf-8", "replace").split("\t")]
                    if f[0] == "call" and len(f) >= 4:
                        with self.lock:
                            self.calls.append((now, "%s %s" % (f[2], f[3])))
            time.sleep(0.002)

    def first(self, text, after, timeout=30):
        def seen():
            with self.lock:
                for t, c in self.calls:
                    if t > after and c == text:
                        return t
            return None
        return e.wait_for("host %r" % text, seen, timeout, poll=0.01)


def first_sent(phone, prefix, after, timeout=30):
    def seen():
        for t, d, b in phone.transcript():
            if d == "in" and t > after and b.startswith(prefix):
                return t
        return None
    return e.wait_for("%r on the wire" % prefix, seen, timeout, poll=0.02)


def first_ring_byte(phone, after):
    """Phone time of the record where the first ring report after `after`
    begins; a report may be split over records."""
    def seen():
        out = [(t, b) for t, d, b in phone.transcript() if d == "out" and t > after]
        data = b"".join(b for _, b in out)
        at = data.find(b"RING")
        if at < 0:
            return None
        for t, b in out:
            if at < len(b):
                return t
            at -= len(b)
        return None
    return e.wait_for("the ring on the wire", seen, 10, poll=0.02)


def last_time(phone):
    tr = phone.transcript()
    return tr[-1][0] if tr else 0.0


def world(args, name, data, delay=0):
    run = run_e2e.Run(args, name)
    run.__enter__()
    try:
        run.start_phone(**data)
        run.start_host(extra=["--delay-ms", str(delay)] if delay else [])
        run.start_zept(debuglog=False, phonebook=phonedata.phonebook_bytes([("89990000000", "Office")]))
        watch = HostWatch(run.host)
        watch.start()
    except BaseException:
        run.__exit__(None, None, None)
        raise
    return run, watch


def finish(run, watch):
    watch.stop = True
    run.__exit__(None, None, None)


def measure_commands(args, delay, tries):
    out = {"delay_ms": delay, "gaps": [], "answer": [], "cancel": [], "dial": [], "load": []}
    run, watch = world(args, "host_latency_%d" % delay, phonedata.demo_phone(), delay)
    try:
        run.wait_connected()
        clock = Clock(run.phone)
        for i in range(tries):
            out["load"].append(os.getloadavg()[0])
            clock.sync()
            mark = last_time(run.phone)
            run.phone.event("ring %s voice" % RING)
            ring_at = first_ring_byte(run.phone, mark)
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
            time.sleep(1.0 + random.uniform(0, 1.2))
            sent = run.host.send_stamped("CANCEL")
            ath = first_sent(run.phone, b"ATH", atd)
            out["cancel"].append(clock.wall(ath) - sent)
            time.sleep(2.0)
            e.log("delay %d ms, try %d: gap %.2f s, ANSWER->ATA %.3f s, DIAL->ATD %.3f s, "
                  "CANCEL->ATH %.3f s" % (delay, i + 1, gap, out["answer"][-1], out["dial"][-1],
                                          out["cancel"][-1]))
    finally:
        finish(run, watch)
    return out


def measure_idle_ring(args, tries, name="ring_idle", data=None):
    out = {"ring": [], "load": []}
    run, watch = world(args, name, data or phonedata.demo_phone())
    try:
        run.wait_connected(after=0)
        clock = Clock(run.phone)
        for i in range(tries):
            out["load"].append(os.getloadavg()[0])
            clock.sync()
            time.sleep(random.uniform(0, 1.2))  # anywhere in the poll cycle
            mark = last_time(run.phone)
            before = time.time()
            run.phone.event("ring %s voice" % RING)
            ring = clock.wall(first_ring_byte(run.phone, mark))
            shown = watch.first(LOAD, before)
            out["ring"].append(shown - ring)
            run.phone.event("hangup")
            watch.first(STATUS + e.STATUS["ready"], shown)
            time.sleep(1.5)
            e.log("%s try %d: ring -> LOAD %.3f s" % (name, i + 1, out["ring"][-1]))
    finally:
        finish(run, watch)
    return out


WAITING = "+74951112233"  # Home in the demo phone's book


def measure_calls(args, tries):
    out = {"waiting": [], "chld": [], "dtmf": [], "load": []}
    run, watch = world(args, "calls", phonedata.demo_phone())
    caller = "Execute SETLABEL;CUSTOMCALLER;"
    try:
        run.wait_connected()
        clock = Clock(run.phone)
        for i in range(tries):
            out["load"].append(os.getloadavg()[0])
            clock.sync()
            before = time.time()
            run.phone.event("ring %s voice" % RING)
            watch.first(STATUS + e.STATUS["ringing"], before)
            mark = last_time(run.phone)
            run.host.send("ANSWER")
            first_sent(run.phone, b"ATA", mark)
            watch.first(STATUS + e.STATUS["in_call"], before)
            for command, chld in (("CANCEL", b"AT+CHLD=0"), ("ANSWER", b"AT+CHLD=2")):
                time.sleep(random.uniform(0.5, 1.7))  # anywhere in the poll cycle
                before = time.time()
                run.phone.event("ring %s voice" % WAITING)
                out["waiting"].append(watch.first(caller + "Home", before) - before)
                time.sleep(random.uniform(0.3, 1.2))
                mark = last_time(run.phone)
                sent = run.host.send_stamped(command)
                out["chld"].append(clock.wall(first_sent(run.phone, chld, mark)) - sent)
            time.sleep(random.uniform(0.7, 1.9))  # the taken call listed active
            mark = last_time(run.phone)
            sent = run.host.send_stamped("DTMF1")
            out["dtmf"].append(clock.wall(first_sent(run.phone, b"AT+VTS=1", mark)) - sent)
            run.phone.event("hangup")
            run.phone.event("hangup")
            watch.first(STATUS + e.STATUS["ready"], sent)
            time.sleep(1.0)
            e.log("calls try %d: waiting -> label %.3f / %.3f s, CHLD %.3f / %.3f s, DTMF -> VTS "
                  "%.3f s" % (i + 1, out["waiting"][-2], out["waiting"][-1], out["chld"][-2],
                              out["chld"][-1], out["dtmf"][-1]))
    finally:
        finish(run, watch)
    return out


def measure_gave_up(args, tries):
    out = {"gave_up": [], "load": []}
    run, watch = world(args, "gave_up", phonedata.demo_phone())
    try:
        run.wait_connected()
        for i in range(tries):
            out["load"].append(os.getloadavg()[0])
            mark = last_time(run.phone)
            run.phone.event("ring %s voice" % RING)
            ring_at = first_ring_byte(run.phone, mark)
            first_sent(run.phone, b"AT+CPAS;+CLCC", ring_at)
            time.sleep(random.uniform(0.5, 1.2))
            hung = time.time()
            run.phone.event("hangup")
            out["gave_up"].append(watch.first("Execute RESUME", hung) - hung)
            watch.first(STATUS + e.STATUS["ready"], hung)
            time.sleep(1.5)
            e.log("gave up try %d: hang-up -> RESUME %.3f s" % (i + 1, out["gave_up"][-1]))
    finally:
        finish(run, watch)
    return out


def reconnect(run, watch, clock):
    """Drops the link and lets it come back; gives the phone time of the
    first ME chunk of the new connection."""
    mark = last_time(run.phone)
    dropped = time.time()
    run_e2e.drop_link(run)
    watch.first(STATUS + e.STATUS["no_link"], dropped, timeout=30)
    run.phone.event("return")
    return first_sent(run.phone, b'AT+CPBS="ME";+CPBR=1,10', mark, timeout=60)


def measure_contacts(args, tries, slow=False):
    data = phonedata.big_phone()
    if slow:
        data["settings"] = ["reply-delay 2000"]
    name = "contacts_slow" if slow else "contacts_latency"
    points = (0.5, 2.0, 5.0, 8.0)
    out = {"points": {}, "reread_start": [], "reread_end": [], "whole": [], "load": []}
    whole = phonedata.phonebook_bytes(data["contacts"])
    run, watch = world(args, name, data)
    try:
        clock = Clock(run.phone)
        chunk = first_sent(run.phone, b'AT+CPBS="ME";+CPBR=1,10', 0, timeout=90)
        first = True
        kinds = ("ring",) if slow else ("ring", "dial")
        for point in points:
            res = out["points"].setdefault(str(point), {"ring": [], "dial": []})
            for kind in kinds:
                for i in range(tries):
                    out["load"].append(os.getloadavg()[0])
                    if not first:
                        chunk = reconnect(run, watch, clock)
                    first = False
                    clock.sync()
                    wait = clock.wall(chunk) + point - time.time()
                    if wait > 0:
                        time.sleep(wait)
                    if kind == "ring":
                        mark = last_time(run.phone)
                        before = time.time()
                        run.phone.event("ring %s voice" % RING)
                        ring = clock.wall(first_ring_byte(run.phone, mark))
                        shown = watch.first(LOAD, before, timeout=60)
                        res["ring"].append(shown - ring)
                        run.host.send("ANSWER")
                        first_sent(run.phone, b"ATA", clock.phone_now() - 1, timeout=30)
                        watch.first(STATUS + e.STATUS["in_call"], shown, timeout=30)
                        run.phone.event("hangup")
                    else:
                        mark = last_time(run.phone)
                        sent = run.host.send_stamped("DIAL89990000000")
                        atd = first_sent(run.phone, b"ATD89990000000;", mark)
                        res["dial"].append(clock.wall(atd) - sent)
                        watch.first(STATUS + e.STATUS["in_call"], clock.wall(atd), timeout=30)
                        run.host.send("CANCEL")
                    ended = time.time()
                    figure = res[kind][-1]
                    if slow:
                        e.log("slow phone, %.1f s, try %d: ring -> LOAD %.3f s" % (point, i + 1, figure))
                        continue
                    ready = watch.first(STATUS + e.STATUS["ready"], ended, timeout=30)
                    again = watch.first(STATUS + e.STATUS["contacts"], ready, timeout=30)
                    done = watch.first(STATUS + e.STATUS["ready"], again, timeout=90)
                    out["reread_start"].append(again - ended)
                    out["reread_end"].append(done - ended)
                    out["whole"].append(run.zept.file("phonepics", "phonebook.txt") == whole)
                    e.log("contacts, %.1f s, %s try %d: %.3f s; read again %.1f s after the call, "
                          "whole %.1f s after, phonebook.txt whole: %s" % (
                              point, kind, i + 1, figure, again - ended, done - ended,
                              out["whole"][-1]))
    finally:
        finish(run, watch)
    return out


def zept_pid(run):
    """ZEPT.exe's process of this run: started in its folder."""
    folder = os.path.realpath(os.path.join(run.dir, "car"))
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                cmd = f.read()
            cwd = os.path.realpath("/proc/%s/cwd" % pid)
        except OSError:
            continue
        if b"ZEPT.exe" in cmd and cwd == folder:
            return int(pid)
    return None


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def measure_cpu(args, seconds=60):
    run, watch = world(args, "cpu_idle", phonedata.demo_phone())
    try:
        run.wait_connected()
        time.sleep(5)
        pid = e.wait_for("ZEPT's process", lambda: zept_pid(run), 10)
        c0, t0 = cpu_seconds(pid), time.monotonic()
        time.sleep(seconds)
        c1, t1 = cpu_seconds(pid), time.monotonic()
        share = 100.0 * (c1 - c0) / (t1 - t0)
        e.log("idle CPU over %.0f s: %.2f s, %.2f %% of a core" % (t1 - t0, c1 - c0, share))
        return {"seconds": t1 - t0, "cpu": c1 - c0, "percent": share}
    finally:
        finish(run, watch)


def cells(values):
    return "%.3f / %.3f / %.3f" % (median(values), p95(values), max(values)) if values else "-"


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--windows", "--win64", dest="windows",
                    default=os.path.join(e.SOURCE, "build", "win64"))
    ap.add_argument("--arch", choices=("win64", "win32"), default="win64")
    ap.add_argument("--native", default=os.path.join(e.SOURCE, "build", "native"))
    ap.add_argument("--work", help="run folders (default: <win64>/e2e/runs)")
    ap.add_argument("--display")
    ap.add_argument("--what", default="commands,ring,contacts,slow,cpu")
    ap.add_argument("--delays", default="0,100,300")
    ap.add_argument("--tries", type=int, default=10)
    ap.add_argument("--contact-tries", type=int, default=2)
    ap.add_argument("--json", help="write the raw figures here")
    args = ap.parse_args()
    args.windows = os.path.abspath(args.windows)
    args.work = os.path.abspath(args.work or os.path.join(args.windows, "e2e", "runs"))
    args.zept = os.path.join(args.windows, "ZEPT.exe")
    args.hostsim = os.path.join(args.windows, "hostsim.exe")
    args.phonesim = os.path.join(os.path.abspath(args.native), "zept-phonesim")
    what = args.what.split(",")

    results = {}
    if "commands" in what:
        results["commands"] = [measure_commands(args, int(d), args.tries)
                               for d in args.delays.split(",")]
    if "ring" in what:
        results["ring"] = measure_idle_ring(args, args.tries)
    if "calls" in what:
        results["calls"] = measure_calls(args, args.tries)
    if "gaveup" in what:
        results["gaveup"] = measure_gave_up(args, args.tries)
    if "contacts" in what:
        results["contacts"] = measure_contacts(args, args.contact_tries)
    if "slow" in what:
        results["slow"] = measure_contacts(args, args.contact_tries, slow=True)
    if "cpu" in what:
        results["cpu"] = measure_cpu(args)
    if args.json:
        with open(args.json, "w") as f:
            json.dump(results, f, indent=1)

    print("\n(median / p95 / max, seconds; %d cores)" % os.cpu_count())
    for r in results.get("commands", []):
        print("host calls %3d ms: ANSWER->ATA %s | CANCEL->ATH %s | DIAL->ATD %s | longest query gap "
              "while ringing %s | load %.1f-%.1f" % (
                  r["delay_ms"], cells(r["answer"]), cells(r["cancel"]), cells(r["dial"]),
                  cells(r["gaps"]), min(r["load"]), max(r["load"])))
    if "ring" in results:
        r = results["ring"]
        print("idle link, %d rings: ring -> LOAD;fonecall.skin %s | load %.1f-%.1f" % (
            len(r["ring"]), cells(r["ring"]), min(r["load"]), max(r["load"])))
    if "calls" in results:
        r = results["calls"]
        print("two calls, %d tries: waiting call -> caller label %s | ANSWER/CANCEL -> AT+CHLD %s | "
              "DTMF -> first AT+VTS %s | load %.1f-%.1f" % (
                  len(r["dtmf"]), cells(r["waiting"]), cells(r["chld"]), cells(r["dtmf"]),
                  min(r["load"]), max(r["load"])))
    if "gaveup" in results:
        r = results["gaveup"]
        print("%d rings the caller ends: hang-up -> call screen left (RESUME) %s | load %.1f-%.1f" % (
            len(r["gave_up"]), cells(r["gave_up"]), min(r["load"]), max(r["load"])))
    for key, label in (("contacts", "1000 contacts"), ("slow", "1000 contacts, 2 s per answer")):
        if key not in results:
            continue
        r = results[key]
        rings = [v for p in r["points"].values() for v in p["ring"]]
        dials = [v for p in r["points"].values() for v in p["dial"]]
        for point, p in r["points"].items():
            print("%s, %s s after the first chunk: ring -> LOAD %s | DIAL -> ATD %s" % (
                label, point, cells(p["ring"]), cells(p["dial"])))
        print("%s, all points: ring -> LOAD %s | DIAL -> ATD %s | load %.1f-%.1f" % (
            label, cells(rings), cells(dials), min(r["load"]), max(r["load"])))
        if r["reread_start"]:
            print("%s: read again %s after the call's end, whole %s after; phonebook.txt whole "
                  "%d of %d" % (label, cells(r["reread_start"]), cells(r["reread_end"]),
                                sum(r["whole"]), len(r["whole"])))
    if "cpu" in results:
        r = results["cpu"]
        print("idle CPU: %.2f s in %.0f s, %.2f %% of a core" % (r["cpu"], r["seconds"], r["percent"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
