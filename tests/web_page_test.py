#!/usr/bin/env python3
"""The web page against tessera-render, in Debian's headless Chromium on its software renderer.

For each case the test serves dist/web from its own server on 127.0.0.1, opens the page in test
mode (fixed frames at fixed times, the case's settings in the address), and takes the last frame
the page sends back to /report. That frame must match tessera-render's frame on the same input
(the built-in clip), size, settings and times to at least 40 dB PSNR, and the page must have
logged no console error and hit no GL error. Figures are printed per case.

Some cases change the page's world first: a small script the server puts before the page's own
hides an extension (getExtension answers null for it and getSupportedExtensions leaves it out),
the context is lost and restored through WEBGL_lose_context, a slider is moved through its
input element, or the input is a photograph (third_party/photos, scripts/fetch-photos.sh).
Every case also holds the page's controls against `tessera-render --list-params`, and the run
starts by checking that dist/web was built from the commit of this source tree.

Usage: web_page_test.py --render BUILD/tessera-render --dist dist/web [--chromium chromium]
                        [--photos third_party/photos]
Exit status 0 when every case passes, 1 when one fails or dist/web or chromium is missing.
"""
import argparse
import base64
import re
import http.server
import json
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

import headless_chromium

WIDTH, HEIGHT, FRAMES, FPS = 256, 144, 10, 30
MIN_PSNR_DB = 40.0
TILE, TILE_APART, MAX_TILES_APART = 8, 24, 0.02
REPORT_TIMEOUT_S = 240

