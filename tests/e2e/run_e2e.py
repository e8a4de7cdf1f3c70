#!/usr/bin/env python3
"""End-to-end scenarios: ZEPT.exe under Wine, zept-phonesim on a pty mapped
to its COM port, hostsim.exe as the host. Each scenario asserts on the bytes
the phone received and on the calls the host received, in order.

    run_e2e.py --windows build/win64 --native build/native [SCENARIO ...]
    run_e2e.py --windows build/win32 --arch win32 ...   (the x86 build)
"""

import argparse
import os
import re
import shutil
import sys
import threading
import time
import traceback

# No __pycache__ in the source tree, here or beside the Wine rig.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import e2elib as e  # noqa: E402
import phonedata  # noqa: E402

COM = "COM3"  # a name no other test maps in the shared prefix
RING_NUMBER = "+79990000000"  # Office, picture under 89990000000.jpg
T_CONNECT = 60  # seconds: port found, initialised, contacts read


class Run:
    """One scenario's world: its folder, the rig, the phone, the host, ZEPT."""

    def __init__(self, args, name):
        self.args = args
        self.name = name
        self.dir = os.path.join(args.work, name)
        shutil.rmtree(self.dir, ignore_errors=True)
        os.makedirs(self.dir)
        self.procs = e.Processes()
        self.rig = e.Rig(args.windows, self.procs, display=args.display, arch=args.arch)
        self.link = os.path.join(self.dir, "phone.pty")
        self.phone = None
        self.host = None
        self.zept = None
        self.t0 = time.time()

    def __enter__(self):
        self.rig.start()
        self.rig.attach_port(COM, self.link)
        return self

    def __exit__(self, *exc):
        e.end_world(self, COM)
        return False

    def start_phone(self, **data):
        scenario = os.path.join(self.dir, "phone-scenario.txt")
        phonedata.write_scenario(scenario, **data)
        self.phone = e.Phone(self.args.phonesim, self.dir, self.link, self.procs,
                             scenario=scenario).start()
        return self.phone

    def start_host(self, skin="main.skin", extra=()):
        self.host = e.Host(self.rig, self.args.hostsim, self.dir, skin=skin, extra=extra).start()
        return self.host

    def start_zept(self, debuglog=True, phonebook=None, pictures=("89990000000",), ini=None):
        self.zept = e.Zept(self.rig, self.args.zept, os.path.join(self.dir, "car"))
        self.zept.install(ini={"COM": COM, "debuglog": int(debuglog)} if ini is None else None,
                          pictures=pictures, phonebook=phonebook)
        if ini is not None:
            with open(self.zept.ini_path, "wb") as f:
                f.write(ini)
        self.zept.start()
        return self.zept

    # What the host has shown so far.
    def statuses(self):
        prefix = "Execute SETLABEL;CUSTOMFONESTATUS;"
        return [t[len(prefix):] for t in self.host.texts() if t.startswith(prefix)]

    def wait_status(self, text, timeout, after=0):
        """Waits until the host has shown `text` as its phone status at some
        call after index `after`; gives the call index."""
        def seen():
            texts = self.host.texts()
            for i in range(after, len(texts)):
                if texts[i] == "Execute SETLABEL;CUSTOMFONESTATUS;" + text:
                    return i + 1
            return None
        return e.wait_for("host status %r" % text, seen, timeout) - 1

    def wait_sent(self, command, timeout, after=0):
        """Waits until ZEPT has sent the command line `command` to the phone
        after its `after` first commands; gives its index."""
        def seen():
            cmds = self.phone.commands()
            for i in range(after, len(cmds)):
                if cmds[i] == command:
                    return i + 1
            return None
        return e.wait_for("command %r on the wire" % command, seen, timeout) - 1

    def wait_run(self, needle, what, timeout=20, after=0):
        """Waits until the host has received `needle` as one contiguous run
        of calls after index `after`; gives the index where it starts."""
        def seen():
            at = e.subsequence_at(self.host.texts()[after:], needle)
            return at + 1 if at >= 0 else None
        try:
            return e.wait_for(what, seen, timeout) - 1 + after
        except e.Timeout:
            expect_run(self.host.texts()[after:], needle, what)  # shows what came
            raise

    def wait_connected(self, after=0):
        self.wait_status(e.STATUS["ready"], T_CONNECT, after)

    def wait_levels(self, timeout=20):
        """Waits until the host has been given the phone's battery and signal
        of a status query: a ring is shown at once, with what is known then."""
        prefix = "Execute SETLABEL;CUSTOMTELMARIX;ON@"
        e.wait_for("battery and signal on the host", lambda: any(
            t.startswith(prefix) and not t.endswith("@0@0@") for t in self.host.texts()), timeout)


def expect(cond, message):
    if not cond:
        raise AssertionError(message)


def expect_run(haystack, needle, what):
    at = e.subsequence_at(haystack, needle)
    if at < 0:
        raise AssertionError("%s: expected the run\n  %s\nin\n  %s" % (
            what, "\n  ".join(needle), "\n  ".join(haystack[-80:])))
    return at


INIT = ["ATZ", "ATE0;+CRC=1;+CLIP=1", 'at+cscs="UCS2"']


def contacts_dialogue(data):
    """The commands of a contacts phase: the probe, then for each storage
    its range and status queries and one command per ten indexes while
    fewer entries have come than the phone reports in use (its size when
    it reports none) and the range lasts."""
    cmds = ['AT+CPBS="ME";+CPBR=?']
    for storage in ("ME", "MC", "RC", "LD"):
        rows = data[phonedata.KEYS[storage]]
        size = data["sizes"][storage]
        cmds += ['AT+CPBS="%s";+CPBR=?' % storage, "AT+CPBS?"]
        used = len(rows) or size
        seen, first = 0, 1
        while first <= size and seen < used:
            cmds.append('AT+CPBS="%s";+CPBR=%d,%d' % (storage, first, first + 9))
            seen += sum(1 for r in rows if first <= r[0] <= first + 9)
            first += 10
    return cmds


def ring_sequence(number_form, name, signal=17, battery=80):
    """What the host receives when a call rings on another skin."""
    return [
        "Execute SETLABEL;CUSTOMNUMBER;" + number_form,
        "Execute SETLABEL;CUSTOMCALLER;" + name,
        "GetInfo DVSCREEN",
        "Execute LOAD;fonecall.skin",
        "Execute PAUSE",
        "Execute SETLABEL;CUSTOMNUMBER;" + number_form,
        "Execute SETLABEL;CUSTOMCALLER;" + name,
        "Execute SETLABEL;CUSTOMTELMARIX;ON@OFF@%d@%d@" % (signal, battery),
        "Execute SETIND;!PHONE;ON",
        "Execute SETLABEL;CUSTOMFONESTATUS;" + e.STATUS["ringing"],
        "GetInfo DVSCREEN",
    ]


def idle_after_call(signal=17, battery=80):
    return [
        "Execute SETLABEL;CUSTOMTELMARIX;ON@OFF@%d@%d@" % (signal, battery),
        "Execute SETIND;!PHONE;ON",
        "Execute SETLABEL;CUSTOMFONESTATUS;" + e.STATUS["ready"],
        "GetInfo DVSCREEN",
        "Execute RESUME",
        "Execute EXIT",
    ]


def ring_and_answer(run):
    """Office rings, shown as in the host's call screen sequence, and is
    answered from the host; gives the host call of the in-call status."""
    mark = len(run.host.texts())
    run.phone.event("ring %s voice" % RING_NUMBER)
    run.wait_run(ring_sequence("89990000000", "Office"), "ring", after=mark)
    e.log("ring shown as in the host's call screen sequence")
    sent = len(run.phone.commands())
    run.host.send("ANSWER")
    run.wait_sent("ATA", 20, after=sent)
    at = run.wait_status(e.STATUS["in_call"], 20, after=mark)
    e.log("answered from the host")
    return at


