#!/usr/bin/env python3
"""Soak runs of the long-lived programs: each repeats one program's main action for a number of
rounds and shows, every so many rounds, the program's allocated memory, open descriptors, threads
and answer time, then says for each whether it levelled off.

  tools/soak.py BIN_DIR [--rounds N] [--every K] [--work DIR] TARGET...

BIN_DIR holds the programs of a release build (tools/soak.sh builds them). Targets:
  remote-control  control sessions against kez-host --remote-access (open, ping, close)
  remote-storage  storage sessions against kez-host --remote-access (open, list databases, close)
  tester          random UI-event tester events in kez-host running the demo (one step a round)
  launch          application launches over a launcher session of kez-host (the demo, each round
                  until it waits for events again)
  debugger        a headless quillwatch attaches to the demo stopped in morvel-run's debugger nub
                  (a new debugger each round; morvel-run is measured)
  debugger-session  one headless quillwatch attaches to that demo again each round (quillwatch is
                  measured). Its Debugger window keeps what it shows, up to 1 MB (some 270 bytes
                  an attach): its memory levels off only there, past 8000 rounds, when it no
                  longer echoes and the run cannot go on; tools/soak.sh runs it only when named.
  bridge          connections to tamsk's first UART socket with the echo ROM (connect, echo, close)

Rule: over the last quarter of the rounds each figure's slope is the median of the slopes between
every two of its samples there; the figure levelled off when that slope, over the quarter, rises
by less than the bound: memory 32 bytes a round, descriptors and threads one per 500 rounds,
answer time (the median of the rounds between two samples) half its median in that quarter.
Answer times follow the machine's load too: judge them from a run on a quiet machine. The memory
is the resident memory no file backs (heaps and stacks: what the program allocates); under the
i386 emulator, that of the program's own address space. The process's whole resident size is
shown beside it. Exit status 0 when every figure of every target levelled off, 1 otherwise, 2 when
a target could not run.
"""
import argparse
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

DEADLINE = 120  # seconds for any one answer: generous, for an emulated OS on a loaded machine


class SoakError(Exception):
    pass


# --- the measured process ---------------------------------------------------------------------

def lowest_load_address(path):
    """The page of the lowest loaded segment of a 32-bit ELF program, or None."""
    with open(path, "rb") as f:
        header = f.read(52)
        if header[:4] != b"\x7fELF" or header[4] != 1:
            return None
        phoff, = struct.unpack_from("<I", header, 28)
        phentsize, phnum = struct.unpack_from("<HH", header, 42)
        lowest = None
        for i in range(phnum):
            f.seek(phoff + i * phentsize)
            kind, _, vaddr = struct.unpack("<III", f.read(12))
            if kind == 1:  # PT_LOAD
                lowest = vaddr if lowest is None else min(lowest, vaddr)
        return None if lowest is None else lowest & ~0xFFF


GUEST_SPACE = 0xBFFFF000  # the address space the i386 emulator gives a program (tools/i386-exec.sh)


def resident_kb(pid, program):
    """(the program's resident kB that no file backs, the process's resident kB). The first is the
    memory the program allocates (heaps, stacks), not the pages of files it maps, such as kez-host's
    storage file, which hold its data. Where the program runs under the i386 emulator it counts only
    the pages of the program's own address space, not the emulator's (its translated code, and what
    it keeps of every thread that ever ran)."""
    total, mappings, current = 0, [], None
    with open("/proc/%d/smaps" % pid) as f:
        for line in f:
            fields = line.split()
            if "-" in fields[0] and len(fields) >= 5 and ":" in fields[3]:
                current = [int(fields[0].split("-")[0], 16), fields[5] if len(fields) > 5 else "", 0]
                mappings.append(current)
            elif fields[0] == "Rss:":
                total += int(fields[1])
            elif fields[0] == "Anonymous:":
                current[2] = int(fields[1])
    base, size = 0, 1 << 64
    if os.path.basename(os.readlink("/proc/%d/exe" % pid)).startswith("qemu-"):
        lowest = lowest_load_address(program)
        own = [m[0] for m in mappings if m[1] == os.path.realpath(program)]
        if lowest is not None and own:
            base, size = min(own) - lowest, GUEST_SPACE
    return sum(m[2] for m in mappings if base <= m[0] < base + size), total


