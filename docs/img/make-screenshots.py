#!/usr/bin/env python3
"""Makes the pictures of the guides (docs/img) from the built programs.

    python3 docs/img/make-screenshots.py [--out DIR] [--only LANG-DPI ...]
                                         [--win64 DIR] [--native DIR]

ZEPT.exe runs under Wine in a small virtual desktop (which has a taskbar with
a notification area) on a private Xvfb display, beside the simulated front end
(hostsim) and, on COM1, the simulated phone. Before each picture the script
waits until ZEPT has shown the state: the front end's status label holds the
state's text, and where the window's line tells more (the battery, a phone
that does not answer, the end of a search) that too has arrived. Pictures:

  window-<lang>-<dpi>-<state>.png   the status window, shown by a tray click:
      no-port (COM250, which does not exist), no-answer (a silent line),
      reading-contacts, ready, ringing (a caller with a long Cyrillic name)
      and connected
  tray-menu-<lang>-<dpi>.png        the tray icon's menu
  find-phone-<lang>-<dpi>-searched.png
                                    Find phone after its search, ZEPT on the
                                    silent COM5 and the phone on COM1
  find-phone-<lang>-<dpi>-moved.png the same after "Use this port" on COM1,
                                    once ZEPT is connected there
  tray-icons.png                    the five tray images, drawn by the system

in the Russian and the English display language, at 96 and at 144 DPI (the
prefix's LogPixels). Under Wine the display language and the ANSI code page
both follow LC_ALL, so the English pictures have code page 1252, in which the
caller's Cyrillic name is question marks (as on such a Windows).

Needs: the win64 and native presets built (`./zept build`), Xvfb, Wine and
ImageMagick (import, convert). Wine's own Tahoma and Marlett (Debian's
fonts-wine) are installed when missing: without them the pictures take
whatever font the machine has and the caption buttons are not drawn.
"""

import argparse
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(REPO, "tests", "win32"))
from winerig import WineRig  # noqa: E402

RUNS = (("ru", 96), ("ru", 144), ("en", 96), ("en", 144))
LOCALES = {"ru": "ru_RU.UTF-8", "en": "en_US.UTF-8"}
CALLER = "+79990000001"
LONG_NAME = "Константин Константинопольский-Щедрин"
WAIT = 90  # seconds for any one state; a state that does not come ends the run

# The status texts (the front end gets them whatever the display language).
NO_PORT, NO_LINK, READING, READY = "Нет порта", "Нет связи", "Чтение контактов", "Сеть"
RINGING, IN_CALL = "Звонок", "Соединено"


