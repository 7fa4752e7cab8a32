#!/usr/bin/env python3
"""Whole-process measures of Labelwright and of two peers, dialog and whiptail, through the
same 80 x 25 pseudo-terminal in the same run, and the in-process figures of the benchmark
binaries; prints two tables: the start-up of each build beside the limit and the peers, and
all other figures.

    driver.py --build DIR [--static-build DIR] [--smoke] [--markdown]

--build names a dynamic build with the benchmarks, --static-build one configured with
-DLABELWRIGHT_STATIC=ON. The limit is a minimal static C program (first_frame_limit.c) that
writes the bytes of Labelwright's first frame, as the program sent them, and waits; it is
built here with the system's C compiler from the frame just captured.

--smoke runs each measure once, briefly, and skips the peers: it proves every measure still
starts, and its figures mean nothing.
"""

import argparse
import fcntl
import json
import os
import pty
import re
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import private_cups  # noqa: E402
import terminal_model  # noqa: E402

PROMPT_TEXT = "Hit <RET>, or enter name of RECIPIENT:"
TYPED = "Ann Smith"
QUIET = 0.04  # seconds of silence that end a frame
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


# --- a program on a pseudo-terminal -------------------------------------------------------------

# Control sequences, character set selections and keypad modes: what lies between the texts.
CONTROL_SEQUENCE = re.compile(rb"\x1b\[[0-?]*[ -/]*[@-~]|\x1b[()][0-9A-Za-z]|\x1b[=>78]")


def plain_text(output):
    """The output without its control sequences, in which a marker text can be found even
    when a program changes colour in the middle of it."""
    return CONTROL_SEQUENCE.sub(b"", bytes(output))



class PtyProgram:
    """A program started on a fresh 80 x 25 pseudo-terminal, its output read as it comes."""

    def __init__(self, argv, markers, model=False, wrapper=(), environment=None):
        self.markers = markers
        self.output = bytearray()
        self.screen = terminal_model.Screen() if model else None
        started_read, started_write = os.pipe()
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.close(started_read)
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
            os.environ.update(TERM="xterm", LANG="C.UTF-8", LC_ALL="C.UTF-8")
            # Without a printer device the program prints through the spooler: to a server
            # that does not exist, never to the machine's own, unless one is given.
            for name in ["LPDEST", "PRINTER"]:
                os.environ.pop(name, None)
            os.environ.update(CUPS_SERVER="/nonexistent/labelwright-bench.sock")
            os.environ.update(environment or {})
            os.write(started_write, struct.pack("q", time.monotonic_ns()))
            os.execvp((list(wrapper) + argv)[0], list(wrapper) + argv)
        os.close(started_write)
        self.exec_time = struct.unpack("q", os.read(started_read, 8))[0] / 1e9
        os.close(started_read)
        self.status = None

    def _read(self, timeout):
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return None
        try:
            data = os.read(self.fd, 65536)
        except OSError:
            data = b""
        if data:
            self.output += data
            if self.screen is not None:
                self.screen.feed(data)
        return data

    def wait_for_frame(self, timeout=10.0):
        """Seconds from exec until every marker text has arrived; then the rest of the burst."""
        deadline = time.monotonic() + timeout
        while not all(marker in plain_text(self.output) for marker in self.markers):
            if time.monotonic() > deadline or self._read(0.5) == b"":
                raise RuntimeError("no complete first frame from %s: %r"
                                   % (self.markers, bytes(self.output[-300:])))
        seconds = time.monotonic() - self.exec_time
        self.settle()
        return seconds

    def settle(self, quiet=QUIET, timeout=3.0):
        """Reads until the output has been quiet for `quiet` seconds; returns the bytes."""
        start = len(self.output)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            data = self._read(quiet)
            if not data:
                break
        return bytes(self.output[start:])

    def key(self, data, quiet=QUIET):
        """Sends one key; returns the bytes it caused and the seconds until the first came."""
        start = len(self.output)
        sent = time.monotonic()
        os.write(self.fd, data)
        latency = None
        deadline = sent + 1.0
        while len(self.output) == start and time.monotonic() < deadline:
            if self._read(deadline - time.monotonic()) == b"":
                break
        if len(self.output) > start:
            latency = time.monotonic() - sent
        self.settle(quiet)
        return bytes(self.output[start:]), latency

    def cpu_seconds(self):
        """CPU time used so far: the scheduler's nanoseconds, and utime + stime in ticks."""
        with open("/proc/%d/schedstat" % self.pid) as stat:
            nanoseconds = int(stat.read().split()[0])
        with open("/proc/%d/stat" % self.pid) as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        ticks = int(fields[11]) + int(fields[12])
        return nanoseconds / 1e9, ticks / CLOCK_TICKS

    def idle(self, seconds):
        """Share of one core used over `seconds` while nothing is typed."""
        before = self.cpu_seconds()
        end = time.monotonic() + seconds
        started = time.monotonic()
        while time.monotonic() < end:
            self._read(min(0.5, max(0.0, end - time.monotonic())))
        elapsed = time.monotonic() - started
        after = self.cpu_seconds()
        return (after[0] - before[0]) / elapsed, (after[1] - before[1]) / elapsed

    def peak_memory_kib(self):
        with open("/proc/%d/status" % self.pid) as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        return None

    def wait_exit(self, timeout=15.0):
        """Seconds until the process has ended, counted from now."""
        start = time.monotonic()
        deadline = start + timeout
        while time.monotonic() < deadline:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.status = status
                return time.monotonic() - start
            self._read(0.001)
        raise RuntimeError("the program did not end")

    def stop(self):
        if self.status is None:
            try:
                os.kill(self.pid, signal.SIGKILL)
                os.waitpid(self.pid, 0)
            except (ProcessLookupError, ChildProcessError):
                pass
        os.close(self.fd)