def wait_polling_after_contacts(run, data):
    """Waits for the first status query and checks that the initialisation
    and the whole contacts dialogue, once, came before it."""
    run.wait_connected()
    run.wait_sent("AT+CPAS;+CLCC;+CBC;+CSQ", 10)
    cmds = run.phone.commands()
    want = INIT + contacts_dialogue(data) + ["AT+CPAS;+CLCC;+CBC;+CSQ"]
    expect(cmds[:len(want)] == want, "initialisation and contacts:\n%r\n%r" % (
        cmds[:len(want)], want))


def check_phonebook_files(run, data):
    z = run.zept
    expect(z.file("phonepics", "phonebook.txt") == phonedata.phonebook_bytes(data["contacts"]),
           "phonebook.txt differs from the phone's phonebook:\n%r" % z.file("phonepics", "phonebook.txt"))
    for storage in ("MC", "RC", "LD"):
        want = phonedata.call_list_bytes(data[storage.lower()])
        got = z.file("phonepics", "phonebook%s.txt" % storage)
        expect(got == want, "phonebook%s.txt: want %r, got %r" % (storage, want, got))


# ------------------------------------------------------------------ scenarios


def scenario_cold_start_and_call(args):
    """No port at start; the port appears; contacts; a named ring answered
    from the host; the remote side hangs up; the log of the dialogue."""
    with Run(args, "cold_start_and_call") as run:
        data = phonedata.demo_phone()
        run.start_host()
        run.start_zept(debuglog=True)
        run.wait_status(e.STATUS["no_port"], 30)
        e.log("no port shown; bringing the phone up")

        run.start_phone(**data)
        wait_polling_after_contacts(run, data)
        statuses = run.statuses()
        expect(e.STATUS["contacts"] in statuses, "no reading-contacts status: %r" % statuses)
        expect(statuses.index(e.STATUS["contacts"]) < len(statuses) - 1 - statuses[::-1].index(
            e.STATUS["ready"]), "contacts not shown before ready")
        check_phonebook_files(run, data)
        e.log("connected; phonebook files match")

        at = ring_and_answer(run)

        run.phone.event("hangup")
        end = run.wait_run(idle_after_call(), "call end", after=at)
        expect(all(t != "Execute SETLABEL;CUSTOMFONESTATUS;" + e.STATUS["ready"]
                   for t in run.host.texts()[at:end]), "ready shown before the call-end run")
        e.log("remote hang-up: ready, RESUME, EXIT")

        check_hardware_log(run)
        # The last failure reported was the missing port: the status text at
        # shutdown still tells of it.
        shutdown_and_check(run, e.STATUS["no_port"])


def check_hardware_log(run):
    """hardware.log: every command sent and every line received, in the
    order of the wire, as stamp SPACE message CR LF."""
    raw = run.zept.file("hardware.log")
    expect(raw, "no hardware.log")
    stamped = phonedata.parse_hardware_log(raw)
    records = [m for _, m in stamped]
    # Stamps in the local date and time, as the Russian regional settings
    # write them (dd.MM.yyyy, then the time), within the run.
    for stamp, _ in stamped:
        t = phonedata.stamp_time(stamp)
        expect(t is not None and run.t0 - 2 <= t <= time.time() + 2,
               "time stamp %r is not the local time of the run" % stamp)
    sent = [m[len(b"AT-out "):].decode("latin-1") for m in records if m.startswith(b"AT-out ")]
    expect(sent[:len(run.phone.commands())] == run.phone.commands()[:len(sent)],
           "logged commands differ from the wire:\n%r\n%r" % (sent[:10], run.phone.commands()[:10]))
    expect(len(sent) >= 10, "few commands logged: %d" % len(sent))
    received = [m for m in records if not m.startswith((b"AT-out ", b"ZEPT-info "))]
    # ZEPT's own notes: the start with the port as opened; the phone came up
    # after a while without a port, so failed opens with the system's text.
    expect(any(m.startswith(b"ZEPT-info start ZEPT ") and b", port COM3 opened as COM3, 115200 baud"
               in m for m in records), "no start record in hardware.log")
    expect(any(re.match(rb"ZEPT-info open COM3 failed: error 2: .+", m) for m in records),
           "no record of the failed open in hardware.log")
    expect(b"OK\r\r\n\r\n" in raw, "no received OK stored as OK CR CR LF CR LF")
    # Every received record is a line the phone sent, in the order it sent them.
    phone_lines = phonedata.lines_of(b"".join(b for _, d, b in run.phone.transcript() if d == "out"))
    expect(received == phone_lines[:len(received)],
           "logged lines differ from the wire:\n%r\n%r" % (received[:8], phone_lines[:8]))


def shutdown_and_check(run, status_text, keys=("COM", "debuglog", "demo", "Answer", "Hangup", "Dial")):
    """An orderly end: the configuration written back, the host told the
    phone is gone, and nothing after."""
    mark = len(run.host.texts())
    run.host.close_zept()
    expect(run.zept.wait_exit(30) is not None, "ZEPT did not end after close")
    ini = run.zept.file("ZEPT.ini").decode("cp1251")
    found = [l.split("=", 1)[0] for l in ini.splitlines() if "=" in l and not l.startswith(";")]
    # Keys already in the file keep their place; missing ones are added in
    # the order they are written.
    expect(found == list(keys), "ZEPT.ini after shutdown: %r" % ini)
    for kv in ("COM=" + COM, "demo=0", "Answer=ATA", "Hangup=ATH", "Dial=ATD"):
        expect(kv in ini.splitlines(), "%s missing from ZEPT.ini: %r" % (kv, ini))
    texts = run.host.texts()[mark:]
    tail = [
        "Execute SETLABEL;CUSTOMTELMARIX;OFF@OFF@20@100@",
        "Execute SETIND;!PHONE;OFF",
        "Execute SETLABEL;CUSTOMFONESTATUS;" + status_text,
        "GetInfo DVSCREEN",
    ]
    expect(texts[-4:] == tail, "host at shutdown: %r" % texts[-8:])


def scenario_dial_power_instance(args):
    """DIAL and CANCEL from the host; a dial number that would smuggle a
    command; power suspend and resume; a second instance."""
    with Run(args, "dial_power_instance") as run:
        data = phonedata.demo_phone()
        run.start_phone(**data)
        run.start_host()
        # The sample configuration of the release, with the port changed.
        with open(os.path.join(e.SOURCE, "docs", "ZEPT.ini"), "rb") as f:
            sample = f.read()
        expect(b"\r\nCOM=COM1\r\n" in sample, "the sample ZEPT.ini names no COM1")
        run.start_zept(ini=sample.replace(b"\r\nCOM=COM1\r\n", ("\r\nCOM=%s\r\n" % COM).encode()))
        run.wait_connected()

        mark = len(run.host.texts())
        sent = len(run.phone.commands())
        run.host.send("DIAL79161234567")  # eleven digits from 7: dialled with "+"
        run.wait_sent("ATD+79161234567;", 20, after=sent)
        run.wait_status(e.STATUS["dialling"], 20, after=mark)
        sent = len(run.phone.commands())
        run.host.send("CANCEL")
        run.wait_sent("ATH", 20, after=sent)
        run.wait_status(e.STATUS["ready"], 20, after=mark)
        e.log("dialled and cancelled")

        sent = len(run.phone.commands())
        run.host.send("DIAL89161234567;+CFUN=0")  # would smuggle a command
        time.sleep(4)
        cmds = run.phone.commands()[sent:]
        expect(all(c.startswith("AT+CPAS") for c in cmds), "after a refused number: %r" % cmds)
        expect(cmds, "polling stopped after a refused number")
        e.log("dial number with a command in it refused")

        run.host.power(0)
        time.sleep(1.5)  # the cycle under way ends
        before = len(run.phone.received())
        time.sleep(4)
        expect(len(run.phone.received()) == before, "the phone was polled while suspended")
        run.host.power(7)
        e.wait_for("polling after resume", lambda: len(run.phone.received()) > before, 10)
        e.log("suspend held the link still; resume let it go on")

        second = e.Zept(run.rig, args.zept, run.zept.folder)
        second.exe = run.zept.exe
        second.start()
        code = second.wait_exit(30)
        expect(code == 0, "second instance: exit %r" % code)
        before = len(run.phone.received())
        e.wait_for("first instance polling on", lambda: len(run.phone.received()) > before, 10)
        expect(run.zept.running(), "first instance ended")
        e.log("second instance ended at once with 0")

        shutdown_and_check(run, e.STATUS["no_link"], keys=SAMPLE_KEYS)
        ini = run.zept.file("ZEPT.ini")
        expect(ini.count(b"\r\n;") == sample.count(b"\r\n;"), "comments of the sample lost")


