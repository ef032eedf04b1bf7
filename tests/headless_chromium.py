"""Debian's chromium run headless for the page tests: the command line they share, and a run
of it that is always ended, with its whole process group, however the test leaves."""

import contextlib
import os
import signal
import subprocess


def command(chromium, profile, url, extra=()):
    """Chromium on `url` with a fresh profile, no network of its own, WebGL on SwiftShader and
    its log on stderr; `extra`: more switches."""
    line = [chromium, "--headless=new", "--use-angle=swiftshader", "--enable-unsafe-swiftshader",
            "--no-first-run", "--disable-background-networking", "--disable-component-update",
            "--disable-sync", "--disable-quic", "--disable-extensions",
            "--user-data-dir=" + profile, "--enable-logging=stderr", "--v=0"]
    line += list(extra)
    # Chromium's sandbox refuses to run as root; as any other user it stays on.
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        line.append("--no-sandbox")
    return line + [url]


@contextlib.contextmanager
def running(line, log):
    """Runs `line` with its output into the file `log` for the `with` block, then ends it and
    every process it started."""
    browser = subprocess.Popen(line, stdout=log, stderr=subprocess.STDOUT,
                               stdin=subprocess.DEVNULL, start_new_session=True)
    try:
        yield browser
    finally:
        try:
            os.killpg(browser.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            browser.wait(10)
        except subprocess.TimeoutExpired:
            os.killpg(browser.pid, signal.SIGKILL)
            browser.wait()