# --- the programs --------------------------------------------------------------------------------


LABELWRIGHT_MARKERS = [b"Ver 1.0", b"RECIPIENT", b"Co."]


class Labelwright:
    name = "Labelwright"

    def __init__(self, executable, name=None):
        self.executable = executable
        self.name = name or Labelwright.name
        self.title = self.name

    def start(self, model=False, wrapper=(), environment=None):
        return PtyProgram([self.executable], LABELWRIGHT_MARKERS, model, wrapper, environment)


class FrameLimit(Labelwright):
    """The least a program can do to show Labelwright's first frame: a static C program that
    writes the same bytes and waits for a key."""

    SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "first_frame_limit.c")

    def __init__(self, frame, folder):
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "first_frame.h"), "w") as header:
            header.write("static const unsigned char frame[%d] = {%s};\n"
                         % (len(frame), ",".join(str(byte) for byte in frame)))
        executable = os.path.join(folder, "first_frame_limit")
        subprocess.check_call(["cc", "-O2", "-static", "-I", folder, "-o", executable,
                               FrameLimit.SOURCE])
        super().__init__(executable, "limit")
        self.title = "The limit: a static C program writing the same %d bytes" % len(frame)


def capture_first_frame(program):
    """The bytes `program` sends from exec until its first frame is complete and settled."""
    run = program.start()
    try:
        run.wait_for_frame()
        return bytes(run.output)
    finally:
        run.stop()


class Peer:
    def __init__(self, name, package):
        self.name = name
        self.title = name
        self.package = package

    def start(self, model=False, wrapper=()):
        return PtyProgram([self.name, "--inputbox", PROMPT_TEXT, "8", "60"],
                          [b"RECIPIENT", b"Cancel"], False, wrapper)


def install_peers(peers):
    missing = [peer.package for peer in peers if shutil.which(peer.name) is None]
    if not missing:
        return
    command = ["apt-get", "install", "-y", "-qq"] + missing
    environment = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    if subprocess.call(command, env=environment, stdout=subprocess.DEVNULL) != 0:
        subprocess.check_call(["apt-get", "update", "-qq"], stdout=subprocess.DEVNULL)
        subprocess.check_call(command, env=environment, stdout=subprocess.DEVNULL)