SAMPLE_KEYS = ["COM", "Answer", "Hangup", "Dial", "demo", "debuglog"]


def drop_link(run):
    """The phone goes; its Bluetooth port stays in the system, but it is no
    serial line any more."""
    run.phone.event("drop")
    gone = os.path.join(run.dir, "port-without-phone")
    open(gone, "wb").close()
    tmp = run.link + ".gone"
    os.symlink(gone, tmp)
    os.replace(tmp, run.link)


def scenario_link_drop(args):
    """The link drops during a call and comes back: no link shown, the phone
    initialised and its contacts read again, calls named as before."""
    with Run(args, "link_drop") as run:
        data = phonedata.demo_phone()
        run.start_phone(**data)
        run.start_host()
        run.start_zept()
        run.wait_connected()
        first_book = run.zept.file("phonepics", "phonebook.txt")

        mark = len(run.host.texts())
        run.phone.event("ring %s voice" % RING_NUMBER)
        run.wait_status(e.STATUS["ringing"], 20, after=mark)
        run.host.send("ANSWER")
        at = run.wait_status(e.STATUS["in_call"], 20, after=mark)

        sent = len(run.phone.commands())
        drop_link(run)
        lost = run.wait_status(e.STATUS["no_link"], 20, after=at)
        expect(run.host.texts()[lost - 2:lost] == [
            "Execute SETLABEL;CUSTOMTELMARIX;OFF@OFF@20@100@", "Execute SETIND;!PHONE;OFF"],
            "no-link labels: %r" % run.host.texts()[lost - 2:lost + 1])
        time.sleep(3)
        expect(run.statuses()[-1] == e.STATUS["no_link"], "while the phone is gone: %r"
               % run.statuses()[-3:])
        e.log("drop shown as no link")

        run.phone.event("return")
        run.wait_sent("ATZ", 30, after=sent)
        # The call went on in the phone while the link was down: after the
        # contacts ZEPT finds it again and names the caller again. Ready may
        # show in between or not: the first poll can come before the next tick.
        reconnected = run.wait_status(e.STATUS["contacts"], T_CONNECT, after=lost)
        again = run.wait_status(e.STATUS["in_call"], T_CONNECT, after=reconnected)
        cmds = run.phone.commands()[sent:]
        expect('AT+CPBS="ME";+CPBR=?' in cmds, "contacts not read again: %r" % cmds[:20])
        expect(run.zept.file("phonepics", "phonebook.txt") == first_book, "phonebook.txt changed")
        e.log("reconnected; contacts read again")
        expect("Execute SETLABEL;CUSTOMCALLER;Office" in run.host.texts()[reconnected:again],
               "caller not named after the reconnection")
        e.log("the call is shown again after the reconnection")

        run.phone.event("hangup")
        idle = run.wait_status(e.STATUS["ready"], 20, after=again)
        run.phone.event("ring %s voice" % RING_NUMBER)
        run.wait_run(ring_sequence("89990000000", "Office"), "a new ring after the reconnection",
                     after=idle)
        e.log("a new ring is named as before")


def scenario_refused_phonebook(args):
    """A phone that refuses its phonebook: the stored phonebook.txt names the
    caller, and no entries are read."""
    with Run(args, "refused_phonebook") as run:
        data = phonedata.demo_phone()
        data["refuse_phonebook"] = True
        stored = phonedata.phonebook_bytes([("+79990000000", "Дом")])
        run.start_phone(**data)
        run.start_host()
        run.start_zept(phonebook=stored, pictures=())
        run.wait_connected()
        run.wait_levels()
        cmds = run.phone.commands()
        expect('AT+CPBS="ME";+CPBR=?' in cmds, "no phonebook probe: %r" % cmds[:12])
        expect(not any("+CPBR=1" in c for c in cmds), "entries read from a refusing phone")
        expect(run.zept.file("phonepics", "phonebookMC.txt") is None, "call lists written")

        mark = len(run.host.texts())
        run.phone.event("ring 89990000000 voice")
        run.wait_run(ring_sequence("89990000000", "Дом"), "ring named from the stored file",
                     after=mark)
        expect(run.zept.file("phonepics", "phonebook.txt") == stored, "phonebook.txt rewritten")
        e.log("caller named from the stored phonebook")


def scenario_ring_during_contacts(args):
    """1000 contacts: a call rings while they are read. The phase gives way
    at once, the stored phonebook names the caller, the call is answered from
    the host and hung up, and the read then goes on where it stopped."""
    with Run(args, "ring_during_contacts") as run:
        data = phonedata.big_phone()
        stored = phonedata.phonebook_bytes([("89990000000", "Office")])
        run.start_phone(**data)
        run.start_host()
        run.start_zept(phonebook=stored)
        run.wait_status(e.STATUS["contacts"], T_CONNECT)
        run.wait_sent('AT+CPBS="ME";+CPBR=1,10', 30)
        time.sleep(2)
        mark = len(run.host.texts())
        sent = len(run.phone.commands())
        t0 = time.monotonic()
        run.phone.event("ring %s voice" % RING_NUMBER)
        # Nothing was polled yet on this first connection: no battery, no signal.
        run.wait_run(ring_sequence("89990000000", "Office", signal=0, battery=0),
                     "ring during the contacts", timeout=10, after=mark)
        e.log("ring shown %.2f s after the event, named from the stored phonebook"
              % (time.monotonic() - t0))
        cmds = run.phone.commands()[sent:]
        chunks = [c for c in cmds if c.startswith('AT+CPBS="ME";+CPBR=') and c[-1].isdigit()]
        expect(len(chunks) <= 2, "the phase went on after the ring: %r" % chunks)
        expect(run.zept.file("phonepics", "phonebook.txt") == stored, "phonebook.txt written "
               "from a partial read")
        expect(run.zept.file("phonepics", "phonebookMC.txt") is None, "call lists written")

        sent = len(run.phone.commands())
        run.host.send("ANSWER")
        run.wait_sent("ATA", 5, after=sent)
        at = run.wait_status(e.STATUS["in_call"], 20, after=mark)
        e.log("answered from the host")
        run.phone.event("hangup")
        idle = run.wait_status(e.STATUS["ready"], 20, after=at)
        sent = len(run.phone.commands())
        again = run.wait_status(e.STATUS["contacts"], 15, after=idle)
        run.wait_sent('AT+CPBS="ME";+CPBR=?', 5, after=sent)
        run.wait_status(e.STATUS["ready"], T_CONNECT, after=again)
        cmds = run.phone.commands()[sent:]
        start = cmds.index('AT+CPBS="ME";+CPBR=?')
        expect(all(c.startswith("AT+CPAS;+CLCC") for c in cmds[:start]), "before the read: %r"
               % cmds[:start])
        want = contacts_dialogue(data)[:1 + 2]  # the probe and ME's queries
        expect(cmds[start:start + len(want)] == want, "the read again: %r" % cmds[start:start + 6])
        # On from the first chunk not read: every chunk of ME once on this connection.
        chunks = [c for c in run.phone.commands()
                  if c.startswith('AT+CPBS="ME";+CPBR=') and c[-1].isdigit()]
        expect(chunks == contacts_dialogue(data)[3:3 + 100],
               "ME's chunks: %d, first after the call %r" % (len(chunks), cmds[start + 3:start + 4]))
        expect(run.zept.file("phonepics", "phonebook.txt") ==
               phonedata.phonebook_bytes(data["contacts"]), "phonebook.txt not whole")
        for storage in ("MC", "LD"):
            expect(run.zept.file("phonepics", "phonebook%s.txt" % storage) ==
                   phonedata.call_list_bytes(data[storage.lower()]),
                   "phonebook%s.txt differs" % storage)
        e.log("read on where it stopped after the call: phonebook.txt and the lists match")


