"""A private CUPS server for the print-run measure: its own cupsd with its ServerRoot, spool,
logs, cache and state in a temporary folder, listening only on a unix socket there, browsing
and the web interface off, and one raw queue as the default destination whose device is a
capture backend that appends each job's bytes to a file."""

import os
import shutil
import socket
import subprocess
import tempfile
import time

CAPTURE_BACKEND = """#!/bin/sh
if [ $# -eq 0 ]; then echo 'direct capture "Unknown" "Labelwright bench capture"'; exit 0; fi
cat "${6:--}" >> "${DEVICE_URI#capture:}"
"""


def _cupsd():
    for path in ["/usr/sbin/cupsd", "/usr/local/sbin/cupsd"]:
        if os.access(path, os.X_OK):
            return path
    return None


def _server_bin():
    candidates = ["/usr/lib/cups", "/usr/libexec/cups"]
    if shutil.which("cups-config"):
        configured = subprocess.run(["cups-config", "--serverbin"], capture_output=True,
                                    text=True).stdout.strip()
        candidates.insert(0, configured)
    for candidate in candidates:
        if os.access(os.path.join(candidate, "backend", "socket"), os.X_OK) and \
                os.access(os.path.join(candidate, "daemon", "cups-exec"), os.X_OK):
            return candidate
    return None


def available():
    return os.geteuid() == 0 and _cupsd() is not None and _server_bin() is not None


class PrivateCups:
    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="labelwright-bench-cups-")
        # cupsd runs some backends as the user lp, which must reach the spool.
        os.chmod(self.folder, 0o755)
        self.process = None

    @property
    def socket(self):
        return os.path.join(self.folder, "cups.sock")

    @property
    def capture(self):
        return os.path.join(self.folder, "printed")

    def environment(self):
        """What a client needs to use this server and nothing of the machine's."""
        return {"CUPS_SERVER": self.socket,
                "CUPS_SERVERROOT": os.path.join(self.folder, "client"),
                "HOME": os.path.join(self.folder, "home")}

    def start(self, timeout=30.0):
        root = self.folder
        for sub in ["etc", "spool/tmp", "log", "cache", "state", "bin/backend", "bin/daemon",
                    "client", "home"]:
            os.makedirs(os.path.join(root, sub), exist_ok=True)
        server_bin = _server_bin()
        os.symlink(os.path.join(server_bin, "daemon", "cups-exec"),
                   os.path.join(root, "bin/daemon/cups-exec"))
        backend = os.path.join(root, "bin/backend/capture")
        with open(backend, "w") as out:
            out.write(CAPTURE_BACKEND)
        os.chmod(backend, 0o700)  # run as root, which may write anywhere
        with open(os.path.join(root, "etc/cups-files.conf"), "w") as out:
            out.write("".join("%s %s/%s\n" % entry for entry in [
                ("ServerRoot", root, "etc"), ("ServerBin", root, "bin"),
                ("RequestRoot", root, "spool"), ("TempDir", root, "spool/tmp"),
                ("CacheDir", root, "cache"), ("StateDir", root, "state"),
                ("AccessLog", root, "log/access_log"), ("ErrorLog", root, "log/error_log"),
                ("PageLog", root, "log/page_log"), ("Printcap", root, "state/printcap")]))
            out.write("FileDevice No\nSystemGroup root\n")
        with open(os.path.join(root, "etc/cupsd.conf"), "w") as out:
            out.write("LogLevel warn\nListen %s\nBrowsing No\nBrowseLocalProtocols none\n"
                      "WebInterface No\nDefaultShared No\nDefaultAuthType None\n"
                      "<Location />\nOrder allow,deny\nAllow all\n</Location>\n"
                      "<Policy default>\n<Limit All>\nOrder deny,allow\n</Limit>\n</Policy>\n"
                      % self.socket)
        with open(os.path.join(root, "etc/printers.conf"), "w") as out:
            out.write("<DefaultPrinter labels>\nDeviceURI capture:%s\nState Idle\n"
                      "Accepting Yes\nShared No\n</DefaultPrinter>\n" % self.capture)
        log = open(os.path.join(root, "log/cupsd.out"), "w")
        self.process = subprocess.Popen(
            [_cupsd(), "-f", "-c", os.path.join(root, "etc/cupsd.conf"), "-s",
             os.path.join(root, "etc/cups-files.conf")], stdout=log, stderr=log)
        deadline = time.monotonic() + timeout
        while True:
            probe = socket.socket(socket.AF_UNIX)
            try:
                probe.connect(self.socket)
                return
            except OSError:
                if self.process.poll() is not None or time.monotonic() > deadline:
                    self.stop()
                    raise RuntimeError("the private cupsd did not start")
                time.sleep(0.02)
            finally:
                probe.close()

    def stop(self):
        if self.process is not None and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        shutil.rmtree(self.folder, ignore_errors=True)
