"""Pieces of an end-to-end run: the Wine rig, the simulated phone, the
simulated host and ZEPT.exe itself, each behind a small adapter so a scenario
reads as what the user and the phone see.

Only the standard library is used. Every process started here is remembered
by pid and ended by pid; nothing is killed by name.
"""

import contextlib
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))

# Windows-1251 texts of the status labels, as the host receives them.
STATUS = {
    "no_port": "Нет порта",
    "no_link": "Нет связи",
    "ready": "Сеть",
    "dialling": "Набор номера",
    "in_call": "Соединено",
    "contacts": "Чтение контактов",
    "ringing": "Звонок",
    "ended": "Звонок окончен",
}


class Timeout(AssertionError):
    pass


def wait_for(what, predicate, timeout, poll=0.1):
    """Polls predicate until it gives a true value and returns that value;
    raises Timeout (an assertion failure) naming `what` otherwise."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise Timeout("timed out after %.0f s waiting for %s" % (timeout, what))
        time.sleep(poll)


class Processes:
    """Processes started by this run, ended by pid (their process group) at
    teardown, newest first."""

    def __init__(self):
        self._procs = []

    def spawn(self, args, **kw):
        kw.setdefault("stdin", subprocess.DEVNULL)
        kw.setdefault("start_new_session", True)
        proc = subprocess.Popen(args, **kw)
        self._procs.append(proc)
        return proc

    def end(self, proc, grace=3.0):
        if proc.poll() is None:
            with contextlib.suppress(ProcessLookupError, PermissionError):
                os.killpg(proc.pid, signal.SIGTERM)
            try:
                proc.wait(grace)
            except subprocess.TimeoutExpired:
                with contextlib.suppress(ProcessLookupError, PermissionError):
                    os.killpg(proc.pid, signal.SIGKILL)
                proc.wait(5)
        if proc in self._procs:
            self._procs.remove(proc)

    def end_all(self):
        for proc in reversed(list(self._procs)):
            self.end(proc)


# ---------------------------------------------------------------- Wine rig


def _winerig():
    """The shared Wine rig module (tests/win32/winerig.py)."""
    where = os.environ.get("ZEPT_WINERIG_DIR", os.path.join(SOURCE, "tests", "win32"))
    if where not in sys.path:
        sys.path.insert(0, where)
    import winerig
    return winerig


class Rig:
    """The build tree's Wine rig (one prefix shared with the Windows-side
    tests, an X display, COM ports mapped to paths), plus the processes of a
    scenario.

    With `display` given (a user's DISPLAY) windows go there; otherwise the
    rig runs a private Xvfb on a free display number."""

    def __init__(self, build_dir, procs, display=None, desktop=None, arch="win64"):
        self.build_dir = os.path.abspath(build_dir)
        self.procs = procs
        # "NAME,WxH": every program runs in one Wine virtual desktop, which
        # draws window frames and a taskbar with the tray (for screenshots).
        self.desktop = desktop
        self._rig = _winerig().WineRig(os.path.join(self.build_dir, "wine"), display=display,
                                         arch=arch)
        self.env = None
        self.display = display

    @property
    def prefix(self):
        return self._rig.prefix

    @property
    def loader(self):
        """The Wine loader of this tree's architecture (never the `wine`
        wrapper, which picks one by what is installed)."""
        return self._rig.loader

    def start(self):
        self._rig.start()
        self.env = self._rig.env
        self.display = self._rig.display
        return self

    def stop(self):
        # Ends the prefix's wineserver (and with it any Wine process left)
        # and the rig's Xvfb, by pid.
        self._rig.stop()

    def run(self, args, timeout=60, check=True, cwd=None):
        """Runs a command to its end and gives a CompletedProcess. Output goes
        through files, not pipes: Wine's helper processes may keep a pipe
        open long after the command itself has ended. On time-out its
        process group is ended and the return code is -9."""
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            proc = subprocess.Popen(args, env=self.env, cwd=cwd, stdin=subprocess.DEVNULL,
                                    stdout=out, stderr=err, start_new_session=True)
            try:
                code = proc.wait(timeout)
            except subprocess.TimeoutExpired:
                with contextlib.suppress(ProcessLookupError, PermissionError):
                    os.killpg(proc.pid, signal.SIGKILL)
                proc.wait(10)
                code = -9
            out.seek(0)
            err.seek(0)
            result = subprocess.CompletedProcess(args, code, out.read(), err.read())
        if check and code != 0:
            raise RuntimeError("%s failed (%d): %s" % (" ".join(args), code,
                                                        result.stderr.decode(errors="replace")[-2000:]))
        return result

    def _wine(self, exe, args):
        if self.desktop:
            return [self.loader, "explorer", "/desktop=" + self.desktop,
                    self.winpath(exe)] + list(args)
        return [self.loader, exe] + list(args)

    def wine(self, exe, *args, timeout=60, check=True, cwd=None):
        return self.run(self._wine(exe, args), timeout=timeout, check=check, cwd=cwd)

    def spawn_wine(self, exe, *args, cwd=None, log=None):
        out = open(log, "ab") if log else subprocess.DEVNULL
        return self.procs.spawn(self._wine(exe, args), env=self.env, cwd=cwd,
                                stdout=out, stderr=subprocess.STDOUT)

    def attach_port(self, com, path):
        """Makes COMn the Unix path `path` (the phone's link, which comes and
        goes with the phone). The name must not be mapped in the registry:
        such ports always open, whether their target exists or not, while an
        unmapped name resolved through dosdevices/ opens only while its
        target exists and gives error 2, "no such port", otherwise - as a
        Bluetooth port that comes and goes does."""
        link = os.path.join(self.prefix, "dosdevices", com.lower())
        if com.upper() in self._rig._mapped():
            raise RuntimeError("%s is mapped in the registry of %s" % (com, self.prefix))
        with contextlib.suppress(FileNotFoundError):
            os.unlink(link)
        os.symlink(path, link)

    def unplug_mapped_ports(self):
        """Points the COM names other tests mapped in the registry at
        /dev/null (no serial line) until they map them again: their links
        name ptys of runs gone by, whose numbers the system hands out again,
        to this run's phone among others."""
        ports = self._rig.ports_dir
        for name in os.listdir(ports):
            tmp = os.path.join(ports, name + ".unplug")
            with contextlib.suppress(FileNotFoundError):
                os.unlink(tmp)
            os.symlink("/dev/null", tmp)
            os.replace(tmp, os.path.join(ports, name))

    def detach_port(self, com):
        with contextlib.suppress(FileNotFoundError):
            os.unlink(os.path.join(self.prefix, "dosdevices", com.lower()))

    @staticmethod
    def winpath(path):
        return "Z:" + os.path.abspath(path).replace("/", "\\")