# A private /dev holding only null, and at /dev/lp0 a second null device as the printer, or
# none; the pseudo-terminal is already open. Needs root and mount namespaces.
NAMESPACE_SCRIPT = """
mount -t tmpfs -o mode=0755 labelwright-bench /dev || exit 97
mknod -m 666 /dev/null c 1 3 || exit 97
if [ "$1" = printer ]; then mknod -m 666 /dev/lp0 c 1 3 || exit 97; fi
shift
exec "$@"
"""


def namespace_wrapper(printer):
    return ["unshare", "-m", "--propagation", "private", "sh", "-c", NAMESPACE_SCRIPT, "sh",
            "printer" if printer else "none"]


def namespaces_work():
    if os.geteuid() != 0 or shutil.which("unshare") is None:
        return False
    return subprocess.call(namespace_wrapper(False) + ["true"], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL) == 0


# --- the measures --------------------------------------------------------------------------------


class Figures:
    """Samples by measure and program."""

    def __init__(self):
        self.samples = {}

    def add(self, measure, program, value):
        if value is not None:
            self.samples.setdefault(measure, {}).setdefault(program, []).append(value)

    def get(self, measure, program):
        return self.samples.get(measure, {}).get(program, [])


def measure_start_up(program, figures):
    run = program.start()
    try:
        figures.add("start-up", program.name, run.wait_for_frame())
        figures.add("start-up bytes", program.name, len(run.output))
        figures.add("start-up peak RSS", program.name, run.peak_memory_kib())
    finally:
        run.stop()


def measure_peer_session(peer, figures, idle_seconds):
    run = peer.start()
    try:
        run.wait_for_frame()
        figures.add("idle at a field prompt", peer.name, run.idle(idle_seconds)[0])
        for index, character in enumerate(TYPED.encode()):
            output, latency = run.key(bytes([character]))
            kind = "first typed character" if index == 0 else "typed character"
            figures.add(kind, peer.name, len(output))
            figures.add("key to echo", peer.name, latency)
        figures.add("peak RSS", peer.name, run.peak_memory_kib())
        os.write(run.fd, b"\r")
        figures.add("exit", peer.name, run.wait_exit())
    finally:
        run.stop()


def step(run, key, steps, kind, quiet=QUIET):
    """Sends one key; records the bytes it caused, the reference encoder's count for the same
    change of screen, and the echo latency."""
    before = run.screen.copy()
    output, latency = run.key(key, quiet)
    steps.append((kind, len(output), terminal_model.reference_bytes(before, run.screen),
                  latency))


def measure_road(program, figures, wrapper):
    """One label from start-up to exit: every step's bytes beside the reference encoder's."""
    run = program.start(model=True, wrapper=wrapper)
    steps = []
    try:
        run.wait_for_frame()
        steps.append(("start-up bytes", len(run.output),
                      terminal_model.reference_bytes(None, run.screen, cursor_known=False),
                      None))
        for field in ["Ann Smith", "Acme Tools", "12 Elm Street", "Springfield", "IL", "62704"]:
            for character in field.encode():
                kind = "first typed character" if len(steps) == 1 else "typed character"
                step(run, bytes([character]), steps, kind)
            step(run, b"\r", steps, "field end")
        # H, the same height again and Enter: a full refresh in which no setting changed.
        step(run, b"H", steps, "command")
        step(run, b"6", steps, "number typed")
        step(run, b"\r", steps, "refresh, unchanged")
        # T and a new tab: the preview moves and the status bar changes.
        step(run, b"T", steps, "command")
        step(run, b"1", steps, "number typed")
        step(run, b"0", steps, "number typed")
        step(run, b"\r", steps, "refresh, setting changed")
        # Without a printer the message stands 1.5 s before the prompt comes back.
        step(run, b"P", steps, "print", quiet=2.0)
        figures.add("peak RSS", program.name, run.peak_memory_kib())
        step(run, b"\x1b", steps, "sign-off")
        step(run, b"y", steps, "sign-off")
        # The sign-off pause; the first bytes after it are the last frame.
        before = run.screen.copy()
        start = len(run.output)
        while len(run.output) == start:
            if run._read(10.0) in (None, b""):
                break
        figures.add("exit", program.name, run.wait_exit())
        steps.append(("sign-off", len(run.output) - start,
                      terminal_model.reference_bytes(before, run.screen), None))
    finally:
        run.stop()
    for kind, sent, reference, latency in steps:
        figures.add(kind, program.name, sent)
        figures.add(kind + " reference", program.name, reference)
        if kind == "typed character":
            figures.add("key to echo", program.name, latency)
    figures.add("road of one label", program.name, sum(step[1] for step in steps))
    figures.add("road of one label reference", program.name, sum(step[2] for step in steps))


