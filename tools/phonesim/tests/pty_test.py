#!/usr/bin/env python3
"""zept-phonesim over a real pseudo-terminal: byte-exact answers, live events,
link drop, pacing, scenario timing and replay of a recorded log."""
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time
import tty
import unittest

SERVER = None


class Phone:
    """The server and a client on its terminal."""

    def __init__(self, tmp, *args):
        self.link = os.path.join(tmp, "phone")
        self.control = os.path.join(tmp, "control.sock")
        self.transcript = os.path.join(tmp, "transcript.txt")
        self.proc = subprocess.Popen(
            [SERVER, "--link", self.link, "--control", self.control,
             "--transcript", self.transcript, *args],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.path = self.proc.stdout.readline().decode().strip()
        self.fd = None
        self.open()

    def open(self):
        self.fd = os.open(self.link, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.fd)

    def event(self, line):
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.connect(self.control)
            s.sendall(line.encode() + b"\n")
            return s.makefile().readline().strip()

    def read_until(self, marker, timeout=3.0):
        data = b""
        end = time.monotonic() + timeout
        os.set_blocking(self.fd, False)
        try:
            while marker not in data and time.monotonic() < end:
                try:
                    chunk = os.read(self.fd, 65536)
                    if not chunk:
                        break
                    data += chunk
                except BlockingIOError:
                    time.sleep(0.005)
        finally:
            os.set_blocking(self.fd, True)
        return data

    def say(self, command, marker=b"OK\r\n"):
        os.write(self.fd, command.encode() + b"\r\n")
        return self.read_until(marker)

    def close(self):
        if self.fd is not None:
            os.close(self.fd)
        if self.proc.poll() is None:
            self.proc.stdin.write(b"quit\n")
            self.proc.stdin.flush()
        self.proc.wait(timeout=5)
        self.proc.stdin.close()
        self.proc.stdout.close()


class PtyServer(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.tmp.cleanup()

    def test_dialogue_is_byte_exact_and_transcribed(self):
        p = Phone(self.tmp.name, "--baud", "0")
        try:
            self.assertTrue(p.path.startswith("/dev/"))
            self.assertEqual(os.readlink(p.link), p.path)
            self.assertEqual(p.say("ATZ"), b"ATZ\r\r\nOK\r\n")
            self.assertEqual(p.say("ATE0;+CRC=1;+CLIP=1"), b"ATE0;+CRC=1;+CLIP=1\r\r\nOK\r\n")
            self.assertEqual(p.say('at+cscs="UCS2"'), b"\r\nOK\r\n")
            self.assertEqual(p.say("AT+CPAS;+CLCC;+CBC;+CSQ"),
                             b"\r\n+CPAS: 0\r\n\r\n+CBC: 0,80\r\n\r\n+CSQ: 17,99\r\n\r\nOK\r\n")
            self.assertEqual(p.say('AT+CPBS="ME";+CPBR=?'), b"\r\n+CPBR: (1-250),40,14\r\n\r\nOK\r\n")
            self.assertEqual(p.say("AT+CPBS?"), b'\r\n+CPBS: "ME",6,250\r\n\r\nOK\r\n')
            chunk = p.say('AT+CPBS="ME";+CPBR=1,10')
            self.assertIn(b'+CPBR: 1,"+79990000001",145,"041804320430043D0020041F043504420440043E0432"\r\n',
                          chunk)
            self.assertEqual(chunk.count(b"+CPBR:"), 6)

            self.assertEqual(p.event("battery 40"), "ok")
            self.assertEqual(p.event("ring +79161234567 unknown"), "ok")
            self.assertEqual(p.read_until(b'145\r\n'),
                             b'\r\n+CRING: UNKNOWN\r\n\r\n+CLIP: "+79161234567",145\r\n')
            self.assertEqual(p.say("ATA"), b"\r\nOK\r\n")
            self.assertEqual(p.event("hangup"), "ok")
            self.assertEqual(p.read_until(b"NO CARRIER\r\n"), b"\r\nNO CARRIER\r\n")
            self.assertEqual(p.say("AT+CBC"), b"\r\n+CBC: 0,40\r\n\r\nOK\r\n")
            self.assertTrue(p.event("ring 1 loud").startswith("error"))
        finally:
            p.close()
        with open(p.transcript) as f:
            text = f.read()
        self.assertIn('host->phone "ATZ\\r\\n"', text)
        self.assertIn('phone->host "ATZ\\r\\r\\n"', text)
        self.assertIn("# event ring +79161234567 unknown", text)

    def test_drop_closes_the_terminal_and_return_makes_a_new_one(self):
        p = Phone(self.tmp.name, "--baud", "0")
        try:
            self.assertEqual(p.say("AT"), b"AT\r\r\nOK\r\n")
            self.assertEqual(p.event("drop"), "ok")
            time.sleep(0.1)
            self.assertFalse(os.path.lexists(p.link))
            with self.assertRaises(OSError):
                os.write(p.fd, b"AT\r\n")
            os.close(p.fd)
            p.fd = None
            self.assertEqual(p.event("return"), "ok")
            new_path = p.proc.stdout.readline().decode().strip()
            self.assertTrue(new_path.startswith("/dev/"))
            self.assertEqual(os.readlink(p.link), new_path)
            p.open()
            self.assertEqual(p.say("AT"), b"AT\r\r\nOK\r\n")  # a new session: echo on
        finally:
            p.close()

    def test_output_is_paced_at_the_baud_rate(self):
        baud = 115200
        p = Phone(self.tmp.name, "--baud", str(baud))
        try:
            size = 10240
            stamps = []

            def reader():
                got = 0
                while got < size:
                    chunk = os.read(p.fd, 4096)
                    if not chunk:
                        break
                    got += len(chunk)
                    stamps.append((time.monotonic(), got))
            t = threading.Thread(target=reader)
            t.start()
            self.assertEqual(p.event("send " + "U" * size), "ok")
            t.join(timeout=10)
            self.assertEqual(stamps[-1][1], size)
            first_time, first_count = stamps[0]
            last_time, last_count = stamps[-1]
            rate = (last_count - first_count) * 10 / (last_time - first_time)
            print(f"pacing: {rate:.0f} bit/s measured for {baud} configured", file=sys.stderr)
            self.assertLess(abs(rate - baud) / baud, 0.05)
        finally:
            p.close()

    def test_scenario_file_with_timed_event(self):
        scenario = os.path.join(self.tmp.name, "s.txt")
        with open(scenario, "w") as f:
            f.write("contact 123 Bob\nsignal 5\nat 400 ring 555 voice\n")
        p = Phone(self.tmp.name, "--baud", "0", "--scenario", scenario)
        try:
            self.assertEqual(p.say("ATE0;+CLIP=1"), b"ATE0;+CLIP=1\r\r\nOK\r\n")
            self.assertEqual(p.say("AT+CSQ;+CPBS?"),
                             b'\r\n+CSQ: 5,99\r\n\r\n+CPBS: "ME",1,250\r\n\r\nOK\r\n')
            self.assertEqual(p.read_until(b"129\r\n"), b'\r\nRING\r\n\r\n+CLIP: "555",129\r\n')
        finally:
            p.close()
        bad = os.path.join(self.tmp.name, "bad.txt")
        with open(bad, "w") as f:
            f.write("battery\n")
        r = subprocess.run([SERVER, "--scenario", bad], capture_output=True, timeout=5)
        self.assertNotEqual(r.returncode, 0)
        self.assertIn(b"line 1", r.stderr)

    def test_replay_of_a_recorded_log(self):
        # Records as ZEPT's log writes them: stamp, space, message, LF; every
        # LF stored as CR LF by text mode.
        records = [
            ("26.04.2010 14:03:07", "AT-out ATZ"), ("26.04.2010 14:03:07", "ATZ\r\r\n"),
            ("26.04.2010 14:03:07", "OK\r\n"),
            ("26.04.2010 14:03:08", "AT-out AT+CPAS;+CLCC"), ("26.04.2010 14:03:08", "\r\n"),
            ("26.04.2010 14:03:08", "+CPAS: 3\r\n"), ("26.04.2010 14:03:08", "\r\n"),
            ("26.04.2010 14:03:08", "OK\r\n"),
            ("26.04.2010", "AT-out AT+CPAS;+CLCC"), ("26.04.2010", "\r\n"),
            ("26.04.2010", "+CPAS: 0\r\n"), ("26.04.2010", "\r\n"), ("26.04.2010", "OK\r\n"),
        ]
        log = os.path.join(self.tmp.name, "hardware.log")
        with open(log, "wb") as f:
            for stamp, message in records:
                f.write((stamp + " " + message + "\n").replace("\n", "\r\n").encode())
        p = Phone(self.tmp.name, "--baud", "0", "--replay", log)
        try:
            self.assertEqual(p.say("ATZ"), b"ATZ\r\r\nOK\r\n")
            self.assertEqual(p.say("AT+CPAS;+CLCC"), b"\r\n+CPAS: 3\r\n\r\nOK\r\n")
            self.assertEqual(p.say("AT+CPAS;+CLCC"), b"\r\n+CPAS: 0\r\n\r\nOK\r\n")
            self.assertEqual(p.say("AT+CPAS;+CLCC"), b"\r\n+CPAS: 0\r\n\r\nOK\r\n")  # last one stays
            self.assertEqual(p.say("AT+CSQ", b"ERROR\r\n"), b"\r\nERROR\r\n")
            self.assertTrue(p.event("ring 1").startswith("error"))
        finally:
            p.close()

    def test_replay_of_a_log_written_by_zept(self):
        # Recorded from ZEPT.exe under Wine talking to this simulator: init,
        # the contacts phase and the first status queries.
        log = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "hardware.log")
        with open(log, "rb") as f:
            text = f.read().replace(b"\r\n", b"\n")
        dialogue = []  # (command, the lines recorded after it)
        for record in text.split(b"\n\n"):
            for part in record.split(b"\n"):
                if not part:
                    continue
                message = part[20:]  # "dd.mm.yyyy hh:mm:ss " stamps here
                if message.startswith(b"AT-out "):
                    dialogue.append((message[7:], b""))
                else:
                    cmd, lines = dialogue[-1]
                    dialogue[-1] = (cmd, lines + message + b"\n")
        self.assertEqual(len(dialogue), 19)
        p = Phone(self.tmp.name, "--baud", "0", "--replay", log)
        try:
            for cmd, lines in dialogue:
                os.write(p.fd, cmd + b"\r\n")
                got = b""
                end = time.monotonic() + 3
                while len(got) < len(lines) and time.monotonic() < end:
                    got += p.read_until(lines[-4:], timeout=0.5)
                self.assertEqual(got, lines, cmd)
        finally:
            p.close()


if __name__ == "__main__":
    SERVER = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