# ---------------------------------------------------------------- the phone


class Phone:
    """zept-phonesim on a pty behind a stable link path, with its transcript
    and its control socket."""

    def __init__(self, exe, workdir, link, procs, scenario=None, baud=None, extra=()):
        self.exe = exe
        self.workdir = workdir
        self.link = link
        self.procs = procs
        self.scenario = scenario
        self.baud = baud
        self.extra = list(extra)
        self.transcript_path = os.path.join(workdir, "phone-transcript.txt")
        self.control = os.path.join(workdir, "phone.sock")
        self.stdout_path = os.path.join(workdir, "phone-stdout.txt")
        self.proc = None

    def start(self):
        for p in (self.control,):
            with contextlib.suppress(FileNotFoundError):
                os.unlink(p)
        args = [self.exe, "--no-stdin", "--link", self.link, "--transcript", self.transcript_path,
                "--control", self.control]
        if self.scenario:
            args += ["--scenario", self.scenario]
        if self.baud is not None:
            args += ["--baud", str(self.baud)]
        args += self.extra
        self.proc = self.procs.spawn(args, stdout=open(self.stdout_path, "wb"),
                                     stderr=subprocess.STDOUT)
        wait_for("the phone's link " + self.link,
                 lambda: os.path.exists(self.link) and os.path.exists(self.control)
                 or self.proc.poll() is not None, 10)
        if self.proc.poll() is not None:
            raise RuntimeError("zept-phonesim ended at start: " + self.output())
        return self

    def output(self):
        with contextlib.suppress(FileNotFoundError):
            with open(self.stdout_path, "rb") as f:
                return f.read().decode(errors="replace")
        return ""

    def event(self, line):
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            s.settimeout(5)
            s.connect(self.control)
            s.sendall(line.encode() + b"\n")
            s.shutdown(socket.SHUT_WR)
            with contextlib.suppress(OSError):
                s.recv(4096)
        finally:
            s.close()

    def stop(self):
        if self.proc and self.proc.poll() is None:
            with contextlib.suppress(OSError):
                self.event("quit")
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                pass
        if self.proc:
            self.procs.end(self.proc)

    def transcript(self):
        """[(seconds, 'in'|'out', bytes)]: 'in' is what the phone received
        from ZEPT, 'out' what it sent."""
        with contextlib.suppress(FileNotFoundError):
            with open(self.transcript_path, "rb") as f:
                return parse_transcript(f.read())
        return []

    def received(self):
        """Every byte ZEPT wrote to the phone, in order."""
        return b"".join(b for _, d, b in self.transcript() if d == "in")

    def commands(self):
        """The command lines ZEPT sent, without their CR LF."""
        data = self.received()
        return [c.decode("latin-1") for c in data.split(b"\r\n")[:-1]] if data else []


