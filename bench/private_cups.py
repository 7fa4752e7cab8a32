"""A private CUPS server for the print-run measure: the cupsd that
tests/support/private_cupsd.sh sets up in a temporary folder, listening only on a unix socket
there, with one raw queue as the default destination whose device is the script's capture
backend, which appends each job's bytes to a file."""

import os
import shutil
import socket
import subprocess
import tempfile
import time

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support",
                      "private_cupsd.sh")
QUEUE = "labels"


def available():
    return os.geteuid() == 0 and subprocess.run(["sh", SCRIPT, "--check"],
                                                capture_output=True).returncode == 0


def driver_available(model):
    """Whether a queue with the driver `model` can print on this machine."""
    return available() and subprocess.run(["sh", SCRIPT, "--check-model", model],
                                          capture_output=True).returncode == 0


class PrivateCups:
    """`options` are the queue's besides its being the default (private_cupsd.sh's QUEUE), e.g.
    "model=drv:///sample.drv/dymo.ppd" for a label printer's queue with its driver."""

    def __init__(self, options=""):
        self.folder = tempfile.mkdtemp(prefix="labelwright-bench-cups-")
        self.process = None
        self.options = options

    @property
    def socket(self):
        return os.path.join(self.folder, "cups.sock")

    @property
    def capture(self):
        return os.path.join(self.folder, "printed-" + QUEUE)

    def environment(self):
        """What a client needs to use this server and nothing of the machine's."""
        return {"CUPS_SERVER": self.socket,
                "CUPS_SERVERROOT": os.path.join(self.folder, "client"),
                "HOME": os.path.join(self.folder, "home")}

    def start(self, timeout=30.0):
        # Only warnings in the log, so that the measure times the printing, not the logging.
        self.process = subprocess.Popen(
            ["sh", SCRIPT, "--log-level", "warn", self.folder,
             QUEUE + ",default" + ("," + self.options if self.options else "")])
        deadline = time.monotonic() + timeout
        while True:
            probe = socket.socket(socket.AF_UNIX)
            try:
                probe.connect(self.socket)
                return
            except OSError:
                if self.process.poll() is not None or time.monotonic() > deadline:
                    log = self._log_tail()
                    self.stop()
                    raise RuntimeError("the private cupsd did not start:\n" + log)
                time.sleep(0.02)
            finally:
                probe.close()

    def _log_tail(self):
        try:
            with open(os.path.join(self.folder, "log", "cupsd.out"), errors="replace") as log:
                return log.read()[-3000:]
        except OSError:
            return ""

    def stop(self):
        if self.process is not None and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        shutil.rmtree(self.folder, ignore_errors=True)