def status_desktop(dpi):
    return (540 * dpi // 96, 150 * dpi // 96)


def find_phone_desktop(dpi):
    return (660 * dpi // 96, 380 * dpi // 96)


FONTS = ["/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf",
         "/usr/share/wine/fonts/marlett.ttf"]


def ensure_fonts():
    if all(os.path.exists(f) for f in FONTS):
        return
    print("installing Wine's fonts (fonts-wine)")
    root = [] if os.geteuid() == 0 else ["sudo"]
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(root + ["apt-get", "install", "-y", "-qq", "--no-install-recommends",
                           "fonts-wine"], check=True, env=env, stdout=subprocess.DEVNULL)
    missing = [f for f in FONTS if not os.path.exists(f)]
    if missing:
        sys.exit("fonts still missing: " + ", ".join(missing))


def winpath(p):
    return "Z:" + os.path.abspath(p).replace("/", "\\")


def wait_for(what, pred, timeout=WAIT):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if pred():
            return
        time.sleep(0.2)
    raise RuntimeError("waited %d s in vain for %s" % (timeout, what))


def read(path, encoding="utf-8"):
    try:
        with open(path, encoding=encoding, errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def scenario(path):
    """The phone: the caller with a long name, and enough contacts that
    reading them takes a while at 9600 baud."""
    lines = ["battery 80", "signal 17", "clear ME", "size ME 250",
             'entry ME 1 "%s" "%s"' % (CALLER, LONG_NAME)]
    for i in range(2, 120):
        lines.append('entry ME %d "+7916%07d" "Контакт %d"' % (i, i, i))
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


class Phone:
    """zept-phonesim on a pty that the rig maps to COM1."""

    def __init__(self, args, work, baud):
        self.link = os.path.join(work, "phone")
        self.control = os.path.join(work, "control")
        self.transcript = os.path.join(work, "transcript")
        if os.path.exists(self.transcript):
            os.remove(self.transcript)
        cmd = [os.path.join(args.native, "zept-phonesim"), "--link", self.link, "--control",
               self.control, "--no-stdin", "--scenario", os.path.join(work, "phone.scenario"),
               "--transcript", self.transcript]
        if baud:
            cmd += ["--baud", str(baud)]
        self.proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.proc.stdout.readline()  # the pty's path: the phone is there

    def event(self, line):
        with socket.socket(socket.AF_UNIX) as s:
            s.connect(self.control)
            s.sendall(line.encode() + b"\n")
            s.recv(100)

    def heard(self, text):
        return text in read(self.transcript, "latin-1")

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)


class Shots:
    def __init__(self, rig, args, work):
        self.rig, self.args, self.work = rig, args, work
        self.helper = os.path.join(args.win64, "tests", "win32", "app", "app_show_window.exe")
        self.hostsim = os.path.join(args.win64, "hostsim.exe")
        self.find_phone = os.path.join(args.win64, "find_phone.exe")
        self.dpi, self.lang, self.size = 96, "en", status_desktop(96)
        self.env = self.zept = self.host = self.folder = None
        self.made = []

    def set_dpi(self, dpi):
        self.dpi = dpi
        self.rig.wine(["reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t",
                       "REG_DWORD", "/d", str(dpi), "/f"], timeout=60, check=True)
        self.rig._wineserver("-k")  # the prefix's own server: it reads the DPI at start

    def desktop(self):
        return "/desktop=zept,%dx%d" % self.size

    def in_desktop(self, *args):
        """Starts a program in the running desktop; explorer hands it over and
        returns at once."""
        # Right after a wineserver restart the desktop may not take it yet.
        for attempt in range(3):
            try:
                self.rig.run(["explorer", self.desktop()] + list(args), timeout=30, check=True,
                             env=self.env)
                return
            except (subprocess.SubprocessError, RuntimeError):
                if attempt == 2:
                    raise
                time.sleep(3)

    def helper_run(self, *args):
        self.in_desktop(winpath(self.helper), *args)

    def driven(self, *args, timeout=WAIT):
        """Runs find_phone.exe in the desktop and waits for it to end; its
        output."""
        out = tempfile.mktemp(prefix="fp-", suffix=".txt", dir=self.work)
        done = out + ".done"
        self.in_desktop("cmd", "/c", winpath(self.find_phone), *args, ">", winpath(out),
                        "&", "echo", "done", ">", winpath(done))
        wait_for("find_phone %s" % " ".join(args), lambda: os.path.exists(done), timeout)
        return read(out, "cp1251" if self.lang == "ru" else "cp1252")

    # The front end's log: the status texts, in order, and the phone labels.
    def host_calls(self):
        calls = []
        for line in read(os.path.join(self.folder, "host-log.txt")).splitlines():
            f = line.split("\t")
            if f[0] == "call" and len(f) >= 4 and f[2] == "Execute":
                calls.append(f[3])
        return calls

    def statuses(self):
        return [c.split(";", 2)[2] for c in self.host_calls()
                if c.startswith("SETLABEL;CUSTOMFONESTATUS;")]

    def status(self):
        s = self.statuses()
        return s[-1] if s else None

    def wait_status(self, text, also=None, what=None):
        wait_for(what or "the front end to show " + text,
                 lambda: self.status() == text and (also is None or also()))
        # The window shows it at the same moment; give it its paint.
        time.sleep(1.5)

    def log(self):
        return read(os.path.join(self.folder, "hardware.log"), "cp1251")

    def start(self, port, size, debuglog=False):
        self.size = size
        self.folder = tempfile.mkdtemp(prefix="car-", dir=self.work)
        os.makedirs(os.path.join(self.folder, "phonepics"))
        shutil.copy(os.path.join(self.args.win64, "ZEPT.exe"), self.folder)
        with open(os.path.join(self.folder, "ZEPT.ini"), "w") as f:
            f.write("[Main]\r\nCOM=%s\r\ndebuglog=%d\r\n" % (port, debuglog))
        self.env = dict(self.rig.env, LC_ALL=LOCALES[self.lang])
        log = os.path.join(self.folder, "host-log.txt")
        self.host = subprocess.Popen(
            [self.rig.loader, "explorer", self.desktop(), winpath(self.hostsim), "serve",
             "--log", winpath(log)], env=self.env, start_new_session=True,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for("the simulated front end", lambda: re.search(r"^ready\t", read(log), re.M))
        self.zept = subprocess.Popen(
            [self.rig.loader, "explorer", self.desktop(),
             winpath(os.path.join(self.folder, "ZEPT.exe"))],
            env=self.env, start_new_session=True, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        wait_for("ZEPT to reach the front end", lambda: self.status() is not None)

    def show(self):
        self.helper_run("click")
        time.sleep(1.5)

    def shoot(self, name, crop=True):
        w, h = self.size
        path = os.path.join(self.args.out, name)
        subprocess.run(["import", "-window", "root", "-crop", "%dx%d+0+0" % (w, h),
                        "+repage", "-define", "png:exclude-chunks=date,time", path],
                       env=self.rig.env, check=True)
        self.made.append(path)
        print("wrote " + path, flush=True)

    def window_shot(self, state):
        self.shoot("window-%s-%d-%s.png" % (self.lang, self.dpi, state))

    def stop(self):
        if self.zept is not None:
            try:
                self.helper_run("close")
                self.zept.wait(30)
            except (subprocess.SubprocessError, subprocess.TimeoutExpired, RuntimeError):
                os.killpg(self.zept.pid, 15)
                self.zept.wait(10)
            self.zept = None
        if self.host is not None:
            # hostsim removes its registration when it is stopped, not killed.
            try:
                self.in_desktop(winpath(self.hostsim), "stop")
                self.host.wait(30)
            except (subprocess.SubprocessError, subprocess.TimeoutExpired, RuntimeError):
                os.killpg(self.host.pid, 15)
                self.host.wait(10)
            self.host = None
        # The desktop ends a little after its last program: a new one made
        # meanwhile fails (BadWindow).
        self.rig._wineserver("-w", timeout=60)

    # ------------------------------------------------------------ the sets

    def status_window(self, work, first):
        size = status_desktop(self.dpi)
        self.start("COM250", size)
        self.wait_status(NO_PORT)
        self.show()
        self.window_shot("no-port")
        self.stop()

        self.start("COM5", size, debuglog=True)
        self.wait_status(NO_LINK, lambda: "the phone does not answer" in self.log(),
                         "ZEPT to give up on the silent COM5")
        self.show()
        self.window_shot("no-answer")
        self.stop()

        # 9600 baud: the contacts take long enough to be seen.
        phone = Phone(self.args, work, 9600)
        try:
            self.rig.map_port("COM1", target=phone.link)
            self.start("COM1", size)
            self.wait_status(READING, lambda: phone.heard("CPBR="))
            self.show()
            self.window_shot("reading-contacts")
            book = os.path.join(self.folder, "phonepics", "phonebook.txt")
            # The battery and signal come with the eleventh query after the read.
            self.wait_status(READY, lambda: os.path.exists(book) and any(
                c.startswith("SETLABEL;CUSTOMTELMARIX;ON@OFF@17@80@") for c in self.host_calls()),
                "the front end to show Сеть with the battery and signal")
            self.window_shot("ready")
            phone.event("ring %s" % CALLER)
            self.wait_status(RINGING, lambda: any(c.startswith("SETLABEL;CUSTOMCALLER;") and
                                                  len(c) > len("SETLABEL;CUSTOMCALLER;")
                                                  for c in self.host_calls()))
            self.window_shot("ringing")
            self.helper_run("answer")
            self.wait_status(IN_CALL)
            self.window_shot("connected")
            phone.event("hangup")
            self.wait_status(READY)
            self.show()  # hides the window again: the menu alone
            self.helper_run("menu")
            time.sleep(1.5)
            self.shoot("tray-menu-%s-%d.png" % (self.lang, self.dpi))
            self.helper_run("escape")
            if first:
                self.tray_icons(work)
            self.stop()
        finally:
            phone.stop()

    def find_phone_window(self, work):
        phone = Phone(self.args, work, None)
        try:
            self.rig.map_port("COM1", target=phone.link)
            self.start("COM5", find_phone_desktop(self.dpi), debuglog=True)
            self.wait_status(NO_LINK, lambda: "the phone does not answer" in self.log(),
                             "ZEPT to give up on the silent COM5")
            rows = self.driven("open")
            if "COM1\t" not in rows:
                raise RuntimeError("Find phone did not list COM1:\n" + rows)
            time.sleep(1)
            self.shoot("find-phone-%s-%d-searched.png" % (self.lang, self.dpi))
            moved_at = len(self.statuses())
            self.driven("use", "COM1")
            book = os.path.join(self.folder, "phonepics", "phonebook.txt")
            wait_for("ZEPT to read the phone on COM1", lambda: os.path.exists(book) and
                     READING in self.statuses()[moved_at:] and self.status() == READY)
            time.sleep(3)  # the window's heading follows at its timer
            self.shoot("find-phone-%s-%d-moved.png" % (self.lang, self.dpi))
            self.driven("close")
            self.stop()
        finally:
            phone.stop()

    def tray_icons(self, work):
        bmp = os.path.join(work, "icons.bmp")
        self.helper_run("icons", winpath(bmp))
        wait_for("the tray icons", lambda: os.path.exists(bmp) and os.path.getsize(bmp) > 0, 30)
        time.sleep(1)
        path = os.path.join(self.args.out, "tray-icons.png")
        subprocess.run(["convert", bmp, "-define", "png:exclude-chunks=date,time", path],
                       check=True)
        self.made.append(path)
        print("wrote " + path, flush=True)


def main():
    ap = argparse.ArgumentParser(
        description=__doc__.splitlines()[0],
        epilog="With no option: every set, from build/win64 and build/native, into docs/img.")
    ap.add_argument("--out", metavar="DIR", default=HERE,
                    help="folder the pictures are written to (made when missing); "
                         "default: docs/img")
    ap.add_argument("--only", metavar="LANG-DPI", action="append",
                    help="make only this set, e.g. ru-144 (repeatable); sets: " +
                         ", ".join("%s-%d" % r for r in RUNS) + "; default: all")
    ap.add_argument("--win64", metavar="DIR", default=os.path.join(REPO, "build", "win64"),
                    help="the win64 build tree: ZEPT.exe, hostsim.exe, find_phone.exe, "
                         "the screenshot helper and the Wine prefix; default: build/win64")
    ap.add_argument("--native", metavar="DIR", default=os.path.join(REPO, "build", "native"),
                    help="the native build tree, for the phone simulator zept-phonesim; "
                         "default: build/native")
    args = ap.parse_args()
    known = ["%s-%d" % r for r in RUNS]
    for only in args.only or ():
        if only not in known:
            ap.error("no set %s; sets: %s" % (only, ", ".join(known)))
    runs = [r for r in RUNS if not args.only or "%s-%d" % r in args.only]
    args.out = os.path.abspath(args.out)
    os.makedirs(args.out, exist_ok=True)
    for f in (os.path.join(args.win64, "ZEPT.exe"), os.path.join(args.win64, "hostsim.exe"),
              os.path.join(args.win64, "find_phone.exe"),
              os.path.join(args.win64, "tests", "win32", "app", "app_show_window.exe"),
              os.path.join(args.native, "zept-phonesim")):
        if not os.path.exists(f):
            sys.exit("missing %s: build the win64 and native presets first" % f)
    ensure_fonts()

    work = tempfile.mkdtemp(prefix="zept-shots-")
    scenario(os.path.join(work, "phone.scenario"))
    with WineRig(os.path.join(args.win64, "wine")) as rig:
        # In the prefix's own font folder Wine always finds them.
        fonts_dir = os.path.join(rig.prefix, "drive_c", "windows", "Fonts")
        os.makedirs(fonts_dir, exist_ok=True)
        for font in FONTS:
            shutil.copy(font, fonts_dir)
        shots = Shots(rig, args, work)
        rig.map_port("COM5")  # a line on which nothing answers
        try:
            for lang, dpi in runs:
                shots.lang = lang
                shots.set_dpi(dpi)
                shots.status_window(work, (lang, dpi) == runs[0])
                shots.find_phone_window(work)
        finally:
            shots.stop()
            shots.set_dpi(96)
            shutil.rmtree(work, ignore_errors=True)
    print("%d pictures in %s" % (len(shots.made), args.out))


if __name__ == "__main__":
    main()