def measure_idle(program, figures, seconds, wrapper):
    run = program.start(wrapper=wrapper)
    try:
        run.wait_for_frame()
        figures.add("idle at a field prompt", program.name, run.idle(seconds)[0])
        for line in ["Ann Smith", "Acme Tools", "12 Elm Street", "Springfield", "IL", "62704"]:
            for character in line.encode() + b"\r":
                run.key(bytes([character]), quiet=0.005)
        run.settle(0.2)
        figures.add("idle at the command prompt", program.name, run.idle(seconds)[0])
        # Without a printer P shows a timed message of 1.5 s; queued, they follow one another.
        os.write(run.fd, b"P" * (int(seconds / 1.5) + 2))
        run.settle(0.1)
        figures.add("idle during timed messages", program.name, run.idle(seconds)[0])
    finally:
        run.stop()


def timed_print_run(run, copies=99):
    """Types the 66-line label with quantity `copies` and presses P; seconds until the run
    ends."""
    run.wait_for_frame()
    keys = "Ann Smith\rAcme Tools\r12 Elm Street\rSpringfield\rIL\r62704\rH66\rQ%d\r" % copies
    for character in keys.encode():
        run.key(bytes([character]), quiet=0.005)
    run.settle(0.2)
    start = time.monotonic()
    os.write(run.fd, b"P")
    # The countdown reaches 0; then the prompt comes back, the quantity at 1 again and
    # "Printing ....." gone.
    seen_countdown = False
    while True:
        if run._read(5.0) in (None, b""):
            raise RuntimeError("the print run did not end")
        seen_countdown = seen_countdown or "Printing" in run.screen.text(16)
        if seen_countdown and "QTY= 1 " in run.screen.text(1) and \
                "Printing" not in run.screen.text(16):
            return time.monotonic() - start


def measure_whole_print_run(program, figures, printed_bytes):
    """The program in a namespace whose /dev/lp0 is a null device: 99 copies of 66 lines."""
    run = program.start(model=True, wrapper=namespace_wrapper(True))
    try:
        figures.add("whole-program print run", program.name, printed_bytes / timed_print_run(run))
    finally:
        run.stop()


def measure_spooler_print_run(program, figures, printed_bytes, wrapper, feeds):
    """The program with no printer device and a private cupsd whose raw queue captures each
    job: the 99 copies of 66 lines as one job (libcups loaded at its start), then L, one
    small job each, timed from the key until the next key is read."""
    cups = private_cups.PrivateCups()
    try:
        cups.start()
        run = program.start(model=True, wrapper=wrapper, environment=cups.environment())
        try:
            seconds = timed_print_run(run)
            if os.path.getsize(cups.capture) != printed_bytes:
                raise RuntimeError("the spooler's job holds %d bytes, not %d"
                                   % (os.path.getsize(cups.capture), printed_bytes))
            figures.add("spooler print run", program.name, seconds)
            figures.add("peak RSS after a spooler print", program.name, run.peak_memory_kib())
            for _ in range(feeds):
                # Q asks for the quantity as soon as the program reads keys again.
                start = time.monotonic()
                os.write(run.fd, b"LQ")
                while "QUANTITY" not in run.screen.text(16):
                    if run._read(5.0) in (None, b""):
                        raise RuntimeError("L through the spooler did not end")
                figures.add("spooler line feed", program.name, time.monotonic() - start)
                run.key(b"\r")
        finally:
            run.stop()
    finally:
        cups.stop()