def parse_transcript(data):
    """Reads zept-phonesim's transcript (tools/phonesim/README.md): one run of
    bytes a line, `FIRST LAST DIRECTION "escaped bytes"`, DIRECTION being
    host->phone, phone->host or phone->lost (sent while nobody read the
    line); notes are `FIRST LAST # text`. Gives [(seconds, direction,
    bytes)] with direction "in" (ZEPT to the phone), "out" (the phone to
    ZEPT), "lost" or "note"."""
    records = []
    names = {"host->phone": "in", "phone->host": "out", "phone->lost": "lost"}
    for line in data.decode("latin-1").splitlines():
        m = re.match(r'^([0-9.]+) [0-9.]+ (\S+) (.*)$', line)
        if not m:
            continue
        t, d, body = m.groups()
        if d == "#":
            records.append((float(t), "note", body.encode("latin-1")))
        elif d in names and len(body) >= 2 and body[0] == body[-1] == '"':
            records.append((float(t), names[d], _unescape(body[1:-1])))
    return records


def _unescape(text):
    out = bytearray()
    i = 0
    simple = {"r": 13, "n": 10, "t": 9, "\\": 92, '"': 34}
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            n = text[i + 1]
            if n == "x" and re.match(r"[0-9a-fA-F]{2}", text[i + 2:i + 4]):
                out.append(int(text[i + 2:i + 4], 16))
                i += 4
                continue
            if n in simple:
                out.append(simple[n])
                i += 2
                continue
        out.append(ord(c) & 0xFF)
        i += 1
    return bytes(out)


# ---------------------------------------------------------------- the host


