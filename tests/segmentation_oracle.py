#!/usr/bin/env python3
"""Masks of the model's own runtime, the oracle segmentation_oracle_test holds the plugin to.

The runtime is the JavaScript and WebAssembly of npm's @mediapipe/selfie_segmentation (the
package the plugin's models come from; scripts/setup-deps.sh keeps it beside them). It runs in
Debian's headless chromium, on its CPU inference, on every test photograph averaged down to each
model's input size by oracle_pictures (256x144 for the landscape model, 256x256 for the square
one). The pictures go into OUT/pictures, the masks, as 8-bit grey PNGs of the same name, into
OUT/masks. A mask is made again only when it is missing or stale: OUT/masks.json keeps, for
each, a hash of its picture, the runtime's files, the page and this script.

Usage: segmentation_oracle.py --pictures BUILD/oracle_pictures --photos DIR --runtime DIR
                              --out BUILD/oracle [--chromium chromium]
Exit status 0 when every mask is there, 1 (with the reason) when one could not be made.
"""
import argparse
import hashlib
import http.server
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import zlib

import headless_chromium

HERE = os.path.dirname(os.path.abspath(__file__))
PAGE = os.path.join(HERE, "segmentation_oracle.html")
PACKAGE = "@mediapipe/selfie_segmentation@0.1.1675465747"
RUNTIME_FILES = [
    "selfie_segmentation.js", "selfie_segmentation.binarypb",
    "selfie_segmentation_solution_simd_wasm_bin.js",
    "selfie_segmentation_solution_simd_wasm_bin.wasm",
    "selfie_segmentation_solution_simd_wasm_bin.data",
    "selfie_segmentation_solution_wasm_bin.js", "selfie_segmentation_solution_wasm_bin.wasm",
    "selfie_segmentation.tflite", "selfie_segmentation_landscape.tflite",
]
TIMEOUT_S = 240


def fail(message):
    print("segmentation oracle: " + message, file=sys.stderr)
    return 1


def write_grey_png(path, width, height, values):
    """An 8-bit greyscale PNG, written beside its name and renamed once complete."""
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    rows = b"".join(b"\x00" + values[y * width:(y + 1) * width] for y in range(height))
    data = (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))
    with open(path + ".part", "wb") as f:
        f.write(data)
    os.replace(path + ".part", path)


def runtime_stamp(runtime):
    """What every mask depends on besides its picture."""
    digest = hashlib.sha256()
    for path in [os.path.join(runtime, f) for f in RUNTIME_FILES] + [PAGE, os.path.abspath(__file__)]:
        with open(path, "rb") as f:
            digest.update(hashlib.sha256(f.read()).digest())
    return digest.hexdigest()