def measure_page_print_run(program, figures, wrapper):
    """The same runs on a label printer's queue with CUPS's sample DYMO driver: each copy a
    page of a PDF document, which the driver's filters turn into the printer's data. Timed
    from P until the prompt is back, the job printed, for 1 and 99 copies, beside the raw
    queue's."""
    for kind, options in [("raw", ""), ("page", "model=drv:///sample.drv/dymo.ppd")]:
        for copies in (1, 99):
            cups = private_cups.PrivateCups(options)
            try:
                cups.start()
                run = program.start(model=True, wrapper=wrapper, environment=cups.environment())
                try:
                    seconds = timed_print_run(run, copies)
                    figures.add("%s queue print run of %d" % (kind, copies), program.name, seconds)
                    if kind == "page" and copies == 99:
                        figures.add("peak RSS after a page print", program.name,
                                    run.peak_memory_kib())
                finally:
                    run.stop()
            finally:
                cups.stop()


# --- in-process figures ------------------------------------------------------------------------


def run_benchmarks(build, figures, smoke):
    binary = os.path.join(build, "bench", "labelwright_bench")
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        arguments = [binary, "--benchmark_out=" + out.name, "--benchmark_out_format=json"]
        if smoke:
            arguments.append("--benchmark_min_time=0.0001")
        else:
            arguments += ["--benchmark_repetitions=10", "--benchmark_enable_random_interleaving"]
        subprocess.check_call(arguments, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        results = json.load(open(out.name))["benchmarks"]
    for result in results:
        if result.get("error_occurred"):
            raise RuntimeError(result["name"] + ": " + result.get("error_message", ""))
        if result.get("run_type") == "aggregate":
            continue  # the repetitions themselves give the median and the spread
        name = result["run_name"].split("/")[0]
        if "time_per_key" in result:
            figures.add(name + " time", "Labelwright", result["time_per_key"])
            keys = result["keys"]
            cpu_seconds = result["cpu_time"] * {"us": 1e-6, "ns": 1e-9, "ms": 1e-3}[
                result["time_unit"]]
            figures.add(name + " cpu", "Labelwright", cpu_seconds / keys)
        if "bytes_per_key" in result:
            figures.add("renderer bytes per key", "Labelwright", result["bytes_per_key"])
        if "bytes_per_second" in result:
            figures.add(name, "Labelwright", result["bytes_per_second"])
        if name.startswith("BM_Render"):
            seconds = result["cpu_time"] * {"us": 1e-6, "ns": 1e-9, "ms": 1e-3}[result["time_unit"]]
            figures.add(name, "Labelwright", seconds)
            figures.add(name + " bytes", "Labelwright", result["bytes"])


def callgrind_instructions(probe, arguments):
    with tempfile.TemporaryDirectory() as folder:
        result = subprocess.run(
            ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + folder + "/out", probe]
            + arguments, capture_output=True, text=True, check=True)
    collected = int(re.search(r"Collected : (\d+)", result.stderr).group(1))
    keys = int(re.search(r"keys (\d+)", result.stdout).group(1))
    return collected, keys


def run_callgrind(build, figures):
    if shutil.which("valgrind") is None:
        print("valgrind is missing: no instruction counts", file=sys.stderr)
        return
    probe = os.path.join(build, "bench", "labelwright_probe")
    for display in ["model", "rendered"]:
        # The difference of two session lengths leaves out start-up and the process itself.
        short = callgrind_instructions(probe, ["keys", display, "1"])
        long = callgrind_instructions(probe, ["keys", display, "11"])
        figures.add("instructions per key " + display, "Labelwright",
                    (long[0] - short[0]) / (long[1] - short[1]))