class Host:
    """hostsim.exe: the host's window and automation server, with its call
    log, and its sender commands towards ZEPT."""

    def __init__(self, rig, exe, workdir, skin=None, extra=()):
        self.rig = rig
        self.exe = exe
        self.workdir = workdir
        self.skin = skin
        self.extra = list(extra)
        self.log_path = os.path.join(workdir, "host-log.txt")
        self.out_path = os.path.join(workdir, "host-stdout.txt")
        self.proc = None

    def start(self):
        args = ["serve", "--log", Rig.winpath(self.log_path)]
        if self.skin:
            args += ["--skin", self.skin]
        args += self.extra
        self.proc = self.rig.spawn_wine(self.exe, *args, log=self.out_path)
        wait_for("the simulated host to be ready", lambda: self.proc.poll() is not None
                 or self.ready(), 60, poll=0.2)
        if self.proc.poll() is not None:
            raise RuntimeError("hostsim ended at start with %s" % self.proc.returncode)
        return self

    def ready(self):
        with contextlib.suppress(FileNotFoundError):
            with open(self.log_path, "rb") as f:
                return any(l[0] == "ready" for l in host_log_lines(f.read()))
        return False

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.rig.wine(self.exe, "stop", timeout=30, check=False)
            try:
                self.proc.wait(15)
            except subprocess.TimeoutExpired:
                pass
        if self.proc:
            self.rig.procs.end(self.proc)

    def calls(self):
        """[(method, argument)] in the order the host received them."""
        with contextlib.suppress(FileNotFoundError):
            with open(self.log_path, "rb") as f:
                return parse_host_log(f.read())
        return []

    def texts(self):
        """The calls as "Execute TEXT" / "GetInfo KEY" strings."""
        return ["%s %s" % c for c in self.calls()]

    # Sender commands: the host acting on ZEPT's window.
    def send(self, text):
        return self.rig.wine(self.exe, "send", text, timeout=30, check=False)

    def power(self, event):
        return self.rig.wine(self.exe, "power", str(event), timeout=30, check=False)

    def post_power(self, event, count=1):
        """Posts the notice `count` times, as any local program can."""
        return self.rig.wine(self.exe, "post-power", str(event), "--count", str(count),
                             timeout=120, check=False)

    def error_box(self):
        """"shown" while ZEPT's process shows a dialog box, else "none"."""
        return self.rig.wine(self.exe, "error-box", timeout=30, check=False).stdout.decode(
            errors="replace").strip()

    def zept_window(self):
        return self.rig.wine(self.exe, "zept-window", timeout=30, check=False).stdout.decode(
            errors="replace").strip()

    def tray_click(self):
        """A left click on ZEPT's tray icon (tray_click.exe beside hostsim);
        gives "visible", "hidden" or "absent" afterwards."""
        exe = os.path.join(os.path.dirname(self.exe), "tray_click.exe")
        return self.rig.wine(exe, timeout=30, check=False).stdout.decode(errors="replace").strip()

    def close_zept(self):
        return self.rig.wine(self.exe, "close-zept", timeout=30, check=False)

    def send_stamped(self, text):
        """Sends `text` and gives the wall-clock time (time.time()) at which
        hostsim sent it, or None when it was not sent."""
        return _stamp(self.rig.wine(self.exe, "send", text, "--stamp", timeout=30, check=False))

    def close_zept_stamped(self):
        """WM_CLOSE to ZEPT; gives (time sent, CompletedProcess)."""
        r = self.rig.wine(self.exe, "close-zept", "--stamp", timeout=30, check=False)
        return _stamp(r), r

    # The host stops answering (every call waits) and answers again.
    def hang(self):
        return self.rig.wine(self.exe, "hang", timeout=30, check=False)

    def answer(self):
        return self.rig.wine(self.exe, "answer", timeout=30, check=False)

    def hanging_calls(self):
        """[(connection, method, argument)] of the calls that found the host
        hung, in order."""
        with contextlib.suppress(FileNotFoundError):
            with open(self.log_path, "rb") as f:
                return [(l[1], l[2], l[3]) for l in host_log_lines(f.read())
                        if l[0] == "hang" and len(l) >= 4]
        return []


def _stamp(completed):
    for line in completed.stdout.decode(errors="replace").splitlines():
        if line.startswith("at "):
            return float(line[3:])
    return None


def _unescape_field(field):
    return re.sub(r"\\(\\|x[0-9a-f]{2})",
                  lambda m: "\\" if m.group(1) == "\\" else chr(int(m.group(1)[1:], 16)), field)