class Server:
    """Serves the page, the runtime and the pictures on 127.0.0.1 and takes the masks."""

    def __init__(self, runtime, pictures, jobs):
        self.masks = {}
        self.done = None
        self.arrived = threading.Condition()
        owner = self
        jobs_json = json.dumps(jobs).encode()
        with open(PAGE, "rb") as f:
            page = f.read()

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def reply(self, status, body=b"", kind="application/octet-stream"):
                self.send_response(status)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(body)

            def do_GET(self):
                path = urllib.parse.urlparse(self.path).path
                if path == "/oracle.html":
                    return self.reply(200, page, "text/html")
                if path == "/jobs.json":
                    return self.reply(200, jobs_json, "application/json")
                folder, _, name = path.lstrip("/").partition("/")
                roots = {"runtime": runtime, "pictures": pictures}
                if folder not in roots or not name or "/" in name or name.startswith("."):
                    return self.reply(404)
                file = os.path.join(roots[folder], name)
                if not os.path.isfile(file):
                    return self.reply(404)
                kinds = {".js": "text/javascript", ".wasm": "application/wasm", ".png": "image/png"}
                with open(file, "rb") as f:
                    self.reply(200, f.read(), kinds.get(os.path.splitext(name)[1],
                                                        "application/octet-stream"))

            def do_POST(self):
                url = urllib.parse.urlparse(self.path)
                length = int(self.headers.get("Content-Length", "0"))
                if length < 0 or length > 16 * 1024 * 1024:
                    return self.reply(413)
                body = self.rfile.read(length)
                with owner.arrived:
                    if url.path == "/mask":
                        name = urllib.parse.parse_qs(url.query).get("name", [""])[0]
                        owner.masks[name] = body
                    elif url.path == "/done":
                        owner.done = json.loads(body)
                    else:
                        return self.reply(404)
                    owner.arrived.notify_all()
                self.reply(204)

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def wait_done(self, timeout):
        deadline = time.monotonic() + timeout
        with self.arrived:
            while self.done is None:
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.arrived.wait(left)
            return self.done

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def run_runtime(chromium, runtime, pictures, jobs):
    """The masks of `jobs` by name, or a reason why there are none."""
    server = Server(runtime, pictures, jobs)
    with tempfile.TemporaryDirectory(prefix="tessera-oracle-") as work:
        log_path = os.path.join(work, "chromium.log")
        line = headless_chromium.command(chromium, os.path.join(work, "profile"),
                                         "http://127.0.0.1:%d/oracle.html" % server.port,
                                         ["--disable-gpu"])
        try:
            with open(log_path, "w") as log, headless_chromium.running(line, log):
                done = server.wait_done(TIMEOUT_S)
        finally:
            server.close()
        with open(log_path, errors="replace") as f:
            tail = f.read()[-3000:]
    if done is None:
        return None, "no answer from the page within %d s; chromium's log ends:\n%s" % (TIMEOUT_S,
                                                                                      tail)
    if not done.get("ok"):
        return None, "the page failed: %s" % done.get("error")
    return server.masks, None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pictures", required=True, help="the oracle_pictures program")
    parser.add_argument("--photos", required=True)
    parser.add_argument("--runtime", required=True, help="the package's files")
    parser.add_argument("--out", required=True)
    parser.add_argument("--chromium", default="chromium")
    args = parser.parse_args()

    missing = [f for f in RUNTIME_FILES if not os.path.isfile(os.path.join(args.runtime, f))]
    if missing:
        return fail("the model's runtime is not in %s (%s missing): scripts/setup-deps.sh "
                    "fetches it with npm (%s)" % (args.runtime, ", ".join(missing), PACKAGE))
    chromium = shutil.which(args.chromium)
    if chromium is None:
        return fail("no %s on the path: scripts/setup-deps.sh installs Debian's chromium" %
                    args.chromium)

    pictures = os.path.join(args.out, "pictures")
    masks = os.path.join(args.out, "masks")
    os.makedirs(masks, exist_ok=True)
    made = subprocess.run([args.pictures, args.photos, pictures], capture_output=True, text=True)
    if made.returncode != 0:
        return fail("oracle_pictures failed: " + made.stderr.strip())
    hashes = dict(line.split() for line in made.stdout.splitlines() if line.strip())

    stamp = runtime_stamp(args.runtime)
    manifest_path = os.path.join(args.out, "masks.json")
    try:
        with open(manifest_path) as f:
            manifest = json.load(f)
    except (OSError, ValueError):
        manifest = {}
    jobs, keys = [], {}
    for name in sorted(hashes):
        with open(os.path.join(pictures, name), "rb") as f:
            key = hashlib.sha256(stamp.encode() + f.read()).hexdigest()
        keys[name] = key
        if manifest.get(name) == key and os.path.isfile(os.path.join(masks, name)):
            continue
        width, height = (int(v) for v in os.path.splitext(name)[0].rsplit("_", 1)[1].split("x"))
        jobs.append({"name": name, "file": name, "width": width, "height": height,
                     "hash": hashes[name], "model": 1 if height < width else 0})
    # Masks of pictures no longer made go.
    for old in os.listdir(masks):
        if old not in hashes:
            os.remove(os.path.join(masks, old))
    if not jobs:
        print("segmentation oracle: %d masks up to date in %s" % (len(hashes), masks))
        return 0

    t0 = time.monotonic()
    results, error = run_runtime(chromium, args.runtime, pictures, jobs)
    if error:
        return fail(error)
    for job in jobs:
        values = results.get(job["name"])
        if values is None or len(values) != job["width"] * job["height"]:
            return fail("no mask of %s came back" % job["name"])
        write_grey_png(os.path.join(masks, job["name"]), job["width"], job["height"], values)
        manifest[job["name"]] = keys[job["name"]]
        share = sum(1 for v in values if v >= 128) / len(values)
        print("%-32s %s model: foreground %.3f" % (
            job["name"], "landscape" if job["model"] == 1 else "square", share))
    manifest = {name: key for name, key in manifest.items() if name in hashes}
    with open(manifest_path + ".part", "w") as f:
        json.dump(manifest, f, indent=1, sort_keys=True)
    os.replace(manifest_path + ".part", manifest_path)
    print("segmentation oracle: %d masks made in %.1f s, %d up to date, in %s" % (
        len(jobs), time.monotonic() - t0, len(hashes) - len(jobs), masks))
    return 0


if __name__ == "__main__":
    sys.exit(main())