def scenario_unsaved_phonebook_kept(args):
    """The phonebook read whole but not saved (a folder where its temporary
    file would go makes every save fail, as a full disk would), then the
    link drops and returns, and a call rings while the contacts are read
    again: the phase gives way and the caller is still named from the
    phonebook in memory."""
    with Run(args, "unsaved_phonebook_kept") as run:
        data = phonedata.big_phone()
        run.start_host()
        run.start_zept()
        blocker = os.path.join(run.zept.pics, "phonebook.txt.tmp")
        os.makedirs(blocker)
        try:
            run.start_phone(**data)
            run.wait_connected()
            expect(run.zept.file("phonepics", "phonebook.txt") is None, "phonebook.txt written")
            e.log("read whole, not saved")

            drop_link(run)
            gone = run.wait_status(e.STATUS["no_link"], 30)
            sent = len(run.phone.commands())
            run.phone.event("return")
            run.wait_status(e.STATUS["contacts"], T_CONNECT, after=gone)
            run.wait_sent('AT+CPBS="ME";+CPBR=1,10', 30, after=sent)
            time.sleep(2)
            mark = len(run.host.texts())
            run.phone.event("ring %s voice" % RING_NUMBER)
            run.wait_run(["Execute SETLABEL;CUSTOMCALLER;Office"],
                         "the caller named from the phonebook in memory", after=mark)
            run.wait_status(e.STATUS["ringing"], 10, after=mark)
            expect(run.zept.file("phonepics", "phonebook.txt") is None, "phonebook.txt written")
            e.log("the phase gave way to the ring; the caller is named")
        finally:
            os.rmdir(blocker)


def scenario_real_phone(args):
    """A phone unlike the model: it refuses UCS2 (names come in its own
    character set), answers empty ranges with a plain ERROR and has a
    contact with two numbers. ZEPT reads it whole, polls, and names a ring
    from either number."""
    with Run(args, "real_phone") as run:
        data = phonedata.demo_phone()
        data["contacts"] = [
            (1, "+79990000001", "Ivan"),
            (2, "89990000000", "Office"),
            (3, "+79161234567", "Ivan"),  # his second number
            (25, "+74951112233", "BOOKING"),  # past two empty chunks
        ]
        data["mc"] = [(1, "+79990000001", "Ivan", "1")]
        data["ld"] = [(12, "89990000000", "Office", "2")]  # one empty chunk first
        data["refuse_charset"] = True
        data["empty_chunk"] = "error"
        run.start_phone(**data)
        run.start_host()
        run.start_zept(pictures=())
        wait_polling_after_contacts(run, data)
        check_phonebook_files(run, data)
        expect(run.zept.file("phonepics", "phonebook.txt").count(b"||Ivan\r\n") == 2,
               "both of Ivan's numbers in phonebook.txt")
        e.log("read whole in one pass and polling; phonebook files match")

        mark = len(run.host.texts())
        for number in ("+79990000001", "+79161234567"):
            run.phone.event("ring %s voice" % number)
            at = run.wait_run(ring_sequence(number, "Ivan"), "ring from %s" % number, after=mark)
            run.phone.event("hangup")
            mark = run.wait_status(e.STATUS["ready"], 20, after=at)
            e.log("ring from %s named Ivan" % number)


def scenario_withheld_call(args):
    """A phone whose book holds a contact without a number (an e-mail
    only): a withheld call shows no caller name and no picture, and a ring
    from a number of the book shows its name."""
    with Run(args, "withheld_call") as run:
        data = phonedata.demo_phone()
        data["contacts"] = [
            (1, "+79990000001", "Иван"),
            (2, "89990000000", "Office"),
            (16, "", "Svetlana"),  # an e-mail address only: no number
        ]
        run.start_phone(**data)
        run.start_host()
        run.start_zept()
        wait_polling_after_contacts(run, data)
        check_phonebook_files(run, data)
        expect(b"LST||Svetlana\r\n" in run.zept.file("phonepics", "phonebook.txt"),
               "the entry without a number is kept in phonebook.txt")
        e.log("connected; the entry without a number is in phonebook.txt")

        mark = len(run.host.texts())
        run.phone.event("ring withheld voice")
        at = run.wait_run(ring_sequence("", ""), "withheld ring", after=mark)
        run.phone.event("hangup")
        end = run.wait_run(idle_after_call(), "withheld call end", after=at)
        shown = run.host.texts()[mark:end]
        expect(not any(t.startswith("Execute SETLABEL;CUSTOMCALLER;") and t != "Execute SETLABEL;CUSTOMCALLER;"
                       for t in shown), "a name shown for a withheld call: %r" % shown)
        expect(not any(t.startswith("Execute SETLABEL;CUSTOMNUMBER;") and t != "Execute SETLABEL;CUSTOMNUMBER;"
                       for t in shown), "a number form shown for a withheld call: %r" % shown)
        e.log("withheld call: no name, no picture")

        run.phone.event("ring %s voice" % RING_NUMBER)
        run.wait_run(ring_sequence("89990000000", "Office"), "ring from a known number", after=end)
        e.log("a ring from a number of the book is named")