def run_strace(build, figures):
    if shutil.which("strace") is None:
        print("strace is missing: no system call counts", file=sys.stderr)
        return
    probe = os.path.join(build, "bench", "labelwright_probe")
    counts = {}
    for sink in ["memory", "devnull"]:
        with tempfile.NamedTemporaryFile(suffix=".txt") as log:
            result = subprocess.run(["strace", "-f", "-c", "-o", log.name, probe, "print", sink],
                                    capture_output=True, text=True, check=True)
            text = open(log.name).read()
            total = int(re.search(r"^\s*100\.00\s+[\d.]+\s+\d+\s+(\d+)", text, re.M).group(1))
            counts[sink] = (total, int(re.search(r"printed (\d+)", result.stdout).group(1)))
    # The memory run's calls are those of the process and its screen; the rest are printing.
    printed = counts["devnull"][1]
    figures.add("system calls per printed byte", "Labelwright",
                (counts["devnull"][0] - counts["memory"][0]) / printed)


def key_system_calls(program, typed):
    """All the system calls of one run that types `typed` characters into the first field,
    Enter through the rest of the label, then ESC and y: the sign-off ends it."""
    with tempfile.NamedTemporaryFile(suffix=".txt") as log:
        run = program.start(wrapper=["strace", "-f", "-c", "-o", log.name])
        try:
            run.wait_for_frame()
            for character in ("abcdefghijklmnopqrstuvwxyz" * 2)[:typed].encode():
                run.key(bytes([character]))
            for key in [b"\r"] * 6 + [b"\x1b", b"y"]:
                run.key(key)
            run.wait_exit()
        finally:
            run.stop()
        text = open(log.name).read()
    return int(re.search(r"^\s*100\.00\s+[\d.]+\s+\d+\s+(\d+)", text, re.M).group(1))


def measure_key_system_calls(program, figures):
    """System calls for each typed character: two runs alike but for the number of keys typed,
    so that start-up and exit drop out."""
    if shutil.which("strace") is None:
        return
    few, many = 5, 25
    figures.add("system calls per typed character", program.name,
                (key_system_calls(program, many) - key_system_calls(program, few)) / (many - few))


def stripped_size(path):
    with tempfile.TemporaryDirectory() as folder:
        target = os.path.join(folder, "stripped")
        subprocess.check_call(["strip", "-o", target, path])
        return os.path.getsize(target)


# --- the table ---------------------------------------------------------------------------------


def spread(values, unit):
    values = sorted(values)
    median = statistics.median(values)
    if len(values) == 1:
        return unit(median)
    return "%s [%s–%s]" % (unit(median), unit(values[0]), unit(values[-1]))


def microseconds(value):
    return "%.2f µs" % (value * 1e6) if value < 1e-5 else "%.1f µs" % (value * 1e6)


def milliseconds(value):
    return "%.2f ms" % (value * 1e3)


def count(value):
    return "%g" % round(value, 2)


def percent(value):
    return "%.4f %%" % (value * 100)


def kib(value):
    return "%d KiB" % value


def per_second(value):
    return "%.2f MB/s" % (value / 1e6)


def render(header, rows, markdown):
    if markdown:
        print("| " + " | ".join(header) + " |")
        print("|" + "|".join("---" for _ in header) + "|")
        for row in rows:
            print("| " + " | ".join(row) + " |")
        return
    widths = [max(len(row[i]) for row in rows + [header]) for i in range(len(header))]
    for row in [header] + rows:
        print("  ".join(cell.ljust(width) for cell, width in zip(row, widths)))


def ratio(figures, measure, name, other):
    ours, theirs = figures.get(measure, name), figures.get(measure, other)
    if not ours or not theirs or not statistics.median(theirs):
        return "–"
    return "%.2f" % (statistics.median(ours) / statistics.median(theirs))