# name, settings (as tessera-render --set takes them and the page's address carries them), what
# the page's frame is checked against, and optionally how many frames to draw (FRAMES if not):
#   ("render",)     tessera-render's frame: at least MIN_PSNR_DB, and the same block layout (at
#                   most MAX_TILES_APART of its 8x8 tiles apart by more than TILE_APART in their
#                   mean colour: a block dealt another treatment changes every tile in it,
#                   where a halftone or ink threshold that flips moves a tile's mean little)
#   ("upright",)    the page fed by the camera (a fake device playing CAMERA_CLIP, bright only in
#                   its top left quarter) through a luma key shown as the mask: every frame the
#                   camera's, and the mask bright in the top left quarter only, so the picture
#                   reaches the effect upright and unmirrored
#   ("differs", n)  the page's own frame of case n: clearly different (a control changes the
#                   picture). For debris, whose pieces are a chaotic simulation that drifts apart
#                   between two GPUs' rounding, this is the check; its PSNR against
#                   tessera-render is printed only. For Find Person too: on the built-in figure,
#                   which is no photograph, the network is unsure, and its mask swings with the
#                   least change of its input, so the page is held to showing the network's
#                   mask rather than the alpha's (a photograph's mask is compared with the
#                   native one in its own case). The network makes its programs two a frame and
#                   keys nobody until all are made, hence the longer cases.
CASES = [
    ("defaults", [], ("render",)),
    ("treatments_and_3d", ["Block=0.1", "Dots=0.6", "Lines=0.4", "Studio_3D=0.8", "Volume_3D=0.7"],
     ("render",)),
    ("motion_reveal", ["Motion_Mode=Motion", "Motion=0.8", "Smear=1"], ("render",)),
    ("luma_key_mask", ["Mask_Source=Luma Key", "Luma_Key=0.3", "Show_Mask=1"], ("render",)),
    ("show_mask_half_scale", ["Show_Mask=1", "Render_Scale=50%"], ("render",)),
    ("alpha_mask", ["Show_Mask=1"], ("render",), 20),
    ("find_person_mask", ["Mask_Source=Find Person", "Show_Mask=1"], ("differs", "alpha_mask"), 20),
    ("debris_sparks", ["Material=Sparks", "Debris=1", "Mix_Rate=3"], ("differs", "defaults")),
    ("block_size", ["Block=0.15"], ("differs", "defaults")),
    ("camera_upright", ["Mask_Source=Luma Key", "Luma_Key=0.5", "Show_Mask=1"], ("upright",)),
    ("resize_keeps_drawing", [], ("resize", "200x200")),
]
MAX_SAME_PSNR_DB = 35.0
FLOAT_LINEAR = "OES_texture_float_linear"
INDEXED_BLENDING = "OES_draw_buffers_indexed"
DEBRIS = ["Material=Sparks", "Debris=1", "Mix_Rate=3"]
MOTION_REVEAL = ["Motion_Mode=Motion", "Motion=0.8", "Smear=1"]
FIND_PERSON = ["Mask_Source=Find Person", "Show_Mask=1"]
PHOTO = "person_grace_hopper.jpg"
# Find Person on the photograph against the native mask, both on the same 256x144 picture
# (tessera-render's own copy of the photograph): the masks' PSNR and the IoU of their halves
# above 0.5. Measured on llvmpipe against SwiftShader: 72.7 dB and an IoU of 1.0, with
# float-linear filtering and without; a network that reads its buffers as 0 (the incomplete
# float textures of a context without it) gave about 18 dB.
MIN_MASK_PSNR_DB = 50.0
MIN_MASK_IOU = 0.99
LOSE_AFTER = 4
# The second part of the cases: what the page does before or instead of plain frames (see the
# opening), as page keys:
#   hide     an extension the injected script hides; the case checks that the page's record
#            says it is missing
#   lose     the frame before which the context is lost and restored; the reference is a fresh
#            instance from that frame's time (tessera-render --start), as the page's new one is
#   move     Name:value, a slider moved before the first frame; the reference is set so
#   picture  a photograph as the input (the "mask" check)
PAGE_CASES = [
    ("debris_off", DEBRIS[1:] + ["Material=None"], ("render",), FRAMES, {}),
    ("debris_draws", DEBRIS, ("differs", "debris_off"), FRAMES, {}),
    ("no_float_linear_defaults", [], ("render",), FRAMES, {"hide": FLOAT_LINEAR}),
    ("no_float_linear_motion", MOTION_REVEAL, ("render",), FRAMES, {"hide": FLOAT_LINEAR}),
    ("no_float_linear_debris", DEBRIS, ("differs", "debris_off"), FRAMES, {"hide": FLOAT_LINEAR}),
    ("no_indexed_blending", ["Studio_3D=0.8"], ("render",), FRAMES, {"hide": INDEXED_BLENDING}),
    ("no_indexed_blending_debris", DEBRIS, ("differs", "debris_off"), FRAMES,
     {"hide": INDEXED_BLENDING}),
    ("context_restored", ["Block=0.1", "Dots=0.6", "Studio_3D=0.8"], ("render",), FRAMES,
     {"lose": LOSE_AFTER}),
    ("slider_moved", [], ("render",), FRAMES, {"move": "Block:0.15"}),
    ("find_person_photo", FIND_PERSON, ("mask",), 20, {"picture": PHOTO}),
    ("no_float_linear_find_person", FIND_PERSON, ("mask",), 20,
     {"picture": PHOTO, "hide": FLOAT_LINEAR}),
]
# The page's control panel: one section per group the plugin names for its parameters (code
# 50), in the README's order, each control named by its display name (code 51).
SECTIONS = [
    ("Look", ["Block", "Mix Rate", "Dots", "Lines", "Blue", "Cream", "Orange", "Screen", "Smear",
              "Keep", "Volume 3D", "Mix"]),
    ("Motion reveal", ["Motion Mode", "Motion", "Motion Sens", "Motion Decay"]),
    ("3D", ["Studio 3D"]),
    ("Debris", ["Debris", "Collide", "Ground", "Material"]),
    ("Person", ["Edge Smooth", "Inertia", "Scope", "Mask Source", "Luma Key", "Cut Out",
                "Person Model"]),
    ("Output", ["Render Scale", "Show Mask"]),
]