def scenario_find_phone(args):
    """Find phone: of three COM names (the phone, a silent line, a plain
    file) /findphone names the phone, and "Use this port" in the running
    ZEPT's window moves it onto the phone with no restart. The window speaks
    the rig's Russian, its rows too; /findphone's rows, read by scripts,
    stay English, and beside a connected ZEPT it names ZEPT's port."""
    silent_com, file_com, nowhere = "COM4", "COM2", "COM9"  # names no other test maps
    with Run(args, "find_phone") as run:
        silent = e._winerig().Pty()
        plain = os.path.join(run.dir, "plain-file.txt")
        with open(plain, "wb") as f:
            f.write(b"OK\r\n")
        try:
            run.rig.unplug_mapped_ports()  # every search tries them all
            run.rig.attach_port(silent_com, silent.path)
            run.rig.attach_port(file_com, plain)
            run.start_phone(**phonedata.demo_phone())
            ini = b"[Main]\r\nCOM=%s\r\ndebuglog=1\r\n" % nowhere.encode()
            phone_row = "phone: ZEPT Phone simulator"
            window_phone_row = "телефон: ZEPT Phone simulator"
            configured = " (в настройках)"

            # From a script, with no ZEPT running.
            zept = e.Zept(run.rig, args.zept, os.path.join(run.dir, "car")).install()
            with open(zept.ini_path, "wb") as f:
                f.write(ini)
            r = run.rig.wine(zept.exe, "/findphone", check=False, timeout=60)
            text = r.stdout.decode("cp1251")
            rows = dict(line.split("\t", 1) for line in text.split("\r\n") if line)
            e.log("/findphone: exit %d, rows %r" % (r.returncode, rows))
            expect(r.returncode == 0, "exit code %d with a phone on %s" % (r.returncode, COM))
            expect(rows.get(COM) == phone_row, "phone row: %r" % rows)
            expect(rows.get(silent_com) == "no answer", "silent line row: %r" % rows)
            expect(rows.get(file_com, "").startswith("error 1200: "), "plain file row: %r" % rows)
            expect(nowhere not in rows, "a name that does not exist listed: %r" % rows)
            expect(run.phone.commands() == ["ATZ", "AT+CGMI", "AT+CGMM"],
                   "the probe sent %r" % run.phone.commands())

            # In the tray: ZEPT on a port that does not exist.
            run.start_host()
            run.start_zept(ini=ini)
            run.wait_status(e.STATUS["no_port"], 30)
            e.log("ZEPT shows no port")
            finder = os.path.join(args.windows, "find_phone.exe")
            r = run.rig.wine(finder, "open", check=False, timeout=90)
            lines = r.stdout.decode("cp1251").split("\r\n")
            e.log("Find phone window: exit %d, %r %r" % (r.returncode, lines, r.stderr[-800:]))
            expect(r.returncode == 0 and lines[0] == "Телефон найден на %s." % COM,
                   "window status: %r" % lines)
            rows = dict(line.split("\t", 1) for line in lines[1:] if line)
            expect(rows.get(COM) == window_phone_row, "window rows: %r" % rows)
            expect(rows.get(nowhere + configured) == "занят программой ZEPT",
                   "window rows: %r" % rows)
            expect(rows.get(silent_com) == "нет ответа", "window rows: %r" % rows)
            sent = len(run.phone.commands())
            expect(run.phone.commands()[3:] == ["ATZ", "AT+CGMI", "AT+CGMM"],
                   "the window's probe sent %r" % run.phone.commands()[3:])

            mark = len(run.host.texts())
            r = run.rig.wine(finder, "use", COM, check=False, timeout=30)
            expect(r.returncode == 0, "Use this port: %r" % r.stdout)
            lines = r.stdout.decode("cp1251").split("\r\n")
            rows = dict(line.split("\t", 1) for line in lines[1:] if line)
            e.log("after Use this port: %r" % lines)
            expect(lines[0] == "ZEPT теперь использует %s." % COM, "window status: %r" % lines)
            expect(rows.get(COM + configured) == window_phone_row + "; теперь его использует ZEPT",
                   "the move in the rows: %r" % rows)
            expect(rows.get(nowhere) == "не проверялся: его занимал ZEPT во время поиска",
                   "the port left in the rows: %r" % rows)
            expect(b"COM=%s\r\n" % COM.encode() in run.zept.file("ZEPT.ini"),
                   "ZEPT.ini: %r" % run.zept.file("ZEPT.ini"))
            run.wait_status(e.STATUS["contacts"], 30, after=mark)
            ready = run.wait_status(e.STATUS["ready"], T_CONNECT, after=mark)
            run.wait_sent("AT+CPAS;+CLCC", 20, after=sent)
            cmds = run.phone.commands()[sent:]
            expect(cmds[:3] == INIT, "after Use this port: %r" % cmds[:6])
            expect(cmds[3:4] == contacts_dialogue(phonedata.demo_phone())[:1],
                   "contacts not read: %r" % cmds[:8])
            expect(run.zept.running(), "ZEPT ended")  # the same process all along
            e.log("moved to %s: contacts read, then polling (host call %d)" % (COM, ready))

            # A new search while ZEPT is connected: it says so, and selects that row.
            expect(run.rig.wine(finder, "close", check=False, timeout=30).returncode == 0,
                   "the window did not close")
            sent = len(run.phone.commands())
            r = run.rig.wine(finder, "open", check=False, timeout=90)
            lines = r.stdout.decode("cp1251").split("\r\n")
            rows = dict(line.split("\t", 1) for line in lines[1:] if line)
            e.log("Find phone window, connected: %r" % lines)
            expect(lines[0] == "ZEPT связан с телефоном на %s." % COM,
                   "window status: %r" % lines)
            expect(rows.get(COM + configured) == "занят программой ZEPT, связь с телефоном есть",
                   "window rows: %r" % rows)
            expect(rows.get("selected") == COM + configured, "selected: %r" % rows)

            # From a console while ZEPT runs: the port the running ZEPT
            # uses (not this copy's COM9) is left alone, and named as the
            # phone found, since ZEPT is connected there.
            r = run.rig.wine(zept.exe, "/findphone", check=False, timeout=60)
            text = r.stdout.decode("cp1251")
            rows = dict(line.split("\t", 1) for line in text.split("\r\n") if line)
            e.log("/findphone beside the running ZEPT: exit %d, rows %r" % (r.returncode, rows))
            expect(rows.get(COM) == "in use by ZEPT, connected to the phone",
                   "/findphone rows: %r" % rows)
            expect(r.returncode == 0, "exit code %d with the phone ZEPT's" % r.returncode)
            late = run.phone.commands()[sent:]
            expect("ATZ" not in late and "AT+CGMI" not in late,
                   "a search reached the live link: %r" % late)
            expect(run.zept.running(), "ZEPT ended")
        finally:
            run.rig.detach_port(silent_com)
            run.rig.detach_port(file_com)
            silent.close()


def leave_then_no_link(status_text):
    """The call screen left, then the no-link update."""
    return [
        "GetInfo DVSCREEN",
        "Execute RESUME",
        "Execute EXIT",
        "Execute SETLABEL;CUSTOMTELMARIX;OFF@OFF@20@100@",
        "Execute SETIND;!PHONE;OFF",
        "Execute SETLABEL;CUSTOMFONESTATUS;" + status_text,
        "GetInfo DVSCREEN",
    ]


def scenario_call_screen_left(args):
    """The link lost during a ring, then ZEPT closed during a ring: each
    time the host's call screen is left (RESUME, EXIT) before the no-link
    update, so the front end is not left paused."""
    with Run(args, "call_screen_left") as run:
        data = phonedata.demo_phone()
        run.start_phone(**data)
        run.start_host()
        run.start_zept()
        run.wait_connected()
        run.wait_levels()

        mark = len(run.host.texts())
        run.phone.event("ring %s voice" % RING_NUMBER)
        rang = run.wait_run(ring_sequence("89990000000", "Office"), "ring", after=mark)
        drop_link(run)
        lost = run.wait_run(leave_then_no_link(e.STATUS["no_link"]), "link lost during a ring",
                            after=rang)
        expect("Execute RESUME" not in run.host.texts()[rang:lost],
               "call screen left before the link went: %r" % run.host.texts()[rang:lost])
        e.log("link lost during a ring: call screen left, then no link")

        run.phone.event("return")
        run.wait_status(e.STATUS["ringing"], T_CONNECT, after=lost)
        run.wait_run(["Execute LOAD;fonecall.skin", "Execute PAUSE"], "call screen again",
                     after=lost)
        e.log("ringing again after the reconnection")

        mark = len(run.host.texts())
        run.host.close_zept()
        expect(run.zept.wait_exit(30) is not None, "ZEPT did not end after close")
        texts = run.host.texts()[mark:]
        expect(texts[-7:] == leave_then_no_link(e.STATUS["no_link"]),
               "host at shutdown during a ring: %r" % texts[-10:])
        e.log("closed during a ring: call screen left, then the shutdown update")


