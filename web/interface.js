// The page's programming interface, window.convolver: `ready`, a Promise that
// resolves once the module is loaded, and `run({program, kernel, picture,
// args})`, which runs floatmix or fixedmix on the two files in a fresh
// in-memory folder and resolves to {stdout, status, files}. The page's own
// script (page.js) uses the same runs through `convolverCore`.

// It runs before the module's own script, which takes over `Module`.
var Module = {};
const convolverCore = (() => {
  const core = Module;
  let markReady;
  const ready = new Promise((resolve) => {
    markReady = resolve;
  });
  core.onRuntimeInitialized = () => markReady();
  // Diagnostics on standard error go to the browser's console.
  core.printErr = (text) => console.warn(text);

  const programs = { floatmix: 0, fixedmix: 1 };
  const outputFile = '/convolver-output';
  let folderNumber = 0;

  // Calls `call(argc, argv)` with the strings as a C argument vector.
  function withArguments(strings, call) {
    const pointers = strings.map((text) => {
      const size = core.lengthBytesUTF8(text) + 1;
      const pointer = core._malloc(size);
      core.stringToUTF8(text, pointer, size);
      return pointer;
    });
    const argv = core._malloc(4 * (pointers.length + 1));
    pointers.forEach((pointer, index) => {
      core.HEAPU32[(argv >> 2) + index] = pointer;
    });
    core.HEAPU32[(argv >> 2) + pointers.length] = 0;
    try {
      return call(strings.length, argv);
    } finally {
      pointers.forEach((pointer) => core._free(pointer));
      core._free(argv);
    }
  }

  function takeOutput() {
    const bytes = core.FS.readFile(outputFile);
    core.FS.unlink(outputFile);
    return bytes;
  }

  function removeTree(path) {
    for (const name of core.FS.readdir(path)) {
      if (name === '.' || name === '..') continue;
      const child = `${path}/${name}`;
      if (core.FS.isDir(core.FS.lstat(child).mode)) {
        removeTree(child);
      } else {
        core.FS.unlink(child);
      }
    }
    core.FS.rmdir(path);
  }

  function sameBytes(a, b) {
    return a.length === b.length && a.every((byte, index) => byte === b[index]);
  }

  // Runs `call` in a new folder holding `files` (name to bytes); returns what
  // it returned and each file it created or changed there, by name.
  function inFolder(files, call) {
    const folder = `/run-${++folderNumber}`;
    core.FS.mkdir(folder);
    const before = new Map();
    for (const [name, bytes] of Object.entries(files)) {
      core.FS.writeFile(`${folder}/${name}`, bytes);
      before.set(name, { bytes, inode: core.FS.stat(`${folder}/${name}`).ino });
    }
    core.FS.chdir(folder);
    try {
      const result = call();
      const changed = {};
      for (const name of core.FS.readdir(folder)) {
        const path = `${folder}/${name}`;
        const status = core.FS.lstat(path);
        if (!core.FS.isFile(status.mode)) continue;
        const bytes = core.FS.readFile(path);
        const old = before.get(name);
        if (!old || old.inode !== status.ino || !sameBytes(old.bytes, bytes)) changed[name] = bytes;
      }
      return { result, files: changed };
    } finally {
      core.FS.chdir('/');
      removeTree(folder);
    }
  }

  function toBytes(data, what) {
    if (data instanceof Uint8Array) return data;
    if (typeof data === 'string') return new TextEncoder().encode(data);
    throw new TypeError(`convolver.run: ${what} must be a Uint8Array`);
  }

  // The pictures the last run showed, each {pixels, colours}: 64000 colour
  // indices row by row and 768 6-bit components.
  function shownFrames() {
    const frames = [];
    for (let frame = 0; frame < core._convolver_frame_count(); ++frame) {
      const pixels = core._convolver_frame_pixels(frame);
      const colours = core._convolver_frame_colours(frame);
      frames.push({ pixels: core.HEAPU8.slice(pixels, pixels + 64000), colours: core.HEAPU8.slice(colours, colours + 768) });
    }
    return frames;
  }

  // The run itself, with the pictures it showed besides.
  function runProgram({ program, kernel, picture, args = [] }) {
    if (!(program in programs)) throw new TypeError('convolver.run: program must be "floatmix" or "fixedmix"');
    const argv = [program, 'kernel.txt', 'picture.pcx', ...args.map(String)];
    const files = { 'kernel.txt': toBytes(kernel, 'kernel'), 'picture.pcx': toBytes(picture, 'picture') };
    const { result, files: changed } = inFolder(files, () =>
      withArguments(argv, (argc, pointer) => core._convolver_run(programs[program], argc, pointer)),
    );
    return { stdout: takeOutput(), status: result, files: changed, frames: shownFrames() };
  }

  // mixcheck with its arguments after the program name, in a folder holding
  // `files`; resolves to its output as text and its exit status.
  function runMixcheck(files, args) {
    const { result } = inFolder(files, () =>
      withArguments(['mixcheck', ...args], (argc, pointer) => core._convolver_mixcheck(argc, pointer)),
    );
    return { text: new TextDecoder().decode(takeOutput()), status: result };
  }

  // The marks of each pixel (see mixcheck/pixel_marks.hpp) of the pass over
  // `pixels`, a shown picture's 64000 colour indices.
  function pixelMarks(program, kernelText, scaleText, pixels) {
    const picture = core._malloc(pixels.length);
    core.HEAPU8.set(pixels, picture);
    try {
      return withArguments([kernelText, scaleText], (count, strings) => {
        const kernel = core.HEAPU32[strings >> 2];
        const scale = core.HEAPU32[(strings >> 2) + 1];
        const marks = core._convolver_marks(programs[program], kernel, scale, picture);
        return core.HEAPU8.slice(marks, marks + 64000);
      });
    } finally {
      core._free(picture);
    }
  }

  async function run(request) {
    await ready;
    const { stdout, status, files } = runProgram(request);
    return { stdout, status, files };
  }

  window.convolver = { ready, run };
  return { ready, runProgram, runMixcheck, pixelMarks };
})();
