// The page's programming interface, window.convolver: `ready`, a Promise that
// resolves once the module is loaded; `run({program, kernel, picture,
// args})`, which runs floatmix or fixedmix on the two files in a fresh
// in-memory folder and resolves to {stdout, stderr, status, files}; and
// `topcx(bytes)`, which resolves to the PCX file topcx makes of a PNG, JPEG
// or WebP picture. The page's own script (page.js) reaches the module
// through `convolverCore`.

// It runs before the module's own script, which takes over this `Module`.
var Module = {};
const convolverCore = (() => {
  const core = Module;
  let markReady;
  let markFailed;
  const ready = new Promise((resolve, reject) => {
    markReady = resolve;
    markFailed = reject;
  });
  core.onRuntimeInitialized = () => {
    protectOwnFiles();
    markReady();
  };
  core.onAbort = (what) => markFailed(new Error(`the programs could not start here: ${what}`));
  // A run's standard error goes to a file the page shows; anything else
  // written there goes to the browser's console.
  core.printErr = (text) => console.warn(text);

  const programs = { floatmix: 0, fixedmix: 1 };
  const outputFile = '/convolver/output';
  const errorFile = '/convolver/errors';
  const screenPixels = 64000;
  const screenColours = 768;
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

  // A run saves only into its own folder, as a save the run cannot make
  // anywhere else: every other folder of the in-memory file system, the
  // bundled files and the devices are read-only. The files that take a run's
  // standard output and standard error stay writable, in a read-only folder,
  // so no save can replace them (a save makes its new file beside the old).
  function protectOwnFiles() {
    core.FS.mkdir('/convolver');
    core.FS.writeFile(outputFile, '');
    core.FS.writeFile(errorFile, '');
    const protect = (path) => {
      for (const name of core.FS.readdir(path)) {
        if (name === '.' || name === '..') continue;
        const child = path === '/' ? `/${name}` : `${path}/${name}`;
        const status = core.FS.lstat(child);
        if (core.FS.isDir(status.mode)) {
          // /proc/self/fd lists the open descriptors, each a link to its file.
          if (child !== '/proc/self') protect(child);
        } else if (!core.FS.isLink(status.mode) && child !== outputFile && child !== errorFile) {
          core.FS.chmod(child, 0o444);
        }
      }
      core.FS.chmod(path, 0o555);
    };
    protect('/');
  }

  // `change` with the root folder writable: the run's folder comes and goes there.
  function withWritableRoot(change) {
    core.FS.chmod('/', 0o755);
    try {
      return change();
    } finally {
      core.FS.chmod('/', 0o555);
    }
  }

  function takeOutput() {
    return core.FS.readFile(outputFile);
  }

  function takeErrors() {
    return core.FS.readFile(errorFile);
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
    if (a.length !== b.length) return false;
    for (let index = 0; index < a.length; ++index) {
      if (a[index] !== b[index]) return false;
    }
    return true;
  }

  // Runs `call` in a new folder holding `files` (name to bytes); returns what
  // it returned and each file it created or changed there (written anew, or
  // with other bytes), by name. Nothing outside the folder can be written, so
  // no run leaves anything behind for a later one.
  function inFolder(files, call) {
    const folder = `/run-${++folderNumber}`;
    withWritableRoot(() => core.FS.mkdir(folder));
    const before = new Map();
    for (const name of Object.keys(files)) {
      core.FS.writeFile(`${folder}/${name}`, files[name]);
      before.set(name, { bytes: files[name], inode: core.FS.stat(`${folder}/${name}`).ino });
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
      withWritableRoot(() => removeTree(folder));
    }
  }

  function toBytes(data, what, caller = 'convolver.run') {
    if (data instanceof Uint8Array) return data;
    // A Uint8Array or ArrayBuffer of another frame's script is copied.
    const kind = Object.prototype.toString.call(data);
    if (kind === '[object Uint8Array]') return Uint8Array.from(data);
    if (kind === '[object ArrayBuffer]') return new Uint8Array(data);
    if (typeof data === 'string') return new TextEncoder().encode(data);
    throw new TypeError(`${caller}: ${what} must be a Uint8Array`);
  }

  // A Screen in the module's memory as {pixels, colours}: 64000 colour
  // indices row by row and 768 6-bit components; null for none.
  function copyScreen(pointer) {
    if (!pointer) return null;
    return {
      pixels: core.HEAPU8.slice(pointer, pointer + screenPixels),
      colours: core.HEAPU8.slice(pointer + screenPixels, pointer + screenPixels + screenColours),
    };
  }

  // The run itself; besides {stdout, stderr, status, files} it gives
  // `shown`, the screen the run showed last (null when it never showed one).
  function runProgram({ program, kernel, picture, args = [] }) {
    if (!Object.hasOwn(programs, program)) throw new TypeError('convolver.run: program must be "floatmix" or "fixedmix"');
    const argv = [program, 'kernel.txt', 'picture.pcx', ...args.map(String)];
    const files = { 'kernel.txt': toBytes(kernel, 'kernel'), 'picture.pcx': toBytes(picture, 'picture') };
    const { result, files: changed } = inFolder(files, () =>
      withArguments(argv, (argc, pointer) => core._convolver_run(programs[program], argc, pointer)),
    );
    return {
      stdout: takeOutput(),
      stderr: takeErrors(),
      status: result,
      files: changed,
      shown: copyScreen(core._convolver_shown_screen()),
    };
  }

  // mixcheck with `args` after the program name, in a folder holding
  // `files`: its output as text and its exit status.
  function runMixcheck(files, args) {
    const { result } = inFolder(files, () =>
      withArguments(['mixcheck', ...args], (argc, pointer) => core._convolver_mixcheck(argc, pointer)),
    );
    return { text: new TextDecoder().decode(takeOutput()), status: result };
  }

  // The kind of picture the file's first bytes show, or null.
  function pictureKind(bytes) {
    const starts = (offset, text) => [...text].every((c, index) => bytes[offset + index] === c.charCodeAt(0));
    if (starts(0, '\x89PNG\r\n\x1a\n')) return 'PNG';
    if (bytes[0] === 0xff && bytes[1] === 0xd8 && bytes[2] === 0xff) return 'JPEG';
    if (starts(0, 'RIFF') && starts(8, 'WEBP')) return 'WebP';
    return null;
  }

  // The PCX file topcx makes of a PNG, JPEG or WebP picture: the browser
  // decodes it with its stored samples as they are (no colour profile, no
  // premultiplied alpha, no turn by its orientation tag, as netpbm reads
  // it), and the programs' own code turns it gray, scales and cuts it.
  async function topcx(data) {
    await ready;
    const bytes = toBytes(data, 'the picture', 'convolver.topcx');
    const kind = pictureKind(bytes);
    if (!kind) throw new Error('convolver.topcx: not a PNG, JPEG or WebP picture');
    let bitmap;
    try {
      bitmap = await createImageBitmap(new Blob([bytes]), {
        colorSpaceConversion: 'none',
        premultiplyAlpha: 'none',
        imageOrientation: 'none',
      });
    } catch (problem) {
      throw new Error(`convolver.topcx: the browser cannot decode this ${kind} picture (${problem.message})`);
    }
    const canvas = document.createElement('canvas');
    canvas.width = bitmap.width;
    canvas.height = bitmap.height;
    const context = canvas.getContext('2d', { willReadFrequently: true });
    context.drawImage(bitmap, 0, 0);
    bitmap.close();
    const rgba = context.getImageData(0, 0, canvas.width, canvas.height).data;
    const pixels = core._malloc(rgba.length);
    const size = core._malloc(4);
    try {
      core.HEAPU8.set(rgba, pixels);
      const pcx = core._convolver_topcx(pixels, canvas.width, canvas.height, size);
      if (!pcx) throw new Error(`convolver.topcx: a picture of ${canvas.width} x ${canvas.height} pixels is too large`);
      return core.HEAPU8.slice(pcx, pcx + core.HEAPU32[size >> 2]);
    } finally {
      core._free(pixels);
      core._free(size);
    }
  }

  // The picture as a run loads it onto the screen, as {pixels, colours}.
  function loadPicture(picture) {
    const { result } = inFolder({ 'picture.pcx': toBytes(picture, 'picture') }, () =>
      withArguments(['picture.pcx'], (count, strings) =>
        copyScreen(core._convolver_load_picture(core.HEAPU32[strings >> 2])),
      ),
    );
    return result;
  }

  // The marks of each pixel (clamped low 1, clamped high 2, wrapped 4, NaN 8)
  // of the pass of `program` with the kernel file's bytes and the scale
  // argument over `pixels`, a loaded picture's 64000 colour indices.
  function pixelMarks(program, kernel, scaleText, pixels) {
    const picture = core._malloc(pixels.length);
    core.HEAPU8.set(pixels, picture);
    try {
      const { result } = inFolder({ 'kernel.txt': toBytes(kernel, 'kernel') }, () =>
        withArguments(['kernel.txt', scaleText], (count, strings) => {
          const marks = core._convolver_marks(
            programs[program],
            core.HEAPU32[strings >> 2],
            core.HEAPU32[(strings >> 2) + 1],
            picture,
          );
          return core.HEAPU8.slice(marks, marks + screenPixels);
        }),
      );
      return result;
    } finally {
      core._free(picture);
    }
  }

  // The bundled files of a folder under /bundled (kernels/floatmix,
  // kernels/fixedmix, samples) as [{name, bytes}], by name.
  function bundledFiles(folder) {
    const path = `/bundled/${folder}`;
    return core.FS.readdir(path)
      .filter((name) => name !== '.' && name !== '..')
      .sort()
      .map((name) => ({ name, bytes: core.FS.readFile(`${path}/${name}`) }));
  }

  async function run(request) {
    await ready;
    const { stdout, stderr, status, files } = runProgram(request);
    return { stdout, stderr, status, files };
  }

  window.convolver = { ready, run, topcx };
  return { ready, runProgram, runMixcheck, loadPicture, pixelMarks, bundledFiles, topcx };
})();