def print_start_up_table(figures, programs, limit, markdown):
    """One row a program: from exec to the first complete frame, and what it costs."""
    header = ["Program", "Start-up to first complete frame", "× limit",
              "Peak RSS at the first frame", "× limit", "Executable, stripped"]
    rows = []
    for program in programs:
        row = [program.title]
        for measure, unit in [("start-up", milliseconds), ("start-up peak RSS", kib)]:
            values = figures.get(measure, program.name)
            row.append(spread(values, unit) if values else "–")
            row.append(ratio(figures, measure, program.name, limit.name) if limit else "–")
        size = figures.get("executable size", program.name)
        row.append("%.0f KiB" % (size[0] / 1024) if size else "–")
        rows.append(row)
    render(header, rows, markdown)


def print_table(figures, peers, markdown):
    names = ["Labelwright"] + [peer.name for peer in peers]
    header = (["Measure"] + names + ["ours / " + peer.name for peer in peers]
              + ["Reference encoder (ours / reference)"])
    rows = []

    def add(label, measure, unit, reference_measure=None):
        cells = [label]
        for name in names:
            values = figures.get(measure, name)
            cells.append(spread(values, unit) if values else "–")
        for peer in peers:
            cells.append(ratio(figures, measure, "Labelwright", peer.name))
        reference = figures.get(reference_measure, "Labelwright") if reference_measure else []
        ours = figures.get(measure, "Labelwright")
        if reference and ours and statistics.median(reference):
            cells.append("%s (%.2f)" % (unit(statistics.median(reference)),
                                        statistics.median(ours) / statistics.median(reference)))
        else:
            cells.append("–")
        rows.append(cells)

    add("Key: CPU per key, screen model (in-memory display)", "BM_KeysMemoryDisplay cpu",
        microseconds)
    add("Key: CPU per key, with the real renderer (diff)", "BM_KeysRendered cpu", microseconds)
    add("Key: instructions per key, screen model (callgrind)",
        "instructions per key model", count)
    add("Key: instructions per key, with the renderer (callgrind)",
        "instructions per key rendered", count)
    add("Key: renderer bytes per key over the scripted session", "renderer bytes per key", count)
    add("Renderer: unchanged frame, CPU", "BM_RenderUnchangedFrame", microseconds)
    add("Renderer: unchanged frame, bytes", "BM_RenderUnchangedFrame bytes", count)
    add("Terminal: bytes for a typed character in a field", "typed character", count,
        "typed character reference")
    add("Terminal: bytes for the first character of a label (hint erased)",
        "first typed character", count, "first typed character reference")
    add("Terminal: bytes for a full refresh, nothing changed", "refresh, unchanged", count,
        "refresh, unchanged reference")
    add("Terminal: bytes for a full refresh, setting changed", "refresh, setting changed", count,
        "refresh, setting changed reference")
    add("Terminal: bytes for the road of one label (start to exit)", "road of one label", count,
        "road of one label reference")
    add("Terminal: start-up burst bytes", "start-up bytes", count, "start-up bytes reference")
    add("Key: system calls per typed character (strace)", "system calls per typed character",
        count)
    add("Key to first echo byte through the pty", "key to echo", microseconds)
    add("Exit after the sign-off pause (ours) / after Enter (peers)", "exit", milliseconds)
    add("Idle CPU at a field prompt (10 s)", "idle at a field prompt", percent)
    add("Idle CPU at the command prompt (10 s)", "idle at the command prompt", percent)
    add("Idle CPU during timed messages (10 s)", "idle during timed messages", percent)
    add("Print run 99 × 66 lines, in-memory port", "BM_PrintRunMemoryPort", per_second)
    add("Print run 99 × 66 lines, device port on /dev/null", "BM_PrintRunDevNull", per_second)
    add("Print run, whole program, /dev/null at /dev/lp0", "whole-program print run",
        per_second)
    add("Print run: system calls per printed byte (strace)", "system calls per printed byte",
        count)
    add("Print run, whole program, through the spooler (private cupsd, raw queue)",
        "spooler print run", milliseconds)
    add("L through the spooler, key to the next key read", "spooler line feed", milliseconds)
    add("Peak RSS (VmHWM) at the end of a session", "peak RSS", kib)
    add("Peak RSS after a spooler print (libcups loaded)", "peak RSS after a spooler print", kib)
    for copies in (1, 99):
        for kind in ("raw", "page"):
            add("P of %d through a %s queue, key to the prompt (job printed)" % (copies, kind),
                "%s queue print run of %d" % (kind, copies), milliseconds)
    add("Peak RSS after a page print", "peak RSS after a page print", kib)
    render(header, rows, markdown)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--static-build")
    parser.add_argument("--smoke", action="store_true")
    parser.add_argument("--markdown", action="store_true")
    options = parser.parse_args()

    ours = Labelwright(os.path.join(options.build, "labelwright"))
    ours.title = "Labelwright, dynamic (linked as the Debian package is)"
    builds = [ours]
    if options.static_build:
        static = Labelwright(os.path.join(options.static_build, "labelwright"),
                             "Labelwright, static")
        static.title = "Labelwright, static (-DLABELWRIGHT_STATIC=ON)"
        builds.append(static)
    peers = [] if options.smoke else [Peer("dialog", "dialog"), Peer("whiptail", "whiptail")]
    install_peers(peers)
    limit = None
    if shutil.which("cc"):
        limit = FrameLimit(capture_first_frame(ours),
                           os.path.join(options.build, "bench", "first-frame-limit"))
    else:
        print("cc is missing: no limit program", file=sys.stderr)
    start_up_programs = builds + ([limit] if limit else []) + peers
    start_up_rounds = 1 if options.smoke else 40
    idle_seconds = 0.3 if options.smoke else 10.0
    namespaces = namespaces_work()
    figures = Figures()

    # Alternated, so that the machine's load falls on every program alike.
    for _ in range(start_up_rounds):
        for program in start_up_programs:
            measure_start_up(program, figures)
    for _ in range(1 if options.smoke else 3):
        measure_road(ours, figures, namespace_wrapper(True) if namespaces else ())
    measure_idle(ours, figures, idle_seconds, namespace_wrapper(False) if namespaces else ())
    for peer in peers:
        measure_peer_session(peer, figures, idle_seconds)
    if namespaces:
        probe = os.path.join(options.build, "bench", "labelwright_probe")
        printed = subprocess.run([probe, "print", "memory"], capture_output=True, text=True,
                                 check=True).stdout
        printed_bytes = int(re.search(r"printed (\d+)", printed).group(1))
        measure_whole_print_run(ours, figures, printed_bytes)
        if private_cups.available():
            measure_spooler_print_run(ours, figures, printed_bytes, namespace_wrapper(False),
                                      1 if options.smoke else 10)
            if not options.smoke and private_cups.driver_available("drv:///sample.drv/dymo.ppd"):
                measure_page_print_run(ours, figures, namespace_wrapper(False))
    run_benchmarks(options.build, figures, options.smoke)
    run_callgrind(options.build, figures)
    run_strace(options.build, figures)
    measure_key_system_calls(ours, figures)
    for program in builds + ([limit] if limit else []):
        figures.add("executable size", program.name, stripped_size(program.executable))
    for peer in peers:
        figures.add("executable size", peer.name, stripped_size(shutil.which(peer.name)))

    print_start_up_table(figures, start_up_programs, limit, options.markdown)
    print()
    print_table(figures, peers, options.markdown)
    if not namespaces:
        print("\n(no mount namespace: the road printed to no printer and the whole-program "
              "print runs were skipped)")
    elif not private_cups.available():
        print("\n(no cupsd: the print run through the spooler was skipped)")


if __name__ == "__main__":
    main()