def scenario_hung_host(args):
    """A host whose calls never return: the phone is still served (polling
    at its pace, ring, ANSWER, CANCEL, DIAL); when the host answers again it
    gets the current state; closing ZEPT with the host hung ends it within
    5 s."""
    with Run(args, "hung_host") as run:
        data = phonedata.demo_phone()
        run.start_phone(**data)
        run.start_host()
        run.start_zept()
        run.wait_connected()

        run.host.hang()
        e.wait_for("a host call that hangs", lambda: run.host.hanging_calls(), 10)
        t0 = run.phone.transcript()[-1][0] if run.phone.transcript() else 0
        time.sleep(6)
        polls = [t for t, d, b in run.phone.transcript()
                 if d == "in" and b.startswith(b"AT+CPAS") and t > t0]
        gaps = [b - a for a, b in zip(polls, polls[1:])]
        expect(len(polls) >= 4 and max(gaps) < 2.5,
               "polling while the host hangs: %d queries, gaps %r" % (len(polls), gaps))
        e.log("host hung: %d status queries in 6 s, longest gap %.2f s" % (len(polls), max(gaps)))

        sent = len(run.phone.commands())
        run.phone.event("ring %s voice" % RING_NUMBER)
        # ATA goes out only while ZEPT sees the ring: two status queries after
        # the ring event, and the phone's answer to the first has shown it.
        e.wait_for("status queries after the ring", lambda: sum(
            1 for c in run.phone.commands()[sent:] if c.startswith("AT+CPAS")) >= 2 or None, 20)
        run.host.send("ANSWER")
        at = run.wait_sent("ATA", 20, after=sent)
        run.host.send("CANCEL")
        at = run.wait_sent("ATH", 20, after=at)
        run.host.send("DIAL89161234567")
        at = run.wait_sent("ATD89161234567;", 20, after=at)
        run.host.send("CANCEL")
        run.wait_sent("ATH", 20, after=at)
        e.log("ring answered, call ended, number dialled and cancelled, all with the host hung")

        mark = len(run.host.texts())
        time.sleep(2)
        run.host.answer()
        run.wait_status(e.STATUS["ready"], 20, after=mark)
        e.wait_for("the host answering again",
                   lambda: run.statuses()[-1] == e.STATUS["ready"], 10)
        e.log("host answers again: shown as ready")

        # Counted before: the hang command takes a second or so under Wine,
        # time enough for the next host call to be caught in it already.
        hung = len(run.host.hanging_calls())
        run.host.hang()
        e.wait_for("a host call that hangs again",
                   lambda: len(run.host.hanging_calls()) > hung, 10)
        # close-zept itself takes a while to end under Wine: ZEPT's end is
        # taken from ZEPT's own process, watched meanwhile.
        closing = {}
        sender = threading.Thread(target=lambda: closing.update(r=run.host.close_zept_stamped()))
        sender.start()
        code = run.zept.wait_exit(30)
        ended = time.time()
        sender.join(60)
        sent_at, r = closing.get("r", (None, None))
        expect(sent_at is not None, "close-zept: %r" % (r and r.stdout))
        took = ended - sent_at
        expect(code is not None and took <= 5.0,
               "ZEPT ended %.1f s after WM_CLOSE with the host hung (exit %r)" % (took, code))
        e.log("closed with the host hung: ended %.1f s after WM_CLOSE" % took)


def scenario_slow_host_shutdown(args):
    """A front end that takes 1200 ms per call: at the close every update
    still waiting is dropped and the one under way cut short, so the last
    update the host gets is the shutdown's, whole, and nothing shows the
    phone on after ZEPT has gone."""
    with Run(args, "slow_host_shutdown") as run:
        data = phonedata.demo_phone()
        run.start_phone(**data)
        run.start_host(extra=("--delay-ms", "1200"))
        run.start_zept()
        run.wait_connected()
        time.sleep(3)  # updates under way and waiting behind them

        mark = len(run.host.texts())
        t0 = time.time()
        run.host.close_zept()
        expect(run.zept.wait_exit(30) is not None, "ZEPT did not end after close")
        took = time.time() - t0
        texts = run.host.texts()[mark:]
        final = ["GetInfo DVSCREEN",
                 "Execute SETLABEL;CUSTOMTELMARIX;OFF@OFF@20@100@",
                 "Execute SETIND;!PHONE;OFF",
                 "Execute SETLABEL;CUSTOMFONESTATUS;" + e.STATUS["no_link"],
                 "GetInfo DVSCREEN"]
        expect(texts[-len(final):] == final, "host at shutdown: %r" % texts)
        stale = texts[:-len(final)]
        expect(len(stale) <= 3, "stale calls after the close: %r" % stale)
        e.log("slow host: %d stale call(s), then the whole shutdown update; ended %.1f s "
              "after the close" % (len(stale), took))


def scenario_silent_phone(args):
    """A port whose phone does not answer: the host is told there is no link
    and never sees ready, until the phone answers. The port is reopened at
    the pace of a port that does not open: at most 8 resets in a minute."""
    with Run(args, "silent_phone") as run:
        data = phonedata.demo_phone()
        run.start_phone(**data)
        run.phone.event("set silent on")
        run.start_host()
        run.start_zept()
        run.wait_sent("ATZ", 20)
        start = time.time()
        run.wait_status(e.STATUS["no_link"], 20)
        time.sleep(max(0.0, 61 - (time.time() - start)))
        texts = run.host.texts()
        expect("Execute SETIND;!PHONE;ON" not in texts, "phone shown on: %r" % texts[-8:])
        expect(e.STATUS["ready"] not in run.statuses(), "ready shown: %r" % run.statuses())
        expect(set(run.statuses()) == {e.STATUS["no_link"]}, "statuses: %r" % set(run.statuses()))
        resets = [t for t, d, b in run.phone.transcript() if d == "in" and b"ATZ" in b]
        resets = [t - resets[0] for t in resets if t - resets[0] < 60]
        gaps = ", ".join("%.1f" % (b - a) for a, b in zip(resets, resets[1:]))
        expect(4 <= len(resets) <= 8,
               "the silent phone was reset %d times in 60 s (gaps %s s)" % (len(resets), gaps))
        e.log("silent phone for 60 s: no link shown, never ready, %d resets (gaps %s s)"
              % (len(resets), gaps))

        mark = len(run.host.texts())
        run.phone.event("set silent off")
        contacts = run.wait_status(e.STATUS["contacts"], T_CONNECT, after=mark)
        run.wait_status(e.STATUS["ready"], T_CONNECT, after=contacts)
        e.log("the phone answered: contacts, then ready")


def scenario_phone_out_of_reach(args):
    """The phone leaves the car while its Bluetooth port stays up (writes
    taken, nothing read): within 15 s the host is told there is no link,
    during polling and during a ring (the call screen left first); when the
    phone is back ZEPT resets it and serves it again."""
    with Run(args, "phone_out_of_reach") as run:
        data = phonedata.demo_phone()
        run.start_phone(**data)
        run.start_host()
        run.start_zept()
        run.wait_connected()
        # Battery and signal known before the phone goes: the ring later shows them.
        run.wait_run(["Execute SETLABEL;CUSTOMTELMARIX;ON@OFF@17@80@"], "battery and signal")

        mark = len(run.host.texts())
        t0 = time.time()
        run.phone.event("silence on")
        lost = run.wait_status(e.STATUS["no_link"], 15, after=mark)
        took = time.time() - t0
        expect(took <= 15, "no link shown %.1f s after the phone fell silent" % took)
        e.log("silent during polling: no link shown after %.1f s" % took)

        sent = len(run.phone.commands())
        run.phone.event("silence off")
        run.wait_sent("ATZ", 30, after=sent)
        contacts = run.wait_status(e.STATUS["contacts"], T_CONNECT, after=lost)
        ready = run.wait_status(e.STATUS["ready"], T_CONNECT, after=contacts)
        e.log("the phone back: reset, contacts, ready")

        run.phone.event("ring %s voice" % RING_NUMBER)
        rang = run.wait_run(ring_sequence("89990000000", "Office"), "ring", after=ready)
        t0 = time.time()
        run.phone.event("silence on")
        left = run.wait_run(leave_then_no_link(e.STATUS["no_link"]), "silent during a ring",
                            timeout=15, after=rang)
        took = time.time() - t0
        expect(took <= 15, "call screen left %.1f s after the phone fell silent" % took)
        e.log("silent during a ring: call screen left, then no link, after %.1f s" % took)

        run.phone.event("silence off")
        run.wait_status(e.STATUS["ringing"], T_CONNECT, after=left)
        e.log("ringing again once the phone is back")

        log = run.zept.file("hardware.log")
        expect(log and re.search(rb"ZEPT-info the phone has sent nothing for 1\d s \(\d+ status "
                                 rb"queries unanswered\): the link is lost", log),
               "no record of the silent phone in hardware.log")
        shutdown_and_check(run, e.STATUS["no_link"])


