#!/usr/bin/env python3
"""Makes the pictures in this folder from the built programs.

    python3 docs/img/make-screenshots.py [--win64 build/win64] [--native build/native]

ZEPT.exe runs under Wine in a small virtual desktop (which has a taskbar with
a notification area) on a private Xvfb display, with the simulated phone on
COM1. Once the contacts are read, its window is shown through a tray click
and the desktop is captured; then a call rings and it is captured again.
The five tray images are drawn by the system into tray-icons.png.

Needs: `./zept build` (or the win64 and native presets built), Xvfb, Wine
and ImageMagick (import, convert). Wine's own Tahoma and Marlett (Debian's
fonts-wine) are installed when missing: without them the pictures take
whatever font the machine has and the caption buttons are not drawn.
"""

import argparse
import os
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

DESKTOP = (320, 110)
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


def wait_for(pred, timeout):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if pred():
            return True
        time.sleep(0.2)
    return False


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--win64", default=os.path.join(REPO, "build", "win64"))
    ap.add_argument("--native", default=os.path.join(REPO, "build", "native"))
    args = ap.parse_args()
    zept_exe = os.path.join(args.win64, "ZEPT.exe")
    helper = os.path.join(args.win64, "tests", "win32", "app", "app_show_window.exe")
    sim = os.path.join(args.native, "zept-phonesim")
    for f in (zept_exe, helper, sim):
        if not os.path.exists(f):
            sys.exit("missing %s: build the win64 and native presets first" % f)
    ensure_fonts()

    work = tempfile.mkdtemp(prefix="zept-shots-")
    link, control = os.path.join(work, "phone"), os.path.join(work, "control")
    folder = os.path.join(work, "car")
    os.makedirs(os.path.join(folder, "phonepics"))  # the pictures folder, as installed
    shutil.copy(zept_exe, folder)
    desktop = "/desktop=zept,%dx%d" % DESKTOP
    phone = zept = None
    with WineRig(os.path.join(args.win64, "wine")) as rig:
        # In the prefix's own font folder Wine always finds them.
        fonts_dir = os.path.join(rig.prefix, "drive_c", "windows", "Fonts")
        os.makedirs(fonts_dir, exist_ok=True)
        for font in FONTS:
            shutil.copy(font, fonts_dir)
        try:
            phone = subprocess.Popen([sim, "--link", link, "--control", control, "--no-stdin"],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            phone.stdout.readline()
            rig.map_port("COM1", target=link)

            def event(line):
                with socket.socket(socket.AF_UNIX) as s:
                    s.connect(control)
                    s.sendall(line.encode() + b"\n")
                    s.recv(100)

            def shoot(name):
                subprocess.run(["import", "-window", "root", "-crop", "%dx%d+0+0" % DESKTOP,
                                "+repage", "-define", "png:exclude-chunks=date,time",
                                os.path.join(HERE, name)], env=rig.env, check=True)
                print("wrote docs/img/" + name)

            zept = subprocess.Popen([rig.loader, "explorer", desktop, winpath(os.path.join(folder, "ZEPT.exe"))],
                                    env=rig.env, start_new_session=True,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            book = os.path.join(folder, "phonepics", "phonebook.txt")
            if not wait_for(lambda: os.path.exists(book), 60):
                sys.exit("ZEPT did not read the phone's contacts")
            time.sleep(3)  # the ready state reaches the label at the next tick
            rig.run(["explorer", desktop, winpath(helper), "click"], timeout=30, check=True)
            time.sleep(3)
            shoot("window-ready.png")

            event("ring +79990000000")
            time.sleep(4)
            shoot("window-ringing.png")

            bmp = os.path.join(work, "icons.bmp")
            # explorer hands the program to the running desktop and returns at once.
            rig.run(["explorer", desktop, winpath(helper), "icons", winpath(bmp)], timeout=30,
                    check=True)
            if not wait_for(lambda: os.path.exists(bmp) and os.path.getsize(bmp) > 0, 30):
                sys.exit("the tray icons were not drawn")
            time.sleep(1)
            subprocess.run(["convert", bmp, "-define", "png:exclude-chunks=date,time",
                            os.path.join(HERE, "tray-icons.png")], check=True)
            print("wrote docs/img/tray-icons.png")

            event("hangup")
            rig.run(["explorer", desktop, winpath(helper), "close"], timeout=30, check=True)
            wait_for(lambda: os.path.exists(os.path.join(folder, "ZEPT.ini")), 20)
        finally:
            if phone is not None:
                phone.terminate()
                phone.wait(10)
            if zept is not None and zept.poll() is None:
                os.killpg(zept.pid, 15)
                zept.wait(10)
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