def read_png_rgba(path):
    """Decodes an 8-bit RGBA PNG (what tessera-render writes) into bytes, rows top-down."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(path + " is no PNG")
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            if depth != 8 or colour != 6:
                raise ValueError(path + " is not 8-bit RGBA")
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 4
    out = bytearray(height * stride)
    prev = bytearray(stride)
    i = 0
    for y in range(height):
        kind = raw[i]
        line = bytearray(raw[i + 1:i + 1 + stride])
        i += 1 + stride
        for x in range(stride):
            a = line[x - 4] if x >= 4 else 0
            b = prev[x]
            c = prev[x - 4] if x >= 4 else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        out[y * stride:(y + 1) * stride] = line
        prev = line
    return width, height, bytes(out)


def premultiply(rgba):
    out = bytearray(rgba)
    for i in range(0, len(out), 4):
        a = out[i + 3]
        for k in range(3):
            out[i + k] = (out[i + k] * a + 127) // 255
    return bytes(out)


def flip_rows(pixels, width, height):
    stride = width * 4
    return b"".join(pixels[(height - 1 - y) * stride:(height - y) * stride] for y in range(height))


def tiles_apart(a, b, width, height):
    """How many TILE x TILE tiles of two RGBA pictures differ by more than TILE_APART in the
    mean of a colour channel, and how many tiles there are."""
    apart, count = 0, 0
    for top in range(0, height - TILE + 1, TILE):
        for left in range(0, width - TILE + 1, TILE):
            sums = [0, 0, 0, 0, 0, 0]
            for y in range(top, top + TILE):
                for x in range(left, left + TILE):
                    i = (y * width + x) * 4
                    for c in range(3):
                        sums[c] += a[i + c]
                        sums[3 + c] += b[i + c]
            n = TILE * TILE
            if max(abs(sums[c] - sums[3 + c]) / n for c in range(3)) > TILE_APART:
                apart += 1
            count += 1
    return apart, count


def compare(a, b):
    """PSNR in dB over all four channels, and the largest difference."""
    total, largest = 0, 0
    for x, y in zip(a, b):
        d = x - y
        total += d * d
        largest = max(largest, abs(d))
    mse = total / len(a)
    return (math.inf if mse == 0 else 10 * math.log10(255 * 255 / mse)), largest


# Put before the page's scripts: hides the named extensions from every WebGL context, as a
# browser without them would answer.
HIDE_SCRIPT = """<script>
(() => {
  const hidden = new Set(%s);
  for (const C of [WebGLRenderingContext, WebGL2RenderingContext]) {
    const get = C.prototype.getExtension;
    const list = C.prototype.getSupportedExtensions;
    C.prototype.getExtension = function (name) { return hidden.has(name) ? null : get.call(this, name); };
    C.prototype.getSupportedExtensions = function () {
      const names = list.call(this);
      return names && names.filter((name) => !hidden.has(name));
    };
  }
})();
</script>
"""


class Server:
    """Serves the page's folder and takes one report per case, on 127.0.0.1 only. The page
    with hide=NAME,... gets HIDE_SCRIPT before its own scripts; /photos/ is the test's folder
    of input pictures."""

    def __init__(self, folder, photos):
        self.reports = {}
        self.arrived = threading.Condition()
        owner = self

        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *args, **kwargs):
                super().__init__(*args, directory=folder, **kwargs)

            def log_message(self, *args):
                pass

            def end_headers(self):
                self.send_header("Cache-Control", "no-store")
                super().end_headers()

            def translate_path(self, path):
                if path.startswith("/photos/"):
                    return os.path.join(photos, os.path.basename(path.split("?", 1)[0]))
                return super().translate_path(path)

            def do_GET(self):
                from urllib.parse import parse_qs, urlsplit
                parts = urlsplit(self.path)
                hide = parse_qs(parts.query).get("hide")
                if parts.path != "/index.html" or not hide:
                    super().do_GET()
                    return
                with open(os.path.join(folder, "index.html"), encoding="utf-8") as f:
                    page = f.read()
                names = [n for n in hide[0].split(",") if n]
                marker = '<script src="tessera.js">'
                page = page.replace(marker, HIDE_SCRIPT % json.dumps(names) + marker, 1)
                body = page.encode("utf-8")
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def do_POST(self):
                if self.path != "/report":
                    self.send_error(404)
                    return
                length = int(self.headers.get("Content-Length", "0"))
                if length <= 0 or length > 64 * 1024 * 1024:
                    self.send_error(413)
                    return
                body = json.loads(self.rfile.read(length))
                self.send_response(204)
                self.end_headers()
                with owner.arrived:
                    owner.reports[self.headers.get("Referer", "")] = body
                    owner.arrived.notify_all()

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def wait(self, url, timeout):
        deadline = time.monotonic() + timeout
        with self.arrived:
            while url not in self.reports:
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.arrived.wait(left)
            return self.reports.pop(url)

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def write_camera_clip(path, width, height, frames):
    """A y4m clip (4:2:0) for Chromium's fake camera: white in the top left quarter of the
    picture, black elsewhere."""
    luma = bytearray(16 for _ in range(width * height))
    for y in range(height // 2):
        luma[y * width:y * width + width // 2] = bytes([235]) * (width // 2)
    chroma = bytes([128]) * ((width // 2) * (height // 2))
    with open(path, "wb") as f:
        f.write(b"YUV4MPEG2 W%d H%d F30:1 Ip A1:1 C420jpeg\n" % (width, height))
        for _ in range(frames):
            f.write(b"FRAME\n" + bytes(luma) + chroma + chroma)


def quarter_means(pixels, width, height):
    """The mean red of each quarter of a picture (rows top first), inset by an eighth of its
    size so the soft edges of a key do not count: top left, top right, bottom left, bottom
    right."""
    means = []
    for top in (0, height // 2):
        for left in (0, width // 2):
            total, count = 0, 0
            for y in range(top + height // 8, top + height // 2 - height // 8):
                row = y * width
                for x in range(left + width // 8, left + width // 2 - width // 8):
                    total += pixels[(row + x) * 4]
                    count += 1
            means.append(total / count)
    return means


def console_errors(log):
    """WebGL's own error messages (INVALID_ENUM and the like) and uncaught exceptions, from
    Chromium's log. Chromium logs every console level alike, so console.error calls come through
    the page's report instead; the driver's performance notes are no errors."""
    found = []
    for line in log.splitlines():
        if ":CONSOLE" not in line:
            continue
        message = line.split("] ", 1)[-1]
        if message.startswith('"WebGL: ') or message.startswith('"Uncaught'):
            found.append(message.strip())
    return found


def render_reference(render, settings, folder, frames, extra=()):
    command = [render, "--size", "%dx%d" % (WIDTH, HEIGHT), "--frames", str(frames), "--fps",
               str(FPS), "--last-only", "--backdrop", "none", "--out", folder, "--quiet"]
    for s in settings:
        command += ["--set", s]
    subprocess.run(command + list(extra), check=True, stdout=subprocess.DEVNULL)
    written = sorted(f for f in os.listdir(folder) if f.endswith(".png"))
    return read_png_rgba(os.path.join(folder, written[-1]))


def prepare_photo(render, photos, name, folder):
    """The photograph at the test's size, as tessera-render reads and scales it (its output
    with Mix 0 is the input untouched): the page and the reference then take the same texels.
    """
    source = os.path.join(photos, name)
    if not os.path.isfile(source):
        raise RuntimeError("the photograph %s is missing: run scripts/fetch-photos.sh %s" %
                           (source, photos))
    out = os.path.join(folder, "prepared")
    os.makedirs(out, exist_ok=True)
    subprocess.run([render, "--input", source, "--size", "%dx%d" % (WIDTH, HEIGHT), "--frames",
                    "1", "--last-only", "--backdrop", "none", "--set", "Mix=0", "--out", out,
                    "--quiet"], check=True, stdout=subprocess.DEVNULL)
    prepared = os.path.join(folder, os.path.splitext(name)[0] + ".png")
    os.replace(os.path.join(out, "frame_0001.png"), prepared)
    return prepared


def list_params(render):
    """tessera-render --list-params as records: index, name, display, group, kind, default,
    and the range or the option labels with their values."""
    out = subprocess.run([render, "--list-params"], check=True, capture_output=True,
                         text=True).stdout
    line = re.compile(r'^\s*(\d+)\s+(\S+)\s+"([^"]*)"\s+"([^"]*)"\s+(\w+)\s+default (\S+)\s+(.*)$')
    params = []
    for text in out.splitlines():
        m = line.match(text)
        if not m:
            continue
        rest = m.group(7)
        entry = {"index": int(m.group(1)), "name": m.group(2), "display": m.group(3),
                 "group": m.group(4), "kind": m.group(5), "default": float(m.group(6))}
        r = re.match(r"range (\S+)\.\.(\S+)", rest)
        if r:
            entry["range"] = (float(r.group(1)), float(r.group(2)))
        entry["labels"] = [(label, float(value))
                           for label, value in re.findall(r'"([^"]*)"=(\S+)', rest)]
        params.append(entry)
    return params


def check_params(native, body):
    """The page's parameter table and its controls against tessera-render --list-params."""
    failures = []
    page = body.get("params") or []
    controls = {c.get("name"): c for c in body.get("controls") or []}
    if len(page) != len(native):
        return ["the page has %d parameters, tessera-render %d" % (len(page), len(native))]
    close = lambda a, b: a is not None and b is not None and abs(float(a) - float(b)) < 1e-6
    for want, got in zip(native, page):
        label = want["name"]
        for key in ("index", "name", "display", "group"):
            if got.get(key) != want[key]:
                failures.append("%s: %s %r in the page, %r natively" % (label, key, got.get(key),
                                                                        want[key]))
        if not close(got.get("default"), want["default"]):
            failures.append("%s: default %s in the page, %s natively" % (label, got.get("default"),
                                                                          want["default"]))
        control = controls.get(want["display"])
        if control is None:
            failures.append("%s: no control in the page" % label)
            continue
        if want["kind"] == "Option":
            labels = [(o.get("label"), float(o.get("value"))) for o in got.get("options", [])]
            if labels != want["labels"] or control.get("options") != [l for l, _ in want["labels"]]:
                failures.append("%s: options %s, control %s, natively %s" %
                                (label, labels, control.get("options"), want["labels"]))
        elif want["kind"] == "Boolean":
            if control.get("type") != "checkbox":
                failures.append("%s: a %s control for a switch" % (label, control.get("type")))
        elif "range" in want:
            low, high = want["range"]
            if not (close(got.get("min"), low) and close(got.get("max"), high)):
                failures.append("%s: range %s..%s in the table, %s..%s natively" %
                                (label, got.get("min"), got.get("max"), low, high))
            if control.get("type") != "range" or not (close(control.get("min"), low) and
                                                      close(control.get("max"), high)):
                failures.append("%s: its slider runs %s..%s, natively %s..%s" %
                                (label, control.get("min"), control.get("max"), low, high))
    return failures