def scenario_hostile_messages(args):
    """A flood of posted power notices and a WM_COPYDATA of 4 MiB: ZEPT goes
    on serving the phone and the host, shows no error box and is not held."""
    with Run(args, "hostile_messages") as run:
        data = phonedata.demo_phone()
        run.start_phone(**data)
        run.start_host()
        run.start_zept()
        run.wait_connected()

        def still_serving(what):
            expect(run.zept.running(), "ZEPT ended after %s" % what)
            polls = len(run.phone.commands())
            calls = len(run.host.texts())
            e.wait_for("polling after " + what, lambda: len(run.phone.commands()) > polls + 2, 10)
            e.wait_for("host updates after " + what, lambda: len(run.host.texts()) > calls + 4, 10)
            sent = len(run.phone.commands())
            run.host.send("DIAL79161234567")
            run.wait_sent("ATD+79161234567;", 20, after=sent)
            sent = len(run.phone.commands())
            run.host.send("CANCEL")
            run.wait_sent("ATH", 20, after=sent)
            expect(run.host.error_box() == "none", "an error box after %s" % what)

        # Any program can post these; the last one asks to suspend.
        t0 = time.monotonic()
        for event in (7, 0):
            out = run.host.post_power(event, count=10000).stdout.decode(errors="replace")
            expect(out.strip() == "posted 10000", "posting: %r" % out)
        e.log("posted 20000 power notices in %.1f s" % (time.monotonic() - t0))
        still_serving("the posted flood")
        e.log("flood ignored: polling, host updates and commands go on")

        # Wine cannot pass it: the window thread's GetMessage gives -1 (when
        # the message does not come in during a call to the host).
        for _ in range(2):
            big = run.rig.wine(run.host.exe, "send", "DIAL89161234567", "--cbdata",
                               str(4 << 20), timeout=60, check=False)
            e.log("4 MiB WM_COPYDATA: sender got %r" % big.stdout.decode(errors="replace").strip())
            expect(run.zept.running(), "ZEPT ended after a 4 MiB WM_COPYDATA")
        still_serving("a 4 MiB WM_COPYDATA")
        e.log("4 MiB WM_COPYDATA: ZEPT goes on")
        shutdown_and_check(run, e.STATUS["no_link"])


def wait_file_holds(run, name, needle, timeout):
    """Waits until phonepics/<name> holds `needle`; gives the wall time."""
    e.wait_for("%s holding %r" % (name, needle),
               lambda: needle in (run.zept.file("phonepics", name) or b""), timeout)
    return time.monotonic()


def scenario_lists_refresh(args):
    """On one connection: a missed call reaches phonebookMC.txt within 25 s
    of its end, with no phonebook read and no "reading contacts"; a contact
    saved on the phone reaches phonebook.txt within 3 minutes and names its
    next ring."""
    missed = "+79997770001"
    saved_number, saved_form, saved_name = "+79995550123", "89995550123", "Новый контакт"
    with Run(args, "lists_refresh") as run:
        data = phonedata.demo_phone()
        run.start_phone(**data)
        run.start_host()
        run.start_zept()
        wait_polling_after_contacts(run, data)
        check_phonebook_files(run, data)
        time.sleep(6)  # the first lists were read; the phone is quiet

        # A caller who gives up after 8 s: a missed call.
        mark = len(run.host.texts())
        sent = len(run.phone.commands())
        run.phone.event("set ring-timeout 8000")
        rang = time.monotonic()
        run.phone.event("ring %s voice" % missed)
        run.wait_status(e.STATUS["ringing"], 20, after=mark)
        ended = rang + 8.0
        run.wait_status(e.STATUS["ready"], 30, after=mark)
        got = wait_file_holds(run, "phonebookMC.txt", missed.encode(), 40)
        e.log("missed call in phonebookMC.txt %.1f s after the call's end (target 25 s)"
              % (got - ended))
        expect(got - ended <= 25, "phonebookMC.txt took %.1f s" % (got - ended))
        cmds = run.phone.commands()[sent:]
        expect('AT+CPBS="ME";+CPBR=?' not in cmds and not any(
            c.startswith('AT+CPBS="ME";+CPBR=1,') for c in cmds), "ME read: %r" % cmds)
        shown = [t for t in run.host.texts()[mark:] if "CUSTOMFONESTATUS" in t]
        expect("Execute SETLABEL;CUSTOMFONESTATUS;" + e.STATUS["contacts"] not in shown,
               "reading contacts shown for the lists: %r" % shown)
        # The phone files the call first and moves the others down.
        want_mc = phonedata.call_list_bytes([(1, missed, "")] + [
            (index + 1,) + tuple(row[1:]) for (index, *_), row in zip(data["mc"], data["mc"])])
        e.log("phonebookMC.txt: %r" % run.zept.file("phonepics", "phonebookMC.txt"))
        expect(run.zept.file("phonepics", "phonebookMC.txt") == want_mc,
               "phonebookMC.txt: %r" % run.zept.file("phonepics", "phonebookMC.txt"))

        # A contact saved on the phone at a stop.
        mark = len(run.host.texts())
        sent = len(run.phone.commands())
        saved_at = time.monotonic()
        run.phone.event('contact %s "%s"' % (saved_number, saved_name))
        got = wait_file_holds(run, "phonebook.txt",
                              ("LST%s||%s" % (saved_number, saved_name)).encode("cp1251"), 200)
        e.log("the saved contact in phonebook.txt %.1f s after it was saved (target 180 s)"
              % (got - saved_at))
        expect(got - saved_at <= 180, "phonebook.txt took %.1f s" % (got - saved_at))
        shown = []
        for t in run.host.texts()[mark:]:
            if "CUSTOMFONESTATUS" in t and (not shown or shown[-1] != t.split(";")[-1]):
                shown.append(t.split(";")[-1])
        e.log("statuses meanwhile, each change once: %r" % shown)
        cmds = run.phone.commands()[sent:]
        expect(cmds.count('AT+CPBS="ME";+CPBR=1,10') == 1, "ME read %d times"
               % cmds.count('AT+CPBS="ME";+CPBR=1,10'))
        run.wait_status(e.STATUS["ready"], 30, after=mark)
        mark = len(run.host.texts())
        run.phone.event("ring %s voice" % saved_form)
        run.wait_run(ring_sequence(saved_form, saved_name), "a ring from the saved contact",
                     after=mark)
        e.log("a ring from the saved contact names it %.1f s after it was saved"
              % (time.monotonic() - saved_at))


def scenario_port_move(args):
    """ZEPT on a port with no phone; "Use this port" moves it onto the phone:
    the host sees one contacts read and one ready, as at start."""
    nowhere = "COM9"
    with Run(args, "port_move") as run:
        run.start_phone(**phonedata.demo_phone())
        run.start_host()
        run.start_zept(ini=b"[Main]\r\nCOM=%s\r\ndebuglog=1\r\n" % nowhere.encode())
        run.wait_status(e.STATUS["no_port"], 30)
        finder = os.path.join(args.windows, "find_phone.exe")
        r = run.rig.wine(finder, "open", check=False, timeout=90)
        expect(r.returncode == 0, "Find phone: %r" % r.stdout)
        mark = len(run.host.texts())
        sent = len(run.phone.commands())
        r = run.rig.wine(finder, "use", COM, check=False, timeout=30)
        expect(r.returncode == 0, "Use this port: %r" % r.stdout)
        run.wait_status(e.STATUS["ready"], T_CONNECT, after=mark)
        time.sleep(10)  # a second read would have come within 5 s of ready
        seen = []
        for t in run.host.texts()[mark:]:
            if t.startswith("Execute SETLABEL;CUSTOMFONESTATUS;"):
                text = t[len("Execute SETLABEL;CUSTOMFONESTATUS;"):]
                if not seen or seen[-1] != text:
                    seen.append(text)
        e.log("host statuses after the move: %r" % seen)
        expect(seen[-2:] == [e.STATUS["contacts"], e.STATUS["ready"]] and
               seen.count(e.STATUS["contacts"]) == 1, "statuses after the move: %r" % seen)
        cmds = run.phone.commands()[sent:]
        probes = cmds.count('AT+CPBS="ME";+CPBR=?')
        expect(probes == 2, "the phonebook probed %d times (one phase: probe and query)" % probes)
        expect(cmds.count('AT+CPBS="ME";+CPBR=1,10') == 1, "ME read %d times"
               % cmds.count('AT+CPBS="ME";+CPBR=1,10'))
        run.rig.wine(finder, "close", check=False, timeout=30)