def threads_and_descriptors(pid):
    with open("/proc/%d/status" % pid) as f:
        threads = next(int(line.split()[1]) for line in f if line.startswith("Threads:"))
    return threads, len(os.listdir("/proc/%d/fd" % pid))


def figures(pid, program):
    """(own resident kB, process resident kB, open descriptors, threads) of a process. Threads and
    descriptors are the least of a few readings: the task or connection of the round just ended
    may still be on its way out."""
    readings = []
    for _ in range(5):
        readings.append(threads_and_descriptors(pid))
        time.sleep(0.02)
    own, total = resident_kb(pid, program)
    return own, total, min(r[1] for r in readings), min(r[0] for r in readings)


def median(values):
    values = sorted(values)
    n = len(values)
    return (values[(n - 1) // 2] + values[n // 2]) / 2 if n else 0.0


def slope(points):
    """The median of the slopes between every two points (Theil and Sen): a rounds' worth of
    figures that a loaded machine held back does not tip it; 0 for fewer than two points."""
    slopes = [(b[1] - a[1]) / (b[0] - a[0]) for i, a in enumerate(points) for b in points[i + 1:] if b[0] != a[0]]
    return median(slopes)


class Samples:
    """Figures taken every `every` rounds; the answer time of a sample is the median of the rounds
    since the one before (a loaded machine holds single rounds back now and then)."""

    COLUMNS = ((1, "memory", "kB", 32 / 1024), (3, "descriptors", "", 1 / 500), (4, "threads", "", 1 / 500),
               (5, "answer time", "ms", None))

    def __init__(self, name, every):
        self.name, self.every = name, every
        self.rows = []  # (round, allocated kB, resident kB, fds, threads, answer ms)
        self.answers = []

    def answer(self, seconds):
        self.answers.append(seconds * 1000)

    def take(self, round_, child):
        own, total, fds, threads = figures(child.pid, child.program)
        ms = median(self.answers)
        self.answers = []
        self.rows.append((round_, own, total, fds, threads, ms))
        print("%-16s %7d %9d kB %5d fds %4d threads %9.2f ms  (resident %d kB)" %
              (self.name, round_, own, fds, threads, ms, total), flush=True)

    def verdict(self):
        """Prints start, end and the last quarter's slope of each figure; True when all levelled."""
        rows = self.rows
        if len(rows) < 8:
            print("%s: too few samples (%d) to judge" % (self.name, len(rows)))
            return False
        last = rows[-1][0]
        quarter = [r for r in rows if r[0] >= last - (last - rows[0][0]) / 4]
        span = quarter[-1][0] - quarter[0][0]
        ok = True
        print("%s: %d rounds; the last quarter from round %d" % (self.name, last, quarter[0][0]))
        for column, label, unit, per_round_bound in self.COLUMNS:
            per_round = slope([(r[0], r[column]) for r in quarter])
            if per_round_bound is None:
                bound = 0.5 * median([r[column] for r in quarter])
            else:
                bound = per_round_bound * span
            level = per_round * span <= bound
            ok = ok and level
            print("  %-12s start %10.2f %-2s end %10.2f %-2s slope %+10.4f %s/round  %s" %
                  (label, rows[0][column], unit, rows[-1][column], unit, per_round, unit,
                   "levelled off" if level else "STILL GROWING"))
        print("  %-12s start %10.2f kB end %10.2f kB slope %+10.4f kB/round  (not judged)" %
              ("resident", rows[0][2], rows[-1][2], slope([(r[0], r[2]) for r in quarter])))
        return ok


# --- helpers ----------------------------------------------------------------------------------

GRAS_PORT = 34130  # the remote-access server's port, fixed by its protocol


def free_loopback_address():
    """An address of the loopback network (127.0.0.0/8) where the remote-access port is free, so
    that the server of the soak run meets no other program's."""
    for _ in range(100):
        address = "127.%d.%d.%d" % tuple(int.from_bytes(os.urandom(1), "big") % 254 + 1 for _ in range(3))
        s = socket.socket()
        try:
            s.bind((address, GRAS_PORT))
            return address
        except OSError:
            pass
        finally:
            s.close()
    raise SoakError("no loopback address with the remote-access port free")


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def wait_until(condition, seconds, what):
    end = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > end:
            raise SoakError("timed out waiting for " + what)
        time.sleep(0.01)


class Log:
    """A child's output file, read as it grows."""

    def __init__(self, path):
        self.path, self.at, self.text, self.pending = path, 0, "", ""

    def new(self):
        with open(self.path, "rb") as f:
            f.seek(self.at)
            data = f.read()
        self.at += len(data)
        text = data.decode("latin-1")
        self.text = (self.text + text)[-20000:]
        return text

    def came(self, marker):
        """Whether `marker` was written since the last time it was found."""
        self.pending += self.new()
        at = self.pending.find(marker)
        if at < 0:
            self.pending = self.pending[-len(marker):]
            return False
        self.pending = self.pending[at + len(marker):]
        return True

    def tail(self):
        self.new()
        return self.text[-3000:]


class Child:
    """A program started with its output in a file; ended by SIGTERM (then SIGKILL) at the end."""

    def __init__(self, argv, work, name, env=None, stdin=None):
        # The program's libraries are those beside it (its run path names the build's folder).
        env = dict(env or {}, LD_LIBRARY_PATH=os.path.dirname(os.path.abspath(argv[0])))
        self.log = Log(os.path.join(work, name + ".log"))
        self.out = open(self.log.path, "wb")
        self.program = argv[0]
        self.process = subprocess.Popen(argv, cwd=work, stdout=self.out, stderr=subprocess.STDOUT, stdin=stdin,
                                        env=dict(os.environ, **env))
        self.pid = self.process.pid

    def alive(self):
        return self.process.poll() is None

    def end(self):
        if self.alive():
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=60)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.out.close()


# --- kez-host and its remote access ------------------------------------------------------------

def u32(*values):
    return struct.pack("<%dI" % len(values), *values)


def fourcc(text):
    return int.from_bytes(text.encode(), "big")


def receive(s, n):
    data = b""
    while len(data) < n:
        chunk = s.recv(n - len(data))
        if not chunk:
            raise SoakError("the server closed the connection")
        data += chunk
    return data


def command(s, opcode, data=b""):
    """One remote-access command; (status, reply data)."""
    s.sendall(struct.pack("<IHHI", len(data), opcode, 0x100, 0) + data)
    length, op, _, status = struct.unpack("<IHHI", receive(s, 12))
    if op != opcode:
        raise SoakError("reply to opcode %d names %d" % (opcode, op))
    return status, receive(s, length) if status == 0 and length else b""


def session(address, kind):
    s = socket.create_connection((address, GRAS_PORT), timeout=DEADLINE)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    status, _ = command(s, 1, u32(kind))
    if status:
        s.close()
        raise SoakError("session of type %d refused: 0x%X" % (kind, status))
    return s


def close_session(s):
    status, _ = command(s, 2, u32(0))
    if status:
        raise SoakError("session close answered 0x%X" % status)
    s.settimeout(DEADLINE)
    if s.recv(1) != b"":
        raise SoakError("the session stayed open after close")
    s.close()


def db_image(name, type_, creator):
    """A resource database file without resources."""
    return struct.pack(">32sHHIIIIII4s4sIIH", name.encode(), 1, 1, 100, 200, 0, 7, 0, 0, type_.encode(),
                       creator.encode(), 0, 0, 0) + b"\0\0"


class KezHost:
    """kez-host from a folder of its own, headless, its remote-access server listening on a free
    loopback address (the port is fixed) and, with `demo`, Morvel and the demo application."""

    def __init__(self, bin_dir, work, options, demo=False):
        autoload = os.path.join(work, "autoload")
        os.makedirs(autoload, exist_ok=True)
        files = ["kez-host", "libKez.so", "libVantorOS.so"] + (["libMorvel.so"] if demo else [])
        for f in files:
            shutil.copy(os.path.join(bin_dir, f), work)
        if demo:
            with open(os.path.join(autoload, "Morvel.vrx"), "wb") as f:
                f.write(db_image("libMorvel.dll", "libr", "a68k"))
            shutil.copy(os.path.join(bin_dir, "apps", "VantorDemo.vrx"), autoload)
            options = ["--launch", "Vantor Demo"] + options
        self.address = free_loopback_address()
        rom = os.path.join(work, "soak.rom")
        subprocess.run([os.path.join(work, "kez-host"), "--make-rom", rom], check=True, stdout=subprocess.DEVNULL)
        self.child = Child([os.path.join(work, "kez-host"), "--rom", rom, "--storage",
                            os.path.join(work, "storage.img"), "--headless", "--remote-access", "--run-ms", "0",
                            "--remote-idle-timeout", "0", "--heap-kb", "4096", "--remote-address",
                            self.address] + options, work, "kez-host")
        end = time.monotonic() + DEADLINE * 2
        while True:
            try:
                close_session(session(self.address, 2))
                break
            except (OSError, SoakError):
                if not self.child.alive() or time.monotonic() > end:
                    raise SoakError("kez-host did not serve: " + self.child.log.tail())
                time.sleep(0.1)

    def end(self):
        try:
            s = session(self.address, 2)
            command(s, 4)
            self.child.process.wait(timeout=DEADLINE)
        except (OSError, SoakError, subprocess.TimeoutExpired):
            pass
        self.child.end()


def remote(bin_dir, work, rounds, samples, kind):
    host = KezHost(bin_dir, work, [])
    try:
        for n in range(1, rounds + 1):
            start = time.monotonic()
            s = session(host.address, kind)
            status, _ = command(s, 5) if kind == 2 else command(s, 6, u32(0, 0))
            if status:
                raise SoakError("round %d: the command answered 0x%X" % (n, status))
            close_session(s)
            samples.answer(time.monotonic() - start)
            if n % samples.every == 0:
                samples.take(n, host.child)
    finally:
        host.end()


def tester_state(s):
    status, body = command(s, 23)
    if status or len(body) != 20:
        raise SoakError("the tester's status answered 0x%X" % status)
    return struct.unpack("<5I", body)


def demo_waits(log, seconds):
    wait_until(lambda: log.came("the application waits for events"), seconds, "the demo to wait for events")


def tester(bin_dir, work, rounds, samples):
    host = KezHost(bin_dir, work, [], demo=True)
    try:
        demo_waits(host.child.log, DEADLINE * 2)
        s = session(host.address, 0)
        # Started with a limit of one event it pauses after it; each round is then one step.
        if command(s, 22, u32(1, 1, 1))[0]:
            raise SoakError("the tester did not start")
        wait_until(lambda: tester_state(s)[0] == 2, DEADLINE, "the tester's first event")
        count = tester_state(s)[1]
        for n in range(1, rounds + 1):
            start = time.monotonic()
            if command(s, 22, u32(4, 0, 0))[0]:
                raise SoakError("round %d: the step was refused" % n)
            wait_until(lambda: (lambda st: st[0] == 2 and st[1] > count)(tester_state(s)), DEADLINE,
                       "round %d's event (%s)" % (n, host.child.log.tail()))
            count = tester_state(s)[1]
            samples.answer(time.monotonic() - start)
            if n % samples.every == 0:
                samples.take(n, host.child)
        command(s, 22, u32(0, 0, 0))
        s.close()
    finally:
        host.end()


def launch(bin_dir, work, rounds, samples):
    host = KezHost(bin_dir, work, [], demo=True)
    try:
        demo_waits(host.child.log, DEADLINE * 2)
        s = session(host.address, 4)
        for n in range(1, rounds + 1):
            start = time.monotonic()
            status, _ = command(s, 15, u32(0, fourcc("VDmo")))
            if status:
                raise SoakError("round %d: the launch answered 0x%X" % (n, status))
            demo_waits(host.child.log, DEADLINE)
            samples.answer(time.monotonic() - start)
            if n % samples.every == 0:
                samples.take(n, host.child)
        s.close()
    finally:
        host.end()


# --- the debugger against the 68K nub ---------------------------------------------------------

def stopped_demo(bin_dir, work):
    """morvel-run with the demo stopped in its debugger nub at its start; (the child, its port)."""
    shutil.copy(os.path.join(bin_dir, "apps", "VantorDemo.vrx"), work)
    device = Child([os.path.join(bin_dir, "morvel-run"), "--debug-port", "0", "--stop-at-start",
                    os.path.join(work, "VantorDemo.vrx")], work, "morvel-run")
    wait_until(lambda: device.log.came("debugger port ") or not device.alive(), DEADLINE, "morvel-run's port")
    text = device.log.text
    if "debugger port " not in text:
        device.end()
        raise SoakError("morvel-run did not listen: " + text[-3000:])
    return device, int(text.split("debugger port ")[1].split()[0])


def headless_debugger(bin_dir, work, port):
    return Child([os.path.join(bin_dir, "quillwatch"), "--headless", "--link", "emulator", "127.0.0.1:%d" % port],
                 work, "quillwatch", env={"WIN32_HEADLESS": "1"}, stdin=subprocess.PIPE)


def attach(qw, n):
    qw.process.stdin.write(b"att\n")
    qw.process.stdin.flush()
    wait_until(lambda: qw.log.came("Remote stopped") or not qw.alive(), DEADLINE, "round %d's attach" % n)
    if not qw.alive():
        raise SoakError("round %d: the debugger ended: %s" % (n, qw.log.tail()))


def debugger(bin_dir, work, rounds, samples):
    device, port = stopped_demo(bin_dir, work)
    try:
        for n in range(1, rounds + 1):
            start = time.monotonic()
            qw = headless_debugger(bin_dir, work, port)
            try:
                attach(qw, n)
                samples.answer(time.monotonic() - start)
                qw.process.stdin.close()
                qw.process.wait(timeout=DEADLINE)
            finally:
                qw.end()
            if n % samples.every == 0:
                samples.take(n, device)
    finally:
        device.end()


def debugger_session(bin_dir, work, rounds, samples):
    device, port = stopped_demo(bin_dir, work)
    qw = headless_debugger(bin_dir, work, port)
    try:
        for n in range(1, rounds + 1):
            start = time.monotonic()
            attach(qw, n)
            samples.answer(time.monotonic() - start)
            if n % samples.every == 0:
                samples.take(n, qw)
    finally:
        qw.end()
        device.end()


# --- the board's UART bridge ------------------------------------------------------------------

def connect_bridge(port, board):
    """A connection to the board's UART socket, once the board listens."""
    end = time.monotonic() + DEADLINE
    while True:
        try:
            return socket.create_connection(("127.0.0.1", port), timeout=DEADLINE)
        except OSError:
            if not board.alive():
                raise SoakError("tamsk ended: " + board.log.tail())
            if time.monotonic() > end:
                raise SoakError("the UART socket did not take a connection")
            time.sleep(0.01)


def receive_until(s, marker):
    got = b""
    while marker not in got:
        chunk = s.recv(256)
        if not chunk:
            raise SoakError("the bridge closed before %r came" % marker)
        got += chunk
    return got


def bridge(bin_dir, work, rounds, samples):
    shutil.copy(os.path.join(bin_dir, "tamsk"), work)
    roms = os.path.join(bin_dir, "roms")
    port = free_port()
    board = Child([os.path.join(work, "tamsk"), "-ROM:" + os.path.join(roms, "echo.aei"),
                   "-SerialPort:127.0.0.1:%d" % port], work, "tamsk", env={"WIN32_HEADLESS": "1"})
    try:
        for n in range(1, rounds + 1):
            start = time.monotonic()
            s = connect_bridge(port, board)
            if n == 1:
                # The ROM empties the UART's buffers before it looks for a peer: the first word
                # goes only once its banner shows it echoes.
                receive_until(s, b"UART ready\n")
            word = b"soak%06d" % n
            s.sendall(word)
            receive_until(s, word)
            s.close()
            samples.answer(time.monotonic() - start)
            if n % samples.every == 0:
                samples.take(n, board)
    finally:
        board.end()


TARGETS = {
    "remote-control": lambda b, w, r, s: remote(b, w, r, s, 2),
    "remote-storage": lambda b, w, r, s: remote(b, w, r, s, 3),
    "tester": tester,
    "launch": launch,
    "debugger": debugger,
    "debugger-session": debugger_session,
    "bridge": bridge,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n", 1)[1],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("bin_dir")
    parser.add_argument("targets", nargs="+", choices=sorted(TARGETS))
    parser.add_argument("--rounds", type=int, default=5000)
    parser.add_argument("--every", type=int, default=0, help="rounds between samples (default rounds / 100)")
    parser.add_argument("--work", help="folder for the programs' copies and logs (default: a new one)")
    args = parser.parse_args()
    every = args.every or max(1, args.rounds // 100)
    bin_dir = os.path.abspath(args.bin_dir)
    work = args.work or tempfile.mkdtemp(prefix="soak-")
    status = 0
    for target in args.targets:
        folder = os.path.join(work, target)
        os.makedirs(folder, exist_ok=True)
        samples = Samples(target, every)
        print("%s: %d rounds, figures every %d (logs in %s)" % (target, args.rounds, every, folder), flush=True)
        try:
            TARGETS[target](bin_dir, folder, args.rounds, samples)
        except (SoakError, OSError, subprocess.SubprocessError) as error:
            print("%s: could not run: %s" % (target, error), flush=True)
            status = 2
            continue
        if not samples.verdict() and status == 0:
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