def host_log_lines(data):
    """hostsim's log (tools/hostsim/README.md): UTF-8, one event a line,
    TAB-separated fields with \\ and \\xNN escapes."""
    text = data.decode("utf-8", errors="replace")
    return [[_unescape_field(f) for f in line.split("\t")] for line in text.split("\n") if line]


def parse_host_log(data):
    """The calls in the order the host received them, as (method, argument):
    from the lines `call N Execute TEXT ok|fail` and
    `call N GetInfo KEY ok ANSWER`."""
    calls = []
    for f in host_log_lines(data):
        if f[0] == "call" and len(f) >= 4:
            calls.append((f[2], f[3]))
    return calls


# ---------------------------------------------------------------- ZEPT


class Zept:
    """One ZEPT.exe in a folder of its own: its ZEPT.ini, phonepics\\ and
    hardware.log sit beside it, as on a car PC."""

    def __init__(self, rig, exe, folder):
        self.rig = rig
        self.folder = folder
        self.exe_src = exe
        self.exe = os.path.join(folder, "ZEPT.exe")
        self.pics = os.path.join(folder, "phonepics")
        self.proc = None

    def install(self, ini=None, pictures=(), phonebook=None):
        os.makedirs(self.pics, exist_ok=True)
        shutil.copy2(self.exe_src, self.exe)
        if ini is not None:
            lines = ["[Main]"] + ["%s=%s" % kv for kv in ini.items()]
            with open(self.ini_path, "wb") as f:
                f.write(("\r\n".join(lines) + "\r\n").encode("cp1251"))
        for number in pictures:
            with open(os.path.join(self.pics, number + ".jpg"), "wb") as f:
                f.write(b"\xff\xd8\xff\xd9")
        if phonebook is not None:
            with open(os.path.join(self.pics, "phonebook.txt"), "wb") as f:
                f.write(phonebook)
        return self

    @property
    def ini_path(self):
        return os.path.join(self.folder, "ZEPT.ini")

    def start(self):
        self.proc = self.rig.spawn_wine(self.exe, cwd=self.folder,
                                        log=os.path.join(self.folder, "zept-stdout.txt"))
        return self

    def running(self):
        return self.proc is not None and self.proc.poll() is None

    def wait_exit(self, timeout):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def kill(self):
        if self.proc:
            self.rig.procs.end(self.proc)

    def file(self, *parts):
        with contextlib.suppress(FileNotFoundError):
            with open(os.path.join(self.folder, *parts), "rb") as f:
                return f.read()
        return None


def end_world(world, com):
    """Stops what a scenario or the demo started: ZEPT (through the host when
    it still runs, else killed), the host, the phone, then the rig."""
    try:
        if world.zept and world.zept.running():
            if world.host and world.host.proc and world.host.proc.poll() is None:
                world.host.close_zept()
            if world.zept.wait_exit(15) is None:
                world.zept.kill()
        if world.host:
            world.host.stop()
        if world.phone:
            world.phone.stop()
    finally:
        world.rig.detach_port(com)
        world.rig.stop()
        world.procs.end_all()


def phonebook_file(items):
    """The phonebook text file for [(number, name)], names in Unicode:
    header "0", then LST<number>||<name> in byte order of the CP1251 names."""
    rows = {}
    for number, name in items:
        rows[name.encode("cp1251")] = number.encode("cp1251")
    out = b"0\r\n"
    for name in sorted(rows):
        out += b"LST" + rows[name] + b"||" + name + b"\r\n"
    return out


def subsequence_at(haystack, needle):
    """Index where `needle` occurs as a contiguous run in `haystack`, or -1."""
    n = len(needle)
    for i in range(len(haystack) - n + 1):
        if haystack[i:i + n] == needle:
            return i
    return -1


def log(msg):
    sys.stdout.write("[%s] %s\n" % (time.strftime("%H:%M:%S"), msg))
    sys.stdout.flush()