def scenario_second_call(args):
    """Two calls at once: a waiting caller is shown and declined, another is
    taken while the first waits on hold, a swap, the first party hangs up;
    tones into the call; then a caller who gives up while it rings leaves
    the call screen at once, not 5 s later."""
    with Run(args, "second_call") as run:
        data = phonedata.demo_phone()
        run.start_phone(**data)
        run.start_host()
        run.start_zept()
        run.wait_connected()
        run.wait_levels()
        caller = "Execute SETLABEL;CUSTOMCALLER;"

        # 1. A call with a book contact.
        mark = ring_and_answer(run)

        # 2. A second contact waits, is shown ringing with its name, and is
        # declined: the call with Office goes on, and is shown again.
        run.phone.event("ring +74951112233 voice")
        at = run.wait_run([caller + "Home"], "the waiting caller named", after=mark)
        run.wait_status(e.STATUS["ringing"], 20, after=at)
        sent = len(run.phone.commands())
        run.host.send("CANCEL")
        run.wait_sent("AT+CHLD=0", 20, after=sent)
        at = run.wait_run([caller + "Office"], "Office shown again", after=at)
        mark = run.wait_status(e.STATUS["in_call"], 20, after=at)
        expect("Execute RESUME" not in run.host.texts()[at:], "call screen left with a call up")
        expect(run.phone.commands()[sent:].count("ATH") == 0, "ATH sent for the waiting call")
        e.log("waiting call declined with AT+CHLD=0; the call with Office goes on")

        # 3. A third waits and is taken: Office is held.
        run.phone.event("ring +74951112234 voice")
        at = run.wait_run([caller + "office"], "the second waiting caller named", after=mark)
        sent = len(run.phone.commands())
        run.host.send("ANSWER")
        run.wait_sent("AT+CHLD=2", 20, after=sent)
        mark = run.wait_status(e.STATUS["in_call"], 20, after=at)
        e.log("waiting call taken with AT+CHLD=2")

        # 4. Swap back to Office, then Office hangs up: the held call stays
        # and is shown; the call screen stays.
        sent = len(run.phone.commands())
        run.host.send("ANSWER")
        run.wait_sent("AT+CHLD=2", 20, after=sent)
        mark = run.wait_run([caller + "Office"], "swapped to Office", after=mark)
        run.phone.event("hangup 1")
        mark = run.wait_run([caller + "office"], "the held call shown", after=mark)
        expect("Execute RESUME" not in run.host.texts()[mark:], "call screen left with a call held")
        sent = len(run.phone.commands())
        run.host.send("ANSWER")  # take it back
        run.wait_sent("AT+CHLD=2", 20, after=sent)
        e.log("swap, first party gone, held call taken back")

        # 5. Tones into the call.
        time.sleep(1.5)  # the call listed active again
        sent = len(run.phone.commands())
        run.host.send("DTMF12#")
        for tone in ("AT+VTS=1", "AT+VTS=2", "AT+VTS=#"):
            sent = run.wait_sent(tone, 20, after=sent) + 1
        run.phone.event("hangup")
        end = run.wait_run(idle_after_call(), "call end", after=mark)
        e.log("tones sent one by one; call ended")

        # 6. A ring that the caller ends: the call screen goes at once.
        run.phone.event("ring %s voice" % RING_NUMBER)
        rang = run.wait_run(ring_sequence("89990000000", "Office"), "ring", after=end)
        listed = len(run.phone.commands())
        run.wait_sent("AT+CPAS;+CLCC", 10, after=listed)
        time.sleep(0.5)
        hung = time.time()
        run.phone.event("hangup")
        run.wait_run(idle_after_call(), "call screen left after the caller gave up", after=rang)
        took = time.time() - hung
        expect(took < 3.0, "call screen left %.1f s after the caller hung up" % took)
        e.log("caller gave up: call screen left after %.2f s" % took)


SCENARIOS = {
    "cold_start_and_call": scenario_cold_start_and_call,
    "dial_power_instance": scenario_dial_power_instance,
    "link_drop": scenario_link_drop,
    "refused_phonebook": scenario_refused_phonebook,
    "ring_during_contacts": scenario_ring_during_contacts,
    "real_phone": scenario_real_phone,
    "withheld_call": scenario_withheld_call,
    "find_phone": scenario_find_phone,
    "call_screen_left": scenario_call_screen_left,
    "hung_host": scenario_hung_host,
    "slow_host_shutdown": scenario_slow_host_shutdown,
    "silent_phone": scenario_silent_phone,
    "hostile_messages": scenario_hostile_messages,
    "phone_out_of_reach": scenario_phone_out_of_reach,
    "lists_refresh": scenario_lists_refresh,
    "port_move": scenario_port_move,
    "second_call": scenario_second_call,
    "unsaved_phonebook_kept": scenario_unsaved_phonebook_kept,
}


# What each side wrote, for a failure seen where the run's folder is gone
# afterwards (a CI machine).
TAIL_FILES = ("phone-transcript.txt", "phone-stdout.txt", "host-log.txt",
              os.path.join("car", "hardware.log"), os.path.join("car", "zept-stdout.txt"))


def show_tails(folder, lines=40):
    for rel in TAIL_FILES:
        path = os.path.join(folder, rel)
        if not os.path.exists(path):
            continue
        with open(path, "rb") as f:
            raw = f.read()
        try:
            text = raw.decode("utf-8")
        except UnicodeDecodeError:
            text = raw.decode("cp1251", errors="replace")  # ZEPT's own files
        text = text.replace("\r\n", "\n")
        tail = text.splitlines()[-lines:]
        shown = "----- %s (last %d lines)\n" % (rel, len(tail)) + "".join("  %s\n" % t for t in tail)
        # Whatever the console's encoding, the tails reach it.
        enc = sys.stdout.encoding or "ascii"
        sys.stdout.write(shown.encode(enc, "backslashreplace").decode(enc))
    sys.stdout.flush()


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--windows", "--win64", dest="windows",
                    default=os.path.join(e.SOURCE, "build", "win64"),
                    help="the Windows build tree (ZEPT.exe, hostsim.exe)")
    ap.add_argument("--arch", choices=("win64", "win32"), default="win64",
                    help="architecture of that tree's programs")
    ap.add_argument("--native", default=os.path.join(e.SOURCE, "build", "native"))
    ap.add_argument("--work", help="scenario folders (default: <windows>/e2e/runs)")
    ap.add_argument("--display", help="an X display to use instead of a private Xvfb")
    ap.add_argument("scenarios", nargs="*", help="default: all of " + ", ".join(SCENARIOS))
    args = ap.parse_args()
    args.windows = os.path.abspath(args.windows)
    args.work = os.path.abspath(args.work or os.path.join(args.windows, "e2e", "runs"))
    args.zept = os.path.join(args.windows, "ZEPT.exe")
    args.hostsim = os.path.join(args.windows, "hostsim.exe")
    args.phonesim = os.path.join(os.path.abspath(args.native), "zept-phonesim")
    for need in (args.zept, args.hostsim, args.phonesim):
        if not os.path.exists(need):
            print("e2e: missing %s (build the Windows and native presets)" % need, file=sys.stderr)
            return 2
    names = args.scenarios or list(SCENARIOS)
    failed = []
    for name in names:
        if name not in SCENARIOS:
            print("e2e: unknown scenario %s" % name, file=sys.stderr)
            return 2
        t0 = time.monotonic()
        e.log("--- %s" % name)
        try:
            SCENARIOS[name](args)
            e.log("PASS %s (%.0f s)" % (name, time.monotonic() - t0))
        except Exception:
            traceback.print_exc()
            e.log("FAIL %s (%.0f s); files in %s" % (name, time.monotonic() - t0,
                                                    os.path.join(args.work, name)))
            show_tails(os.path.join(args.work, name))
            failed.append(name)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