def mask_figures(page, native, width, height):
    """PSNR of two masks (the red of opaque grey pictures) and the IoU of their halves above
    0.5."""
    a, b = page[0::4], native[0::4]
    psnr, _ = compare(a, b)
    both = sum(1 for x, y in zip(a, b) if x >= 128 and y >= 128)
    either = sum(1 for x, y in zip(a, b) if x >= 128 or y >= 128)
    return psnr, (both / either if either else 1.0), either / (width * height)


def page_url(port, name, settings, check, frames, page):
    from urllib.parse import urlencode
    pairs = [("test", name), ("size", "%dx%d" % (WIDTH, HEIGHT)), ("frames", str(frames)),
             ("fps", str(FPS))]
    if check[0] == "resize":
        pairs.append(("resize", check[1]))
    if check[0] == "upright":
        pairs.append(("source", "camera"))
    if "picture" in page:
        pairs += [("source", "picture"),
                  ("picture", "/photos/" + os.path.splitext(page["picture"])[0] + ".png")]
    for key in ("hide", "lose", "move"):
        if key in page:
            pairs.append((key, str(page[key])))
    pairs += [tuple(s.split("=", 1)) for s in settings]
    return "http://127.0.0.1:%d/index.html?%s" % (port, urlencode(pairs))


def run_case(args, server, work, name, settings, check, frames, page, page_frames):
    """Returns a list of failures (empty: passed); the page's frame goes into page_frames."""
    t0 = time.monotonic()
    ref_dir = os.path.join(work, name + "-ref")
    os.makedirs(ref_dir)
    ref_settings, extra, ref_frames = list(settings), [], frames
    if "move" in page:
        moved_name, moved_value = page["move"].split(":")
        ref_settings.append(moved_name + "=" + moved_value)
    if "lose" in page:
        ref_frames = frames - page["lose"]
        extra += ["--start", "%.9f" % (page["lose"] / FPS)]
    if "picture" in page:
        extra += ["--input", os.path.join(work, os.path.splitext(page["picture"])[0] + ".png")]
    ref_w, ref_h, reference = render_reference(args.render, ref_settings, ref_dir, ref_frames,
                                               extra)
    url = page_url(server.port, name, settings, check, frames, page)
    profile = os.path.join(work, name + "-profile")
    log_path = os.path.join(work, name + "-chromium.log")
    extra = ["--window-size=%d,%d" % (WIDTH + 400, HEIGHT + 200)]
    if check[0] == "upright":
        camera_clip = os.path.join(work, "camera.y4m")
        write_camera_clip(camera_clip, WIDTH, HEIGHT, 30)
        extra += ["--use-fake-device-for-media-stream", "--use-fake-ui-for-media-stream",
                  "--use-file-for-fake-video-capture=" + camera_clip]
    line = headless_chromium.command(args.chromium, profile, url, extra)
    with open(log_path, "w") as log, headless_chromium.running(line, log):
        body = server.wait(url, REPORT_TIMEOUT_S)
    seconds = time.monotonic() - t0
    with open(log_path, errors="replace") as f:
        log_text = f.read()
    if body is None:
        return ["no report from the page within %d s (log: %s)" % (REPORT_TIMEOUT_S, log_path)]
    failures = []
    if not body.get("ok"):
        failures.append("the page reported a failure: %s" % body.get("errors"))
    if body.get("errors"):
        failures.append("page errors: %s" % body["errors"])
    if body.get("glError"):
        failures.append("GL error 0x%x after the frames" % body["glError"])
    logged = console_errors(log_text)
    if logged:
        failures.append("console errors: %s" % logged[:5])
    sections = [(s.get("title"), s.get("names")) for s in body.get("sections", [])]
    if sections != [(title, names) for title, names in SECTIONS]:
        failures.append("the control panel's sections are %s" % sections)
    failures += check_params(args.native_params, body)
    caps = body.get("caps") or {}
    for hidden in page.get("hide", "").split(","):
        key = {FLOAT_LINEAR: "floatLinear", INDEXED_BLENDING: "indexedBlending"}.get(hidden)
        if key and caps.get(key) is not False:
            failures.append("%s was hidden, yet the page's record says %s" % (hidden, caps))
    if not page.get("hide") and not (caps.get("floatLinear") and caps.get("indexedBlending")):
        failures.append("this browser lacks what the case needs to be a plain one: %s" % caps)
    if "lose" in page:
        waiting = body.get("waiting") or ""
        print("%-22s while lost the page said: %r; %s starts" % (name, waiting,
                                                                 body.get("starts")))
        if body.get("starts") != 2:
            failures.append("the page started %s times, not twice" % body.get("starts"))
        if "waiting" not in waiting:
            failures.append("the page did not say it was waiting: %r" % waiting)
    if "move" in page:
        moved_name, moved_value = page["move"].split(":")
        index = next(p["index"] for p in args.native_params if p["name"] == moved_name)
        held = (body.get("values") or [None] * (index + 1))[index]
        if not body.get("moved") or held is None or abs(held - float(moved_value)) > 1e-3:
            failures.append("moving %s to %s left it at %s" % (moved_name, moved_value, held))
    if "picture" in page and body.get("uploads") != 1:
        failures.append("the still picture was uploaded %s times in %d frames" %
                        (body.get("uploads"), frames))
    if "pixels" not in body:
        return failures or ["no pixels in the report"]
    if check[0] == "resize":
        want = tuple(int(v) for v in check[1].split("x"))
        got = (body["width"], body["height"])
        pixels = base64.b64decode(body["pixels"])
        shown = sum(1 for a in pixels[3::4] if a > 0)
        print("%-22s %dx%d after the resize, %d pixels not transparent  case %.1f s" %
              (name, got[0], got[1], shown, seconds))
        if got != want or len(pixels) != want[0] * want[1] * 4:
            failures.append("frame %dx%d after a resize to %dx%d" % (got + want))
        elif shown < want[0] * want[1] // 50:
            failures.append("only %d pixels drawn after the resize" % shown)
        return failures
    if check[0] == "upright":
        pixels = flip_rows(base64.b64decode(body["pixels"]), body["width"], body["height"])
        means = quarter_means(pixels, body["width"], body["height"])
        print("%-22s %d of %d frames from the camera; the mask's quarters (top left, top right,"
              " bottom left, bottom right): %s  case %.1f s" %
              (name, body.get("pictureFrames", 0), body.get("frames", 0),
               " ".join("%.0f" % m for m in means), seconds))
        if body.get("pictureFrames", 0) != body.get("frames", -1):
            failures.append("only %s of %s frames came from the camera" %
                            (body.get("pictureFrames"), body.get("frames")))
        if not (means[0] > 200 and max(means[1:]) < 50):
            failures.append("the camera's bright quarter is not at the top left: %s" % means)
        return failures
    if (body["width"], body["height"]) != (ref_w, ref_h):
        return failures + ["page frame %dx%d, reference %dx%d" % (body["width"], body["height"],
                                                                  ref_w, ref_h)]
    page = flip_rows(base64.b64decode(body["pixels"]), ref_w, ref_h)
    page_frames[name] = page
    native = premultiply(reference)
    psnr, largest = compare(page, native)
    # The calls return before the GPU is done; the read-back waits for all of it.
    per_frame = body.get("meanCallMs", 0) + body.get("readMs", 0) / frames
    print("%-22s PSNR %6.2f dB  largest difference %3d/255  page %.1f ms a frame (%d frames"
          " with the read-back)  case %.1f s" % (name, psnr, largest, per_frame, frames, seconds))
    if check[0] == "mask":
        mask_psnr, iou, share = mask_figures(page, native, ref_w, ref_h)
        print("%-22s mask against the native one: PSNR %.2f dB (at least %.0f), IoU %.4f (at"
              " least %.2f), %.0f %% of the picture in either" %
              ("", mask_psnr, MIN_MASK_PSNR_DB, iou, MIN_MASK_IOU, 100 * share))
        if mask_psnr < MIN_MASK_PSNR_DB or iou < MIN_MASK_IOU:
            failures.append("the mask is not the native one: %.2f dB, IoU %.4f" % (mask_psnr, iou))
        if not 0.1 < share < 0.9:
            failures.append("the masks cover %.0f %% of the picture: no person found" %
                            (100 * share))
    elif check[0] == "render":
        if psnr < MIN_PSNR_DB:
            failures.append("PSNR %.2f dB is below %.0f dB" % (psnr, MIN_PSNR_DB))
        apart, tiles = tiles_apart(page, native, ref_w, ref_h)
        print("%-22s block layout: %d of %d tiles apart" % ("", apart, tiles))
        if apart > MAX_TILES_APART * tiles:
            failures.append("%d of %d tiles apart: not the same block layout" % (apart, tiles))
    else:
        other = page_frames.get(check[1])
        if other is None:
            return failures + ["case %s must run first" % check[1]]
        apart, _ = compare(page, other)
        print("%-22s against the page's %s: PSNR %.2f dB (must be below %.0f)" %
              ("", check[1], apart, MAX_SAME_PSNR_DB))
        if apart >= MAX_SAME_PSNR_DB:
            failures.append("the picture hardly changed from %s (%.2f dB)" % (check[1], apart))
    return failures


SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def stale_build(dist):
    """Why dist/web is not the build of this source tree's commit (None when it is)."""
    try:
        with open(os.path.join(dist, "build.json")) as f:
            built = json.load(f).get("commit")
    except (OSError, ValueError):
        return "%s says nothing of the commit it was built from" % dist
    head = subprocess.run(["git", "-C", SOURCE, "rev-parse", "HEAD"], capture_output=True,
                          text=True).stdout.strip()
    if built != head:
        return "%s was built from commit %s, the source tree is at %s" % (dist, built, head)
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--render", required=True)
    parser.add_argument("--dist", required=True)
    parser.add_argument("--chromium", default="chromium")
    parser.add_argument("--photos", default=os.path.join(SOURCE, "third_party", "photos"))
    parser.add_argument("--case", action="append", help="run only these cases")
    args = parser.parse_args()
    if not os.path.isfile(os.path.join(args.dist, "tessera.wasm")):
        print("FAIL: %s holds no web build; run make web" % args.dist)
        return 1
    stale = stale_build(args.dist)
    if stale:
        print("FAIL: %s; run make web" % stale)
        return 1
    chromium = shutil.which(args.chromium)
    if chromium is None:
        print("FAIL: no %s on the path; run scripts/setup-deps.sh" % args.chromium)
        return 1
    args.chromium = chromium
    args.native_params = list_params(args.render)
    everything = [(c[0], c[1], c[2], c[3] if len(c) > 3 else FRAMES, {}) for c in CASES]
    everything += PAGE_CASES
    cases = [c for c in everything if not args.case or c[0] in args.case]
    passed, failed = 0, 0
    with tempfile.TemporaryDirectory(prefix="tessera-web-") as work:
        try:
            for photo in sorted({c[4]["picture"] for c in cases if "picture" in c[4]}):
                prepare_photo(args.render, args.photos, photo, work)
        except RuntimeError as e:
            print("FAIL: %s" % e)
            return 1
        server = Server(os.path.abspath(args.dist), work)
        try:
            page_frames = {}
            for name, settings, check, frames, page in cases:
                failures = run_case(args, server, work, name, settings, check, frames, page,
                                    page_frames)
                if failures:
                    failed += 1
                    for f in failures:
                        print("FAIL %s: %s" % (name, f))
                else:
                    passed += 1
        finally:
            server.close()
    print("web page: %d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
