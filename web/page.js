// The page: the screen, the run as on the command line, the console, the
// live kernel bench with mixcheck's analysis and marks, and the pixel trace.
// Every result comes from the module's own runs (interface.js); this script
// only shows them.

(() => {
  const core = convolverCore;
  const $ = (id) => document.getElementById(id);
  const width = 320;
  const height = 200;
  // The sweep's length: 700 ms, or ?sweep-ms=N in the page's address.
  const sweepSetting = new URLSearchParams(location.search).get('sweep-ms');
  const sweepMs = sweepSetting !== null && /^\d+$/.test(sweepSetting) ? Number(sweepSetting) : 700;
  // Colours of the marks over the result.
  const markColours = [
    { bit: 8, rgb: [255, 0, 255], name: 'NaN' },
    { bit: 4, rgb: [255, 208, 0], name: 'wrapped' },
    { bit: 2, rgb: [255, 48, 48], name: 'clamped high' },
    { bit: 1, rgb: [32, 96, 255], name: 'clamped low' },
  ];

  const state = {
    program: 'floatmix',
    kernel: null, // {name, bytes}: the kernel file the next run reads
    picture: null, // {name, bytes}: a PCX file
    loaded: null, // the picture as a run loads it: {pixels, colours}
    result: null, // the screen the last run showed last
    files: {}, // the files the last run saved
    marks: null,
    point: null, // the traced pixel {x, y}
    sweep: null, // {start, frame} while the result sweeps over the picture
  };

  // How the display shows a 6-bit component: v << 2 | v >> 4.
  const shown = (value) => ((value & 63) << 2) | ((value & 63) >> 4);

  // Each colour index's RGBA pixel through a screen's colour table.
  function shownColours(screen) {
    const table = new Uint8Array(256 * 4);
    for (let index = 0; index < 256; ++index) {
      for (let component = 0; component < 3; ++component) {
        table[index * 4 + component] = screen ? shown(screen.colours[index * 3 + component]) : 0;
      }
      table[index * 4 + 3] = 255;
    }
    return new Uint32Array(table.buffer);
  }

  // The screen as an image; with `under`, only its first `rows` rows, the
  // rest from `under` (the sweep).
  function screenImage(screen, rows = height, under = null) {
    const image = new ImageData(width, height);
    const out = new Uint32Array(image.data.buffer);
    const tables = [shownColours(screen), shownColours(under)];
    for (let y = 0; y < height; ++y) {
      const source = y < rows ? screen : under;
      const table = tables[y < rows ? 0 : 1];
      for (let x = y * width, end = x + width; x < end; ++x) out[x] = table[source ? source.pixels[x] : 0];
    }
    return image;
  }

  function paintMarks(image) {
    if (!state.marks || !$('show-marks').checked) return;
    for (let offset = 0; offset < width * height; ++offset) {
      const marks = state.marks[offset];
      if (!marks) continue;
      const colour = markColours.find((mark) => marks & mark.bit);
      image.data.set(colour.rgb, offset * 4);
    }
  }

  function draw(rows = height) {
    const canvas = $('screen');
    const showing = state.result || state.loaded;
    const image = state.result ? screenImage(state.result, rows, state.loaded) : screenImage(showing);
    if (state.result && rows === height) paintMarks(image);
    canvas.getContext('2d').putImageData(image, 0, 0);
    canvas.dataset.state = state.sweep ? 'sweeping' : state.result ? 'result' : 'loaded';
  }

  // The result replaces the picture row by row from the top, as in the window.
  function startSweep() {
    stopSweep();
    state.sweep = { start: performance.now(), frame: 0 };
    const step = (now) => {
      if (!state.sweep) return;
      const rows = sweepMs > 0 ? Math.floor(((now - state.sweep.start) / sweepMs) * height) : height;
      if (rows >= height) {
        stopSweep();
        return;
      }
      draw(rows);
      state.sweep.frame = requestAnimationFrame(step);
    };
    state.sweep.frame = requestAnimationFrame(step);
  }

  function stopSweep() {
    if (!state.sweep) return;
    cancelAnimationFrame(state.sweep.frame);
    state.sweep = null;
    draw();
  }

  // --- The run -------------------------------------------------------------

  function scaleText() {
    return $('scale').value.trim();
  }

  function runArguments() {
    const args = [];
    const destination = $('destination').value.trim();
    if (destination) args.push('-d', destination);
    if (scaleText()) args.push('-s', scaleText());
    return args;
  }

  function showCommandLine() {
    $('command-line').textContent = [state.program, 'kernel.txt', 'picture.pcx', ...runArguments()].join(' ');
  }

  function run() {
    const outcome = core.runProgram({
      program: state.program,
      kernel: state.kernel.bytes,
      picture: state.picture.bytes,
      args: runArguments(),
    });
    state.result = outcome.shown;
    state.files = outcome.files;
    $('console').textContent = new TextDecoder().decode(outcome.stdout);
    // The hints the program wrote to standard error, apart from the DOS
    // console's text.
    const hints = new TextDecoder().decode(outcome.stderr);
    $('console-stderr').textContent = hints;
    $('console-stderr-box').hidden = hints === '';
    $('exit-status').textContent = `Exit status ${outcome.status}`;
    const destination = $('destination').value.trim();
    $('download-pcx').disabled = !(destination in state.files);
    $('download-png').disabled = !(destination in state.files);
    updateMarks();
  }

  // A rerun from the bench: no sweep, and the time it took is shown.
  function rerun() {
    const start = performance.now();
    run();
    stopSweep();
    draw();
    const took = performance.now() - start;
    $('rerun-time').textContent = `Rerun and redraw: ${took.toFixed(2)} ms`;
    $('rerun-time').dataset.ms = took;
    explainKernel();
    showTrace();
  }

  // --- Kernel bench --------------------------------------------------------

  const weightCells = () => [...document.querySelectorAll('#weights input')];

  function kernelTextOfGrid() {
    const cells = weightCells().map((cell) => cell.value.trim() || '0');
    return `${cells.slice(0, 3).join(' ')}\n${cells.slice(3, 6).join(' ')}\n${cells.slice(6).join(' ')}\n`;
  }

  function fillGrid(bytes) {
    const words = new TextDecoder().decode(bytes).split(/\s+/).filter(Boolean);
    weightCells().forEach((cell, index) => {
      cell.value = words[index] || '';
    });
    const rest = words.slice(9).join(' ');
    $('kernel-note').textContent = rest;
  }

  function scaleForMixcheck() {
    const text = scaleText();
    return /^[+-]?\d+$/.test(text) ? [text] : [];
  }

  function explainKernel() {
    const variant = state.program === 'floatmix' ? 'float' : 'fixed';
    const { text } = core.runMixcheck({ 'kernel.txt': state.kernel.bytes }, [variant, 'kernel.txt', ...scaleForMixcheck()]);
    $('analysis').textContent = text;
  }

  function updateMarks() {
    state.marks = null;
    if (!$('show-marks').checked || !state.loaded) {
      $('marks-legend').textContent = '';
      return;
    }
    state.marks = core.pixelMarks(state.program, state.kernel.bytes, scaleText() || '0', state.loaded.pixels);
    const counts = markColours.map((mark) => state.marks.filter((marks) => marks & mark.bit).length);
    $('marks-legend').replaceChildren(
      ...markColours.map((mark, index) => {
        const item = document.createElement('span');
        item.className = 'mark';
        item.style.setProperty('--mark', `rgb(${mark.rgb.join(',')})`);
        item.textContent = `${mark.name} ${counts[index]}`;
        return item;
      }),
    );
  }

  // --- Pixel trace ---------------------------------------------------------

  function showTrace() {
    const box = $('trace-box');
    if (!state.point) {
      box.hidden = true;
      return;
    }
    const { x, y } = state.point;
    box.hidden = false;
    box.style.left = `${(x / width) * 100}%`;
    box.style.top = `${(y / height) * 100}%`;
    const variant = state.program === 'floatmix' ? 'float' : 'fixed';
    const { text } = core.runMixcheck({ 'kernel.txt': state.kernel.bytes, 'picture.pcx': state.picture.bytes }, [
      variant,
      'kernel.txt',
      ...scaleForMixcheck(),
      'picture.pcx',
      `${x},${y}`,
    ]);
    const start = text.indexOf('Output pixel');
    $('trace').textContent = start >= 0 ? text.slice(start) : text;
    $('trace-title').textContent = `Pixel trace (${x}, ${y})`;
  }

  function pointAt(event) {
    const bounds = $('screen').getBoundingClientRect();
    const x = Math.floor(((event.clientX - bounds.left) / bounds.width) * width);
    const y = Math.floor(((event.clientY - bounds.top) / bounds.height) * height);
    if (x < 0 || x >= width || y < 0 || y >= height) return;
    if (state.point && state.point.x === x && state.point.y === y) return;
    state.point = { x, y };
    showTrace();
  }

  function moveWithKeys(event) {
    const steps = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
    if (state.sweep) {
      stopSweep();
      event.preventDefault();
      return;
    }
    if (event.key === 'Escape') {
      state.point = null;
      showTrace();
      return;
    }
    const step = steps[event.key];
    if (!step) return;
    event.preventDefault();
    const stride = event.shiftKey ? 10 : 1;
    const from = state.point || { x: width / 2, y: height / 2 };
    state.point = {
      x: Math.min(width - 1, Math.max(0, from.x + step[0] * stride)),
      y: Math.min(height - 1, Math.max(0, from.y + step[1] * stride)),
    };
    showTrace();
  }

  // --- Files in and out ----------------------------------------------------

  function download(name, blob) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  }

  function downloadPng() {
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    canvas.getContext('2d').putImageData(screenImage(state.result), 0, 0);
    const name = $('destination').value.trim().replace(/\.pcx$/i, '') || 'result';
    canvas.toBlob((blob) => download(`${name}.png`, blob), 'image/png');
  }

  // An uploaded file's bytes; a file too large to hold, or one the browser
  // cannot read (gone, or unreadable since it was chosen), is refused with
  // the reason and the file's name.
  const uploadLimit = 256 * 1024 * 1024;
  async function readUpload(file) {
    if (file.size > uploadLimit) {
      const size = file.size >= 1024 ** 3 ? `${(file.size / 1024 ** 3).toFixed(1)} GB` : `${Math.ceil(file.size / 1024 ** 2)} MB`;
      throw new Error(`${file.name}: ${size} is more than the page reads (256 MB at most).`);
    }
    try {
      return new Uint8Array(await file.arrayBuffer());
    } catch (problem) {
      throw new Error(`${file.name}: the browser could not read the file (${problem.message}).`);
    }
  }

  // --- Choosing ------------------------------------------------------------

  function fillChoice(select, files, preferred) {
    const keep = select.value;
    select.replaceChildren(
      ...files.map((file) => {
        const option = document.createElement('option');
        option.value = file.name;
        option.textContent = file.name;
        return option;
      }),
    );
    const names = files.map((file) => file.name);
    select.value = names.includes(keep) ? keep : names.includes(preferred) ? preferred : names[0];
  }

  // The list shows a loaded file by its name, as the file it reads; choosing
  // a bundled file again takes the name away.
  function showUpload(select, name) {
    select.querySelector('option.upload')?.remove();
    const option = document.createElement('option');
    option.className = 'upload';
    option.value = '';
    option.textContent = name;
    select.append(option);
    select.value = '';
  }

  function bundledKernels() {
    return core.bundledFiles(`kernels/${state.program}`);
  }

  function chooseKernel(file) {
    state.kernel = file;
    $('kernel-name').textContent = file.name;
    fillGrid(file.bytes);
    explainKernel();
    updateMarks();
    showTrace();
  }

  function choosePicture(file) {
    state.picture = file;
    state.loaded = core.loadPicture(file.bytes);
    state.result = null;
    state.marks = null;
    $('picture-name').textContent = file.name;
    $('download-pcx').disabled = true;
    $('download-png').disabled = true;
    stopSweep();
    draw();
    updateMarks();
    showTrace();
  }

  function chooseProgram(program) {
    state.program = program;
    document.title = `convolver: ${program.toUpperCase()}`;
    const kernels = bundledKernels();
    fillChoice($('kernel-choice'), kernels, 'sharpen.txt');
    chooseKernel(kernels.find((file) => file.name === $('kernel-choice').value));
    showCommandLine();
  }

  function wire() {
    for (const radio of document.querySelectorAll('input[name=program]')) {
      radio.addEventListener('change', () => chooseProgram(radio.value));
    }
    $('kernel-choice').addEventListener('change', () => {
      const file = bundledKernels().find((bundled) => bundled.name === $('kernel-choice').value);
      if (!file) return;
      $('kernel-choice').querySelector('option.upload')?.remove();
      chooseKernel(file);
    });
    $('picture-choice').addEventListener('change', () => {
      const file = core.bundledFiles('samples').find((bundled) => bundled.name === $('picture-choice').value);
      if (!file) return;
      $('picture-choice').querySelector('option.upload')?.remove();
      choosePicture(file);
    });
    $('kernel-file').addEventListener('change', async () => {
      const file = $('kernel-file').files[0];
      if (!file) return;
      try {
        chooseKernel({ name: file.name, bytes: await readUpload(file) });
        showUpload($('kernel-choice'), file.name);
        $('kernel-problem').textContent = '';
      } catch (problem) {
        $('kernel-problem').textContent = problem.message;
      }
    });
    $('picture-file').addEventListener('change', async () => {
      const file = $('picture-file').files[0];
      if (!file) return;
      try {
        const bytes = await readUpload(file);
        const isPcx = /\.pcx$/i.test(file.name) || bytes[0] === 10;
        let picture = bytes;
        if (!isPcx) {
          try {
            picture = await core.topcx(bytes);
          } catch (problem) {
            throw new Error(`${file.name}: ${problem.message.replace(/^convolver\.topcx: /, '')}.`);
          }
        }
        choosePicture({ name: file.name, bytes: picture });
        showUpload($('picture-choice'), file.name);
        $('picture-problem').textContent = '';
      } catch (problem) {
        $('picture-problem').textContent = problem.message;
      }
    });
    $('run').addEventListener('click', () => {
      run();
      startSweep();
    });
    for (const cell of weightCells()) {
      cell.addEventListener('input', () => {
        state.kernel = { name: 'kernel.txt', bytes: new TextEncoder().encode(kernelTextOfGrid()) };
        $('kernel-name').textContent = 'the grid';
        $('kernel-note').textContent = '';
        rerun();
      });
    }
    $('scale').addEventListener('input', () => {
      showCommandLine();
      if (state.result) {
        rerun();
      } else {
        explainKernel();
        updateMarks();
        showTrace();
      }
    });
    $('destination').addEventListener('input', showCommandLine);
    $('show-marks').addEventListener('change', () => {
      updateMarks();
      draw();
    });
    $('download-pcx').addEventListener('click', () => {
      const name = $('destination').value.trim();
      download(name, new Blob([state.files[name]], { type: 'application/octet-stream' }));
    });
    $('download-png').addEventListener('click', downloadPng);
    $('download-kernel').addEventListener('click', () =>
      download('kernel.txt', new Blob([kernelTextOfGrid()], { type: 'text/plain' })),
    );
    const canvas = $('screen');
    canvas.addEventListener('pointermove', pointAt);
    canvas.addEventListener('pointerdown', (event) => {
      stopSweep();
      pointAt(event);
    });
    canvas.addEventListener('keydown', moveWithKeys);
    // Any key ends the sweep, as in the window, and does nothing else.
    document.addEventListener('keydown', (event) => {
      if (!state.sweep) return;
      stopSweep();
      event.preventDefault();
    });
  }

  core.ready.then(() => {
    wire();
    fillChoice($('picture-choice'), core.bundledFiles('samples'), 'gray-ramp.pcx');
    choosePicture(core.bundledFiles('samples').find((file) => file.name === $('picture-choice').value));
    chooseProgram(document.querySelector('input[name=program]:checked').value);
    document.body.classList.add('ready');
    document.body.dataset.readyMs = performance.now();
    $('loading').hidden = true;
  }, (problem) => {
    $('loading').textContent = `This browser cannot run the page: ${problem.message}`;
  });
})();
