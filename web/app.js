// The page: loads the effect's module (tessera.js), builds the controls from the effect's own
// parameter table, feeds it the built-in clip, the camera or a file, and draws every frame into
// the canvas, which the browser composites (premultiplied) over the chosen backdrop.
// With ?test in the address the page renders a fixed number of frames at fixed times instead
// and sends the last one to /report on the server that served it (the page test does this).
// A lost WebGL context stops the drawing until the browser restores it; then a new module
// (a new host, plugin and instance on the restored context) takes over every setting and the
// input.
'use strict';

(() => {
  const PAGE_KEYS = new Set(['source', 'backdrop', 'size', 'test', 'frames', 'fps', 'resize',
                             'picture', 'lose', 'move', 'hide']);
  const LIVE_PIXEL_BUDGET = 1920 * 1080;

  const query = new URLSearchParams(location.search);
  const testMode = query.has('test');
  const $ = (id) => document.getElementById(id);
  const canvas = $('effect');
  const stage = $('stage');
  const errors = [];

  const normalise = (text) => String(text).toLowerCase().replace(/_/g, ' ').replace(/\s+/g, ' ').trim();

  function showMessage(text) {
    const box = $('message');
    box.textContent = text;
    box.hidden = !text;
  }

  // Chromium logs every console level alike, so the test learns of console errors from here.
  if (testMode) {
    const consoleError = console.error.bind(console);
    console.error = (...args) => {
      errors.push(args.map(String).join(' '));
      consoleError(...args);
    };
  }
  window.addEventListener('error', (event) => errors.push(String(event.message)));
  window.addEventListener('unhandledrejection', (event) => errors.push(String(event.reason)));

  function fixedSize() {
    const match = /^(\d{1,4})x(\d{1,4})$/.exec(query.get('size') || '');
    if (!match) return null;
    const w = Number(match[1]);
    const h = Number(match[2]);
    return w > 0 && h > 0 && w <= 8192 && h <= 8192 ? [w, h] : null;
  }

  // The stage's size in device pixels, kept within the live budget.
  function stageSize() {
    const fixed = fixedSize();
    if (fixed) return fixed;
    const ratio = window.devicePixelRatio || 1;
    let w = Math.max(16, Math.round(stage.clientWidth * ratio));
    let h = Math.max(16, Math.round(stage.clientHeight * ratio));
    const scale = Math.min(1, Math.sqrt(LIVE_PIXEL_BUDGET / (w * h)));
    w = Math.round(w * scale);
    h = Math.round(h * scale);
    return [w, h];
  }

  function base64(bytes) {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(text);
  }

  class Effect {
    constructor(module) {
      this.m = module;
      this.params = JSON.parse(module.UTF8ToString(module._tessera_params()));
      this.values = this.params.map((p) => p.default);
    }
    find(name) {
      const key = normalise(name);
      return this.params.find((p) => normalise(p.name) === key || normalise(p.display) === key);
    }
    set(param, value) {
      if (!Number.isFinite(value)) return;
      this.values[param.index] = value;
      this.m._tessera_set_param(param.index, value);
    }
    // A new module after a lost context: it gets every value this one holds.
    adopt(module) {
      this.m = module;
      for (const p of this.params) module._tessera_set_param(p.index, this.values[p.index]);
    }
    // A value from the address: a number, or one of an option's labels.
    parse(param, text) {
      if (param.kind === 'option') {
        const option = param.options.find((o) => normalise(o.label) === normalise(text));
        if (option) return option.value;
      }
      const value = Number(text);
      return text !== '' && Number.isFinite(value) ? value : null;
    }
    format(param, value) {
      if (param.kind === 'option') {
        const option = param.options.find((o) => o.value === value);
        if (option) return option.label;
      }
      if (param.kind === 'switch') return value > 0.5 ? '1' : '0';
      return String(Math.round(value * 1000) / 1000);
    }
  }

  class Controls {
    constructor(effect, onChange) {
      this.effect = effect;
      this.onChange = onChange;
      this.inputs = new Map();
      const root = $('controls');
      root.textContent = '';
      // One section per group the plugin names, in the order of their first parameter, as hosts
      // that fold their parameter list show them; parameters in no group come last.
      const groups = new Map();
      for (const p of effect.params) {
        if (p.kind === 'other') continue;
        const title = p.group || 'More';
        if (!groups.has(title)) groups.set(title, []);
        groups.get(title).push(p);
      }
      const more = groups.get('More');
      groups.delete('More');
      for (const [title, members] of groups) root.append(this.fieldset(title, members));
      if (more) root.append(this.fieldset('More', more));
    }
    fieldset(title, members) {
      const box = document.createElement('fieldset');
      const legend = document.createElement('legend');
      legend.textContent = title;
      box.append(legend);
      for (const p of members) box.append(this.control(p));
      return box;
    }
    control(p) {
      const row = document.createElement('div');
      row.className = 'param';
      const label = document.createElement('label');
      const name = document.createElement('span');
      name.textContent = p.display;
      label.append(name);
      let input;
      if (p.kind === 'option') {
        input = document.createElement('select');
        for (const o of p.options) {
          const option = document.createElement('option');
          option.value = String(o.value);
          option.textContent = o.label;
          input.append(option);
        }
        input.addEventListener('change', () => this.changed(p, Number(input.value)));
        label.append(input);
        row.append(label);
      } else if (p.kind === 'switch' || p.kind === 'event') {
        input = document.createElement('input');
        input.type = 'checkbox';
        input.addEventListener('change', () => this.changed(p, input.checked ? 1 : 0));
        label.append(input);
        row.append(label);
      } else {
        input = document.createElement('input');
        input.type = 'range';
        input.min = String(p.min);
        input.max = String(p.max);
        input.step = p.kind === 'integer' ? '1' : String((p.max - p.min) / 1000);
        const shown = document.createElement('output');
        input.output = shown;
        input.addEventListener('input', () => this.changed(p, Number(input.value)));
        label.append(shown);
        row.append(label, input);
      }
      this.inputs.set(p.index, input);
      this.show(p);
      return row;
    }
    changed(p, value) {
      this.effect.set(p, value);
      this.show(p);
      this.onChange(p);
    }
    show(p) {
      const input = this.inputs.get(p.index);
      const value = this.effect.values[p.index];
      if (!input) return;
      if (input.type === 'checkbox') input.checked = value > 0.5;
      else input.value = String(value);
      if (input.output) input.output.textContent = this.effect.format(p, value);
    }
    showAll() {
      for (const p of this.effect.params) this.show(p);
    }
  }

  // The settings that differ from the defaults, and the page's own, in the address.
  function writeAddress(effect, page) {
    const out = new URLSearchParams();
    for (const [key, value] of Object.entries(page)) if (value) out.set(key, value);
    for (const p of effect.params) {
      const value = effect.values[p.index];
      if (value !== p.default) out.set(p.name.replace(/ /g, '_'), effect.format(p, value));
    }
    const text = out.toString();
    history.replaceState(null, '', text ? '?' + text : location.pathname);
  }

  function applyAddress(effect) {
    const given = new Set();
    for (const [key, text] of query) {
      if (PAGE_KEYS.has(key)) continue;
      const p = effect.find(key);
      const value = p ? effect.parse(p, text) : null;
      if (p && value !== null) {
        effect.set(p, value);
        given.add(p.index);
      } else {
        console.warn('ignored setting from the address: ' + key + '=' + text);
      }
    }
    return given;
  }

  // The camera or a file: an element the module's picture texture is filled from, each time
  // it shows a new picture (a still picture once, a video at each of its frames).
  class PictureSource {
    constructor(module) {
      this.m = module;
      this.element = null;
      this.stream = null;
      this.uploads = 0;
      this.forget();
    }
    // What is in the texture now: nothing, so the next upload() fills it.
    forget() {
      this.shown = { element: null, handle: 0, width: 0, height: 0, frame: -1 };
    }
    // A new module after a lost context: its texture starts empty.
    adopt(module) {
      this.m = module;
      this.forget();
    }
    // Counts the frames a video presents (where the browser tells), else its time.
    watch(video) {
      video.tesseraFrame = 0;
      if (typeof video.requestVideoFrameCallback === 'function') {
        const next = () => {
          ++video.tesseraFrame;
          if (this.element === video) video.requestVideoFrameCallback(next);
        };
        video.requestVideoFrameCallback(next);
      }
    }
    frameOf(el) {
      if (!(el instanceof HTMLVideoElement)) return 0;
      return typeof el.requestVideoFrameCallback === 'function' ? el.tesseraFrame : el.currentTime;
    }
    stop() {
      if (this.stream) for (const track of this.stream.getTracks()) track.stop();
      if (this.element && this.element.src && this.element.src.startsWith('blob:')) {
        URL.revokeObjectURL(this.element.src);
      }
      this.stream = null;
      this.element = null;
    }
    async camera() {
      this.stop();
      if (!navigator.mediaDevices || !navigator.mediaDevices.getUserMedia) {
        throw new Error('this browser offers no camera access here (it needs https or localhost)');
      }
      const stream = await navigator.mediaDevices.getUserMedia({ video: true, audio: false });
      const video = document.createElement('video');
      video.muted = true;
      video.playsInline = true;
      video.srcObject = stream;
      await video.play();
      this.stream = stream;
      this.element = video;
      this.watch(video);
    }
    // A picture from an address (the page test's photographs).
    async url(address) {
      this.stop();
      const image = new Image();
      image.src = address;
      await image.decode();
      this.element = image;
    }
    async file(file) {
      this.stop();
      const url = URL.createObjectURL(file);
      if (file.type.startsWith('image/')) {
        const image = new Image();
        image.src = url;
        await image.decode();
        this.element = image;
      } else {
        const video = document.createElement('video');
        video.muted = true;
        video.loop = true;
        video.playsInline = true;
        video.src = url;
        await video.play();
        this.element = video;
        this.watch(video);
      }
    }
    // Uploads the current picture upright (WebGL's rows bottom-up, as GL hosts hand them over)
    // and premultiplied, when it is not what the texture holds already. False while there is
    // no picture yet.
    upload() {
      const el = this.element;
      if (!el) return false;
      const w = el.videoWidth || el.naturalWidth || 0;
      const h = el.videoHeight || el.naturalHeight || 0;
      if (!w || !h) return false;
      const handle = this.m._tessera_picture_texture(w, h);
      const gl = this.m.GL.currentContext && this.m.GL.currentContext.GLctx;
      if (!handle || !gl) return false;
      const frame = this.frameOf(el);
      const shown = this.shown;
      if (shown.element === el && shown.handle === handle && shown.width === w &&
          shown.height === h && shown.frame === frame) return true;
      this.shown = { element: el, handle, width: w, height: h, frame };
      ++this.uploads;
      gl.bindTexture(gl.TEXTURE_2D, this.m.GL.textures[handle]);
      gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, true);
      gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, true);
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8, gl.RGBA, gl.UNSIGNED_BYTE, el);
      gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, false);
      gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
      gl.bindTexture(gl.TEXTURE_2D, null);
      return true;
    }
  }

  async function report(body) {
    await fetch('/report', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
    });
  }

  function hasExtension(module, name) {
    const gl = module.GL.currentContext && module.GL.currentContext.GLctx;
    return !!(gl && gl.getSupportedExtensions().includes(name));
  }

  // The panel's sections as shown: each one's title and the names on its controls.
  function controlSections() {
    return [...$('controls').querySelectorAll('fieldset')].map((box) => ({
      title: box.querySelector('legend').textContent,
      names: [...box.querySelectorAll('.param label > span')].map((name) => name.textContent),
    }));
  }

  // The range sliders and switches as the page made them, for the test to hold against the
  // plugin's own table.
  function controlAttributes() {
    const out = [];
    for (const box of $('controls').querySelectorAll('.param')) {
      const input = box.querySelector('input, select');
      out.push({
        name: box.querySelector('label > span').textContent,
        type: input.type,
        min: input.min === undefined ? null : input.min,
        max: input.max === undefined ? null : input.max,
        value: input.value,
        options: input.tagName === 'SELECT' ? [...input.options].map((o) => o.textContent) : null,
      });
    }
    return out;
  }

  // A control moved as a person moves it: the value set on the range input itself, then its
  // input event (so the slider's own min and max clamp it, as a drag would be clamped).
  function moveControl(text) {
    const at = text.indexOf(':');
    const name = normalise(text.slice(0, at));
    for (const box of $('controls').querySelectorAll('.param')) {
      if (normalise(box.querySelector('label > span').textContent) !== name) continue;
      const input = box.querySelector('input[type=range]');
      if (!input) return false;
      input.value = text.slice(at + 1);
      input.dispatchEvent(new Event('input', { bubbles: true }));
      return true;
    }
    return false;
  }

  const nextEvent = (target, name) => new Promise((resolve) => {
    target.addEventListener(name, resolve, { once: true });
  });

  // Fixed frames at fixed times (frame i at i / fps), the last one sent back. With
  // source=camera every frame is the camera's, as the page uploads it (the test's is a fake
  // device playing a file); pictureFrames says how many were. With source=picture the input
  // is the picture at the address `picture`. With lose=N the context is lost after N frames
  // (WEBGL_lose_context) and restored once the page shows that it waits; the frames after it
  // come from the new module. With move=Name:value a slider is moved before the first frame.
  async function runTest(host) {
    const frames = Math.max(1, Math.min(600, Number(query.get('frames')) || 12));
    const fps = Number(query.get('fps')) > 0 ? Number(query.get('fps')) : 30;
    const effect = host.effect;
    let picture = null;
    if (query.get('source') === 'camera') {
      picture = new PictureSource(host.module);
      await picture.camera();
      for (let wait = 0; wait < 100 && !picture.element.videoWidth; ++wait) {
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
    } else if (query.get('source') === 'picture') {
      picture = new PictureSource(host.module);
      await picture.url(query.get('picture') || '');
    }
    host.picture = picture;
    const moved = query.has('move') ? moveControl(query.get('move')) : null;
    const lose = query.has('lose') ? Number(query.get('lose')) : -1;
    let totalMs = 0;
    let pictureFrames = 0;
    let ok = true;
    let waiting = null;
    for (let i = 0; i < frames; ++i) {
      if (i === lose) {
        const loser = host.gl().getExtension('WEBGL_lose_context');
        if (!loser) throw new Error('no WEBGL_lose_context to lose the context with');
        const lost = nextEvent(canvas, 'webglcontextlost');
        loser.loseContext();
        await lost;
        await new Promise((resolve) => setTimeout(resolve, 50));
        waiting = $('message').hidden ? '' : $('message').textContent;
        const restored = host.restored;
        loser.restoreContext();
        await restored;
      }
      const module = host.module;
      const usePicture = picture !== null && picture.upload();
      if (usePicture) ++pictureFrames;
      const start = performance.now();
      ok = module._tessera_frame(i / fps, usePicture ? 1 : 0) === 1 && ok;
      totalMs += performance.now() - start;
    }
    const module = host.module;
    // With resize=WxH, the output is resized after those frames and a few more are drawn.
    const resize = /^(\d{1,4})x(\d{1,4})$/.exec(query.get('resize') || '');
    if (resize) {
      ok = module._tessera_resize(Number(resize[1]), Number(resize[2])) === 1 && ok;
      for (let i = frames; i < frames + 3; ++i) ok = module._tessera_frame(i / fps, 0) === 1 && ok;
    }
    const [w, h] = [canvas.width, canvas.height];
    const start = performance.now();
    const pointer = module._tessera_read_frame();
    const readMs = performance.now() - start;
    const pixels = module.HEAPU8.slice(pointer, pointer + w * h * 4);
    await report({
      ok, width: w, height: h, frames, glError: module._tessera_gl_error(),
      meanCallMs: totalMs / frames, readMs, errors, pixels: base64(pixels), pictureFrames,
      uploads: picture ? picture.uploads : 0, params: effect.params, caps: host.caps,
      indexedBlending: hasExtension(module, 'OES_draw_buffers_indexed'),
      sections: controlSections(), controls: controlAttributes(), moved,
      values: effect.values, starts: host.starts, waiting,
    });
  }

  // What the page says it does without each capability the context may lack; float targets
  // it cannot do without (the start fails with its own message).
  const WITHOUT = {
    floatLinear: 'no float-linear filtering: the network and the physics field filter in their ' +
                 'shaders or in half floats',
    indexedBlending: 'no per-buffer blending: the debris layers blend alike',
    timerQueries: 'no GPU timer',
  };

  // The module, its session on the canvas and the effect, made again after a lost context.
  class Host {
    constructor() {
      this.module = null;
      this.effect = null;
      this.picture = null;
      this.caps = null;
      this.starts = 0;
      this.lost = false;
      this.restored = null;
      this.onRestart = () => {};
    }
    gl() {
      return this.module.GL.currentContext && this.module.GL.currentContext.GLctx;
    }
    // Loads a module and starts it on the canvas; the message in words when it cannot run.
    async start() {
      // The module's own output: the kit reports shader compile and link errors there.
      const lines = (text) => {
        if (testMode && /error/i.test(text)) errors.push(text);
      };
      let module;
      try {
        module = await TesseraModule({
          print: (text) => { lines(text); console.log(text); },
          printErr: (text) => { lines(text); console.warn(text); },
        });
      } catch (e) {
        return 'The effect could not load: ' + e;
      }
      const [w, h] = this.module ? [canvas.width, canvas.height] : stageSize();
      const started = module.ccall('tessera_start', 'number', ['string', 'number', 'number'],
                                   ['#effect', w, h]);
      if (started !== 0) {
        const why = module.UTF8ToString(module._tessera_error());
        return started === 1 ? 'WebGL2 is not available in this browser: the effect needs it.'
             : started === 2 ? 'This browser\'s WebGL2 cannot render into float textures, which the effect needs.'
             : 'The effect did not start: ' + why;
      }
      this.module = module;
      this.caps = JSON.parse(module.UTF8ToString(module._tessera_caps()));
      ++this.starts;
      const missing = Object.keys(WITHOUT).filter((k) => !this.caps[k]);
      $('caps').textContent = missing.length ? 'This browser offers ' +
        missing.map((k) => WITHOUT[k]).join('; ') + '.' : '';
      if (this.effect) this.effect.adopt(module);
      else this.effect = new Effect(module);
      if (this.picture) this.picture.adopt(module);
      return '';
    }
    // Stops at a lost context (its default prevented, so the browser may restore it) and
    // starts again on the restored one.
    watch() {
      let restoredNow = null;
      const arm = () => { this.restored = new Promise((resolve) => { restoredNow = resolve; }); };
      arm();
      canvas.addEventListener('webglcontextlost', (event) => {
        event.preventDefault();
        this.lost = true;
        showMessage('The graphics context was lost: waiting for the browser to restore it…');
      });
      canvas.addEventListener('webglcontextrestored', async () => {
        const failed = await this.start();
        if (failed) {
          showMessage(failed);
          if (testMode) errors.push(failed);
          return;
        }
        this.lost = false;
        showMessage('');
        this.onRestart();
        const resolve = restoredNow;
        arm();
        resolve();
      });
    }
  }

  async function main() {
    const backdrop = $('backdrop');
    const sourceSelect = $('source');
    backdrop.value = query.get('backdrop') || 'gradient';
    stage.className = 'backdrop-' + backdrop.value;

    const host = new Host();
    const failed = await host.start();
    if (failed) {
      showMessage(failed);
      if (testMode) await report({ ok: false, errors: errors.concat([failed]) });
      return;
    }
    host.watch();
    const effect = host.effect;
    const given = applyAddress(effect);
    if (testMode) {
      new Controls(effect, () => {});
      return runTest(host);
    }

    const picture = new PictureSource(host.module);
    host.picture = picture;
    const page = { source: query.get('source') || '', backdrop: backdrop.value === 'gradient' ? '' : backdrop.value };
    const controls = new Controls(effect, () => writeAddress(effect, page));

    // A camera or a file has no alpha: the performer comes from Find Person (or the luma key).
    function maskForPlainFootage() {
      const mask = effect.find('Mask Source');
      if (!mask || given.has(mask.index)) return;
      const finder = mask.options.find((o) => normalise(o.label) === 'find person');
      const luma = mask.options.find((o) => normalise(o.label) === 'luma key');
      const choice = finder || luma;
      if (choice) {
        effect.set(mask, choice.value);
        controls.show(mask);
      }
    }

    let source = 'clip';
    async function useSource(kind) {
      showMessage('');
      try {
        if (kind === 'camera') await picture.camera();
        else if (kind === 'file') {
          $('file').click();
          return;
        } else picture.stop();
        source = kind;
        if (kind !== 'clip') maskForPlainFootage();
      } catch (e) {
        source = 'clip';
        sourceSelect.value = 'clip';
        showMessage(e && e.name === 'NotAllowedError' ? 'The camera was refused; the built-in clip plays instead.'
                                                      : 'No camera: ' + (e && e.message ? e.message : e));
      }
      page.source = source === 'clip' ? '' : source;
      writeAddress(effect, page);
    }
    sourceSelect.addEventListener('change', () => useSource(sourceSelect.value));
    $('file').addEventListener('change', async (event) => {
      const file = event.target.files && event.target.files[0];
      if (!file) return;
      try {
        await picture.file(file);
        source = 'file';
        maskForPlainFootage();
      } catch (e) {
        showMessage('That file could not be opened: ' + e);
        source = 'clip';
        sourceSelect.value = 'clip';
      }
    });
    if (page.source === 'camera') {
      sourceSelect.value = 'camera';
      useSource('camera');
    }

    backdrop.addEventListener('change', () => {
      stage.className = 'backdrop-' + backdrop.value;
      page.backdrop = backdrop.value === 'gradient' ? '' : backdrop.value;
      writeAddress(effect, page);
    });
    $('reset').addEventListener('click', () => {
      for (const p of effect.params) effect.set(p, p.default);
      given.clear();
      if (source !== 'clip') maskForPlainFootage();
      controls.showAll();
      writeAddress(effect, page);
    });
    let snapshotWanted = false;
    $('snapshot').addEventListener('click', () => { snapshotWanted = true; });
    $('fullscreen').addEventListener('click', () => {
      if (document.fullscreenElement) document.exitFullscreen();
      else document.documentElement.requestFullscreen().catch(() => {});
    });
    document.addEventListener('fullscreenchange', () => {
      document.body.classList.toggle('fullscreen', !!document.fullscreenElement);
    });
    stage.addEventListener('dblclick', () => $('fullscreen').click());

    let resizeWanted = false;
    new ResizeObserver(() => { resizeWanted = true; }).observe(stage);

    const stats = $('stats');
    const t0 = performance.now();
    let callMs = 0;
    let intervalMs = 0;
    let last = t0;
    let frameFailed = false;
    function tick(now) {
      // While the context is lost nothing is drawn; the restored one starts the loop again.
      if (host.lost) return;
      const module = host.module;
      if (resizeWanted) {
        resizeWanted = false;
        const [nw, nh] = stageSize();
        if (nw !== canvas.width || nh !== canvas.height) module._tessera_resize(nw, nh);
      }
      const useClip = source === 'clip' || !picture.upload();
      const start = performance.now();
      const drawn = module._tessera_frame((now - t0) / 1000, useClip ? 0 : 1) === 1;
      const ms = performance.now() - start;
      // A failed frame is said, with the GL error it left, until a frame draws again.
      if (!drawn && !frameFailed) {
        const code = module._tessera_gl_error();
        showMessage('The effect could not draw the frame' +
                    (code ? ' (GL error 0x' + code.toString(16) + ')' : '') + '.');
      } else if (drawn && frameFailed) showMessage('');
      frameFailed = !drawn;
      callMs = callMs ? callMs * 0.9 + ms * 0.1 : ms;
      intervalMs = intervalMs ? intervalMs * 0.9 + (now - last) * 0.1 : now - last;
      last = now;
      stats.textContent = canvas.width + '×' + canvas.height + '  ' + callMs.toFixed(1) +
        ' ms a frame call, ' + (1000 / Math.max(intervalMs, 1)).toFixed(1) + ' frames/s';
      if (snapshotWanted) {
        // In the same task as the draw, so the canvas still holds the frame.
        snapshotWanted = false;
        canvas.toBlob((blob) => {
          const link = document.createElement('a');
          link.href = URL.createObjectURL(blob);
          link.download = 'tesseramosaic.png';
          link.click();
          setTimeout(() => URL.revokeObjectURL(link.href), 1000);
        }, 'image/png');
      }
      requestAnimationFrame(tick);
    }
    host.onRestart = () => {
      frameFailed = false;
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  }

  main().catch((e) => {
    console.error(e);
    errors.push(String(e));
    if (testMode) report({ ok: false, errors }).catch(() => {});
  });
})();
