"""The Python module `convolver` against the built programs, a numpy model of
the pass, a dask cluster of two worker processes, threads at once and bad
input. CONVOLVER_SOURCE and CONVOLVER_BUILD name the source and build folders."""

import errno
import glob
import io
import os
import pickle
import re
import subprocess
import tempfile
import threading

import numpy as np
import pytest

import convolver

SOURCE = os.environ["CONVOLVER_SOURCE"]
BUILD = os.environ["CONVOLVER_BUILD"]
SAMPLES = sorted(glob.glob(os.path.join(BUILD, "samples", "*.pcx")))
CORPUS = sorted(p for p in glob.glob(os.path.join(SOURCE, "tests", "corpus", "picture", "*")) if os.path.isfile(p))
KERNELS = [(program, path) for program in ("floatmix", "fixedmix")
           for path in sorted(glob.glob(os.path.join(SOURCE, "kernels", program, "*.txt")))]


def run(program, kernel, picture, *options):
    """A headless run of the built program with standard input at its end."""
    env = dict(os.environ, CONVOLVER_DISPLAY="none", LC_ALL="C.UTF-8")
    return subprocess.run([os.path.join(BUILD, program), kernel, picture, *options], env=env,
                          stdin=subprocess.DEVNULL, capture_output=True, check=False)


def documented_scale(path):
    """The scale a kernel's description says to run it with (default 0)."""
    with open(path) as file:
        found = re.search(r"run with -s (\d+)", file.read())
    return int(found.group(1)) if found else 0


def model(pixels, weights, program, scale):
    """The pass written out in numpy: 16-bit wrapping taps, or float taps each
    summed in double and rounded to float; clamp, (float: half up), shift."""
    height, width = pixels.shape
    result = np.zeros((height, width), dtype=np.uint8)
    if height < 3 or width < 3:
        return result
    inner = (height - 2, width - 2)
    if program == "fixedmix":
        acc = np.zeros(inner, dtype=np.int64)
        for r in range(3):
            for c in range(3):
                tap = pixels[r:r + inner[0], c:c + inner[1]].astype(np.int64)
                acc = (acc + ((int(weights[r, c]) * tap) & 0xFFFF)) & 0xFFFF
        value = np.clip(np.where(acc >= 0x8000, acc - 0x10000, acc), 0, 255)
    else:
        acc = np.zeros(inner, dtype=np.float32)
        with np.errstate(all="ignore"):
            for r in range(3):
                for c in range(3):
                    tap = pixels[r:r + inner[0], c:c + inner[1]].astype(np.float64)
                    acc = (acc.astype(np.float64) + np.float64(weights[r, c]) * tap).astype(np.float32)
            clamped = np.where(acc < 0, np.float32(0), np.where(acc > 255, np.float32(255), acc))
            rounded = (clamped.astype(np.float64) + 0.5).astype(np.float32)
            value = np.where(np.isnan(rounded), 0, np.trunc(np.nan_to_num(rounded))).astype(np.int64)
    result[1:-1, 1:-1] = value >> (scale & 31)
    return result


# Whole runs against the programs.

def native_run_in_folder(program, kernel, picture, args, folder):
    """The built program run as convolver.run runs it: in `folder` holding kernel.txt and picture.pcx,
    with standard output and standard error pipes and standard input at its end. The files it made or
    changed there, by name."""
    folder.mkdir()
    (folder / "kernel.txt").write_bytes(kernel)
    (folder / "picture.pcx").write_bytes(picture)
    before = {p.name: (p.stat().st_ino, p.read_bytes()) for p in folder.iterdir()}
    env = dict(os.environ, CONVOLVER_DISPLAY="none", LC_ALL="C.UTF-8")
    completed = subprocess.run([os.path.join(BUILD, program), "kernel.txt", "picture.pcx", *args], cwd=folder,
                               env=env, stdin=subprocess.DEVNULL, capture_output=True, check=False)
    files = {p.name: p.read_bytes() for p in folder.iterdir()
             if p.is_file() and before.get(p.name) != (p.stat().st_ino, p.read_bytes())}
    return {"stdout": completed.stdout, "stderr": completed.stderr, "status": completed.returncode, "files": files}


def bundled(program, name):
    with open(os.path.join(SOURCE, "kernels", program, name), "rb") as file:
        return file.read()


RUN_ARGS = [[], ["-s", "3"], ["-d", "out.pcx"], ["-d", "first.pcx", "-d", "second.pcx"], ["-s", "2", "-d", "out.pcx"],
            ["-d", "kernel.txt"], ["-d", "missing/x.pcx"], ["-d", "./out.pcx"], ["-x"], ["--help"], ["extra"]]


@pytest.mark.parametrize("program", ["floatmix", "fixedmix"])
def test_a_whole_run_is_the_native_program_s_byte_for_byte(program, tmp_path):
    samples = [open(path, "rb").read() for path in SAMPLES[:2]]
    cases = [(bundled(program, kernel), samples[0], args) for kernel in ("blur.txt", "sobel-vertical.txt")
             for args in RUN_ARGS]
    cases += [(bundled(program, "gaussian.txt"), picture, ["-d", "out.pcx"]) for picture in samples[1:] + [b"", b"PK"]]
    cases += [(b"1 2 3\nfour", samples[0], []), (b"", samples[0], [])]
    for number, (kernel, picture, args) in enumerate(cases):
        native = native_run_in_folder(program, kernel, picture, args, tmp_path / str(number))
        assert convolver.run(program, kernel=kernel, picture=picture, args=args) == native, (args, kernel[:40])


def test_a_run_s_files_are_made_as_a_shell_makes_them_whatever_the_process_s_umask(tmp_path):
    """A file the run made is saved again: with the Python process's umask
    leaving no write bit, it would be read-only, and the second save refused."""
    kernel, picture, args = bundled("floatmix", "blur.txt"), open(SAMPLES[0], "rb").read(), ["-d", "a.pcx"] * 2
    mask = os.umask(0o022)
    try:
        native = native_run_in_folder("floatmix", kernel, picture, args, tmp_path / "native")
        os.umask(0o277)
        assert convolver.run("floatmix", kernel=kernel, picture=picture, args=args) == native
    finally:
        os.umask(mask)


# Every name that leaves the run's folder: absolute names, a ".." above it however reached, the Python
# process's own descriptors (from 3 up they are no more the run's than they are the native program's).
OUTSIDE = ["/dev/null", "/dev/stdout", "/proc/self/fd/1", "/proc/self/fd/2", "/proc/self/fd/3", "/proc/self/fd/4",
           "../up.pcx", "./../up.pcx", "missing/../../up.pcx", "../", "/"]


def test_a_save_outside_the_run_s_folder_is_a_save_the_run_cannot_make(tmp_path, monkeypatch):
    temporary = tmp_path / "temporary"
    temporary.mkdir()
    monkeypatch.setattr(tempfile, "tempdir", str(temporary))
    kernel, picture = bundled("floatmix", "blur.txt"), open(SAMPLES[0], "rb").read()
    native = native_run_in_folder("floatmix", kernel, picture, ["-d", "missing/x.pcx"], tmp_path / "native")
    kept = tmp_path / "kept.pcx"
    kept.write_bytes(b"kept")
    reading, writing = os.pipe()
    for name in OUTSIDE + [str(kept), str(tmp_path / "new.pcx"), f"/proc/self/fd/{writing}"]:
        result = convolver.run("floatmix", kernel=kernel, picture=picture, args=["-d", name])
        assert result["status"] == native["status"], name
        assert result["stdout"] == native["stdout"].replace(b"missing/x.pcx", name.encode()), name
        assert result["files"] == {}, name
        # Nothing beside the run's folder, which is gone.
        assert os.listdir(temporary) == [], name
    os.close(writing)
    with os.fdopen(reading, "rb") as pipe:
        assert pipe.read() == b""
    assert kept.read_bytes() == b"kept"
    assert not (tmp_path / "new.pcx").exists()


# Runs on a thread while the main thread sends SIGUSR1 to the process, with standard input closed,
# SIGPIPE at its default, and standard output and error on files that must stay empty; then the state
# of the process again, and a write to a pipe without a reader, which SIGPIPE must still end.
UNCHANGED = r"""
import os, signal, sys, threading, time
import convolver

kernel, picture = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read()
os.close(0)
signal.signal(signal.SIGPIPE, signal.SIG_DFL)
caught = []
signal.signal(signal.SIGUSR1, lambda number, frame: caught.append(number))
os.umask(0o027)

def descriptor(fd):
    try:
        status = os.fstat(fd)
    except OSError:
        return None
    return status.st_dev, status.st_ino, status.st_size

def state():
    mask = os.umask(0o077)
    os.umask(mask)
    return (os.getcwd(), mask, [descriptor(fd) for fd in range(3)], sorted(os.listdir("/proc/self/fd")),
            sorted(os.listdir(".")))

before = state()
statuses = []
def runs():
    for args in ([], ["-d", "out.pcx"], ["-d", "/dev/stdout"], ["-d", "/proc/self/fd/2"], ["-x"], ["--help"]) * 6:
        statuses.append(convolver.run("fixedmix", kernel=kernel, picture=picture, args=args)["status"])
worker = threading.Thread(target=runs)
worker.start()
while worker.is_alive():
    os.kill(os.getpid(), signal.SIGUSR1)
    time.sleep(0.001)
after = state()
with open(sys.argv[3], "w") as report:
    print(after == before or (before, after), sorted(set(statuses)), bool(caught), file=report)
reading, writing = os.pipe()
os.close(reading)
os.write(writing, b"x")
"""


def test_a_run_changes_nothing_of_the_python_process(tmp_path):
    import signal
    kernel, picture = os.path.join(SOURCE, "kernels", "fixedmix", "blur.txt"), SAMPLES[0]
    report, output, errors = tmp_path / "report", tmp_path / "stdout", tmp_path / "stderr"
    with open(output, "wb") as out, open(errors, "wb") as err:
        completed = subprocess.run(["/usr/bin/python3", "-c", UNCHANGED, kernel, picture, str(report)], cwd=tmp_path,
                                   stdin=subprocess.DEVNULL, stdout=out, stderr=err, check=False)
    assert report.read_text() == "True [0, 1] True\n", errors.read_bytes()
    assert completed.returncode == -signal.SIGPIPE
    assert output.read_bytes() == b"" and errors.read_bytes() == b""


# Against the programs.

@pytest.mark.parametrize("program,kernel_path", KERNELS, ids=lambda v: os.path.basename(str(v)))
def test_convolve_and_write_pcx_give_the_programs_saved_result(program, kernel_path, tmp_path):
    scale = documented_scale(kernel_path)
    kernel = convolver.read_kernel(kernel_path, program)
    for sample in SAMPLES:
        saved = tmp_path / "saved.pcx"
        completed = run(program, kernel_path, sample, "-d", str(saved), "-s", str(scale))
        assert completed.returncode == 0, completed.stderr
        picture = convolver.read_pcx(sample)
        result = convolver.convolve(picture.pixels, kernel, scale=scale)
        assert np.array_equal(result, convolver.read_pcx(str(saved)).pixels), sample
        written = tmp_path / "written.pcx"
        convolver.write_pcx(written, result, picture.palette)
        assert written.read_bytes() == saved.read_bytes(), sample


@pytest.mark.parametrize("path", CORPUS, ids=os.path.basename)
def test_read_pcx_loads_what_the_programs_load(path, tmp_path):
    """An identity-kernel run shows the loaded picture inside the frame, and
    saves it with the colour table; its console lines name the failed steps."""
    saved = tmp_path / "saved.pcx"
    completed = run("fixedmix", os.path.join(SOURCE, "kernels", "fixedmix", "identity.txt"), path,
                    "-d", str(saved))
    picture = convolver.read_pcx(path)
    assert completed.returncode == (1 if picture.messages else 0), completed.stderr
    assert convolver.read_pcx(open(path, "rb").read()).statuses == picture.statuses
    shown = convolver.read_pcx(saved)
    assert np.array_equal(shown.pixels[1:-1, 1:-1], picture.pixels[1:-1, 1:-1])
    # The colour table keeps six bits of a value above 63 (marker 10).
    assert np.array_equal(shown.palette, picture.palette & 63)
    steps = ("Could Not Obtain Palette from PCX File", "Could Not Set Display Palette", "Could Not Display the PCX Picture")
    assert picture.messages == [f"{step} {status}" for step, status in zip(steps, picture.statuses) if status != 0]
    console = completed.stdout.decode("utf-8")
    position = 0
    for message in picture.messages:
        position = console.index(message, position) + len(message)
    assert console.count("Could Not") == len(picture.messages)


def test_read_kernel_reads_as_the_programs_read_and_notes_their_hints(tmp_path):
    kernel_file = tmp_path / "odd kernel.txt"
    kernel_file.write_bytes(b"1 2.5 -3\r\n 4 5\x1a 6 7")
    for program, weights, dtype in (("floatmix", [1, 2.5, -3, 4, 5, 0, 0, 0, 0], np.float32),
                                    ("fixedmix", [1, 2, 0, 0, 0, 0, 0, 0, 0], np.int16)):
        kernel = convolver.read_kernel(kernel_file, program)
        assert kernel.program == program
        assert kernel.weights.dtype == dtype
        assert kernel.weights.tolist() == np.array(weights, dtype=dtype).reshape(3, 3).tolist()
        completed = run(program, str(kernel_file), SAMPLES[0])
        hints = [line for line in completed.stderr.decode().splitlines() if "kernel" in line]
        assert kernel.notes == hints and hints
        from_bytes = convolver.read_kernel(kernel_file.read_bytes(), program)
        assert from_bytes.weights.tolist() == kernel.weights.tolist()
        assert "kernel.txt" in from_bytes.notes[0]
    assert convolver.read_kernel(os.path.join(SOURCE, "kernels", "floatmix", "blur.txt"), "floatmix").notes == []


def test_trace_gives_mixcheck_s_numbers():
    sample = SAMPLES[0]
    pixels = convolver.read_pcx(sample).pixels
    for program, syntax in (("floatmix", "float"), ("fixedmix", "fixed")):
        kernel_path = os.path.join(SOURCE, "kernels", program, "sharpen.txt")
        kernel = convolver.read_kernel(kernel_path, program)
        for x, y, scale in ((1, 1, 0), (160, 100, 1), (318, 198, 33)):
            shown = subprocess.run([os.path.join(BUILD, "mixcheck"), syntax, kernel_path, str(scale), sample,
                                    f"{x},{y}"], capture_output=True, text=True, check=True).stdout
            traced = convolver.trace(pixels, kernel, x, y, scale=scale)
            assert f"Stored:               {traced['result']}\n" in shown
            assert f"Shifted right by {scale & 31}:" in shown
            tap_lines = [line.split() for line in shown.splitlines() if re.match(r"^\s+[1-9]\s+[1-3]\s+[1-3]\s", line)]
            assert [int(line[3]) for line in tap_lines] == [tap["pixel"] for tap in traced["taps"]]
            assert traced["result"] == convolver.convolve(pixels, kernel, scale=scale)[y, x]


# Against a model of the arithmetic.

# Under 34 columns the array goes a pixel at a time, from 34 through the row
# passes: widths around their steps (16 pixels widened, 32 and 64 outputs),
# the Screen's and past it, and a wide one with a partial last step.
SHAPES = [(0, 0), (1, 7), (2, 2), (3, 3), (5, 4), (3, 40), (4, 33), (5, 34), (9, 35), (6, 47), (7, 48), (8, 49),
          (37, 101), (10, 66), (11, 67), (12, 98), (64, 300), (200, 320), (251, 67), (201, 321), (199, 639),
          (450, 650), (3, 1000), (5, 4001)]
MODEL_KERNELS = [
    ("floatmix", np.full((3, 3), 1 / 9)),
    ("floatmix", [[-1.5, 0.25, 3.1], [1e-7, 1, -0.3333333], [2, -2.75, 0.7]]),
    ("floatmix", [[1e30, -1e30, 0], [0, 1, 0], [0, 0, 0]]),
    ("fixedmix", [[20] * 3] * 3),
    ("fixedmix", [[-1, -2, -1], [0, 0, 0], [1, 2, 1]]),
    ("fixedmix", [[32767, -32768, 7], [1, 16, 1], [0, -300, 5]]),
]


@pytest.mark.parametrize("program,weights", MODEL_KERNELS)
def test_convolve_matches_the_model_on_any_size_and_strides(program, weights):
    kernel = convolver.Kernel(program, weights)
    rng = np.random.default_rng(22)
    for height, width in SHAPES:
        noise = rng.integers(0, 256, size=(2 * height, 3 * width), dtype=np.uint8)
        tall = rng.integers(0, 256, size=(width, height), dtype=np.uint8)
        block = noise[:height, :width]
        # Column strides of 1, 3, 2 and -1, and of a whole column (a transposed view, a Fortran-ordered copy).
        views = [block, np.ascontiguousarray(block), noise[:2 * height:2, :3 * width:3], noise[:height, :2 * width:2],
                 block[::-1, ::-1], tall.T, np.asfortranarray(block)]
        for view in views:
            for scale in (0, 1, 8, 33, -1):
                got = convolver.convolve(view, kernel, scale=scale)
                assert got.shape == view.shape and got.dtype == np.uint8 and got.flags.c_contiguous
                assert np.array_equal(got, model(view, kernel.weights, program, scale)), (height, width, scale)
    uniform = np.broadcast_to(np.uint8(90), (50, 70))
    assert np.all(convolver.convolve(uniform, convolver.Kernel("floatmix", np.full((3, 3), 1 / 9)))[1:-1, 1:-1] == 90)


def test_the_input_array_is_left_as_it_was():
    pixels = np.arange(40 * 50, dtype=np.uint32).astype(np.uint8).reshape(40, 50)
    before = pixels.copy()
    convolver.convolve(pixels, convolver.Kernel("fixedmix", [[1, 1, 1]] * 3))
    assert np.array_equal(pixels, before)


# Many threads at once, and a dask cluster.

def on_threads_at_once(work):
    """work(i) on 8 threads at once; what each returned, by i."""
    results = {}
    threads = [threading.Thread(target=lambda i=i: results.__setitem__(i, work(i))) for i in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return results


def test_threads_at_once_give_each_call_s_own_result():
    rng = np.random.default_rng(5)
    pictures = [rng.integers(0, 256, size=(300 + i, 400 - i), dtype=np.uint8) for i in range(8)]
    kernels = [convolver.Kernel("floatmix", rng.normal(size=(3, 3))), convolver.Kernel("fixedmix", [[3, -1, 2]] * 3)]
    expected = [[convolver.convolve(p, k, scale=1) for k in kernels] for p in pictures]
    results = on_threads_at_once(
        lambda i: [[convolver.convolve(p, k, scale=1) for k in kernels] for p in pictures[i:] + pictures[:i]])
    for i in range(8):
        for got, want in zip(results[i], expected[i:] + expected[:i]):
            assert all(np.array_equal(g, w) for g, w in zip(got, want))


def test_threads_at_once_give_each_run_its_own_result(tmp_path):
    picture = open(SAMPLES[0], "rb").read()
    cases = [(program, bundled(program, kernel), args) for program in ("floatmix", "fixedmix")
             for kernel, args in (("blur.txt", ["-d", "out.pcx"]), ("sharpen.txt", ["-s", "1", "-d", "a.pcx", "-x"]),
                                  ("gaussian.txt", ["-d", "missing/x.pcx", "-d", "b.pcx"]))]
    expected = [native_run_in_folder(program, kernel, picture, args, tmp_path / str(number))
                for number, (program, kernel, args) in enumerate(cases)]
    results = on_threads_at_once(
        lambda i: [convolver.run(program, kernel=kernel, picture=picture, args=args)
                   for _ in range(3) for program, kernel, args in cases[i % len(cases):] + cases[:i % len(cases)]])
    for i in range(8):
        assert results[i] == (expected[i % len(cases):] + expected[:i % len(cases)]) * 3


def test_every_object_pickles():
    kernel = convolver.read_kernel(b"1 2 x", "fixedmix")
    again = pickle.loads(pickle.dumps(kernel))
    assert again == kernel and again.notes == kernel.notes and again.weights.dtype == np.int16
    picture = convolver.read_pcx(open(CORPUS[0], "rb").read())
    copied = pickle.loads(pickle.dumps(picture))
    assert np.array_equal(copied.pixels, picture.pixels) and np.array_equal(copied.palette, picture.palette)
    assert (copied.statuses, copied.messages) == (picture.statuses, picture.messages)
    traced = convolver.trace(picture.pixels, kernel, 3, 4)
    assert pickle.loads(pickle.dumps(traced)) == traced


def test_dask_map_overlap_over_a_cluster_of_two_processes_gives_one_call_s_result():
    da = pytest.importorskip("dask.array")
    distributed = pytest.importorskip("distributed")
    pixels = np.random.default_rng(7).integers(0, 256, size=(3000, 2600), dtype=np.uint8)
    kernels = [(convolver.read_kernel(os.path.join(SOURCE, "kernels", "floatmix", "blur.txt"), "floatmix"), 0),
               (convolver.read_kernel(os.path.join(SOURCE, "kernels", "fixedmix", "edge.txt"), "fixedmix"), 1)]
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                                  worker_dashboard_address=None) as cluster, distributed.Client(cluster) as client:
        x = da.from_array(pixels, chunks=((700, 1100, 1200), (900, 1000, 700)))
        for kernel, scale in kernels:
            y = x.map_overlap(lambda b, k=kernel, s=scale: convolver.convolve(b, k, scale=s), depth=1,
                              boundary="none", dtype="uint8")
            assert np.array_equal(y.compute(), convolver.convolve(pixels, kernel, scale=scale))
        picture = convolver.read_pcx(SAMPLES[0])
        shown = client.submit(lambda p: p.pixels.sum() + len(p.messages), picture).result()
        assert shown == picture.pixels.sum()


# What notebooks show.

def test_a_picture_shows_itself_in_its_palette():
    Image = pytest.importorskip("PIL.Image")
    picture = convolver.read_pcx(SAMPLES[0])
    png = Image.open(io.BytesIO(picture._repr_png_())).convert("RGB")
    assert png.size == (320, 200)
    colours = np.asarray(png)
    six = picture.palette[picture.pixels].astype(np.int64)
    assert np.array_equal(colours, (six << 2 | six >> 4).astype(np.uint8))
    result = convolver.convolve(picture.pixels[::2, :300], convolver.read_kernel(b"0 0 0 0 1 0 0 0 0", "fixedmix"))
    shown = Image.open(io.BytesIO(convolver.Picture(result, picture.palette)._repr_png_()))
    assert shown.size == (300, 100)
    assert np.array_equal(np.asarray(shown), result)


def test_every_call_explains_itself():
    for name in ("read_kernel", "read_pcx", "write_pcx", "convolve", "trace", "Kernel", "Picture"):
        assert len(getattr(convolver, name).__doc__) > 40, name
    stub = os.path.join(os.path.dirname(convolver.__file__), "convolver.pyi")
    with open(stub) as file:
        text = file.read()
    for name in ("read_kernel", "read_pcx", "write_pcx", "convolve", "trace"):
        assert f"def {name}(" in text


# Bad input: a clear exception, never a crash.

PIXELS = np.zeros((10, 10), dtype=np.uint8)
KERNEL = convolver.Kernel("floatmix", np.eye(3))
BAD_CALLS = [
    (ValueError, lambda: convolver.run("mix", kernel=b"", picture=b"")),
    (TypeError, lambda: convolver.run("floatmix", kernel="1 2 3", picture=b"")),
    (TypeError, lambda: convolver.run("floatmix", kernel=b"", picture=b"", args=[1])),
    (TypeError, lambda: convolver.run("floatmix", b"", b"")),
    (TypeError, lambda: convolver.convolve([[1, 2, 3]] * 3, KERNEL)),
    (TypeError, lambda: convolver.convolve(None, KERNEL)),
    (TypeError, lambda: convolver.convolve(PIXELS.astype(np.int16), KERNEL)),
    (TypeError, lambda: convolver.convolve(PIXELS.astype(np.float64), KERNEL)),
    (ValueError, lambda: convolver.convolve(np.zeros(10, dtype=np.uint8), KERNEL)),
    (ValueError, lambda: convolver.convolve(np.zeros((3, 3, 3), dtype=np.uint8), KERNEL)),
    (TypeError, lambda: convolver.convolve(PIXELS, np.eye(3))),
    (ValueError, lambda: convolver.convolve(PIXELS, KERNEL, scale=40000)),
    (TypeError, lambda: convolver.convolve(PIXELS, KERNEL, scale=2 ** 70)),
    (TypeError, lambda: convolver.convolve(PIXELS, KERNEL, scale="1")),
    (MemoryError, lambda: convolver.convolve(np.broadcast_to(np.uint8(0), (2 ** 30, 2 ** 30)), KERNEL)),
    (ValueError, lambda: convolver.convolve(np.broadcast_to(np.uint8(0), (2 ** 31, 40)), KERNEL)),
    (ValueError, lambda: convolver.trace(PIXELS, KERNEL, 0, 5)),
    (ValueError, lambda: convolver.trace(PIXELS, KERNEL, 5, 9)),
    (ValueError, lambda: convolver.trace(np.zeros((2, 2), dtype=np.uint8), KERNEL, 1, 1)),
    (ValueError, lambda: convolver.Kernel("floatmix", np.eye(4))),
    (ValueError, lambda: convolver.Kernel("fixedmix", [[40000, 0, 0]] * 3)),
    (TypeError, lambda: convolver.Kernel("fixedmix", np.eye(3))),
    (ValueError, lambda: convolver.Kernel("mix", np.eye(3))),
    (ValueError, lambda: convolver.read_kernel(b"1", "FLOATMIX")),
    (TypeError, lambda: convolver.read_kernel(12, "floatmix")),
    (TypeError, lambda: convolver.read_pcx(None)),
    (FileNotFoundError, lambda: convolver.read_kernel("/nonexistent/kernel.txt", "fixedmix")),
    (FileNotFoundError, lambda: convolver.read_pcx("/nonexistent/picture.pcx")),
    (IsADirectoryError, lambda: convolver.read_pcx(SOURCE)),
    (TypeError, lambda: convolver.write_pcx(b"x.pcx", np.zeros((200, 320), np.uint8), np.zeros((256, 3), np.uint8))),
    (ValueError, lambda: convolver.write_pcx("x.pcx", np.zeros((320, 200), np.uint8), np.zeros((256, 3), np.uint8))),
    (TypeError, lambda: convolver.write_pcx("x.pcx", np.zeros((200, 320), np.int8), np.zeros((256, 3), np.uint8))),
    (TypeError, lambda: convolver.write_pcx("x.pcx", np.zeros((200, 320), np.uint8), np.zeros((256, 3)))),
    (ValueError, lambda: convolver.write_pcx("x.pcx", np.zeros((200, 320), np.uint8), np.zeros((255, 3), np.uint8))),
    (ValueError, lambda: convolver.write_pcx("x.pcx", np.zeros((200, 320), np.uint8), np.full((256, 3), 64, np.uint8))),
    (FileNotFoundError, lambda: convolver.write_pcx("/nonexistent/x.pcx", np.zeros((200, 320), np.uint8),
                                                    np.zeros((256, 3), np.uint8))),
    (ValueError, lambda: convolver.Picture(PIXELS, np.full((256, 3), 64, np.uint8))),
    (TypeError, lambda: convolver.Picture(PIXELS, np.zeros((256, 3), np.int64))),
    (ValueError, lambda: pickle.loads(pickle.dumps(KERNEL).replace(b"floatmix", b"floatmax"))),
]


@pytest.mark.parametrize("error,call", BAD_CALLS)
def test_bad_input_raises_a_clear_exception(error, call, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(error):
        call()
    assert os.listdir(tmp_path) == []


def test_empty_and_tiny_inputs_give_empty_and_all_zero_results():
    assert convolver.convolve(np.zeros((0, 5), np.uint8), KERNEL).shape == (0, 5)
    assert not convolver.convolve(np.full((2, 1000), 255, np.uint8), KERNEL).any()
    assert convolver.read_pcx(b"").statuses == [-3, 0, -3]
    assert convolver.read_kernel(b"", "floatmix").notes


def test_a_failed_save_raises_the_system_s_reason_and_keeps_the_old_file(tmp_path):
    """A file size limit stops the save's writes (EFBIG); the old file stays."""
    destination = tmp_path / "result.pcx"
    destination.write_bytes(b"old")
    script = (
        "import resource, signal, sys, numpy as np, convolver\n"
        "signal.signal(signal.SIGXFSZ, signal.SIG_IGN)\n"
        "resource.setrlimit(resource.RLIMIT_FSIZE, (1000, 1000))\n"
        "pixels = np.random.default_rng(1).integers(0, 256, size=(200, 320), dtype=np.uint8)\n"
        "try:\n"
        "    convolver.write_pcx(sys.argv[1], pixels, np.zeros((256, 3), np.uint8))\n"
        "except OSError as error:\n"
        "    print(error.errno, error.filename)\n")
    completed = subprocess.run(["/usr/bin/python3", "-c", script, str(destination)], capture_output=True,
                               text=True, check=True)
    assert completed.stdout == f"{errno.EFBIG} {destination}\n"
    assert destination.read_bytes() == b"old"
    assert os.listdir(tmp_path) == ["result.pcx"]
    with pytest.raises(OSError) as raised:
        convolver.write_pcx("/dev/full", np.zeros((200, 320), np.uint8), np.zeros((256, 3), np.uint8))
    assert raised.value.errno == errno.ENOSPC


def test_the_readme_s_python_examples_run_and_print_true():
    with open(os.path.join(SOURCE, "README.md")) as file:
        blocks = re.findall(r"```python\n(.*?)```", file.read(), re.S)
    assert len(blocks) >= 2
    for block in blocks:
        code = "if __name__ == '__main__':\n" + "".join("    " + line + "\n" for line in block.splitlines())
        code = code.replace('"build/', '"' + BUILD + "/")
        completed = subprocess.run(["/usr/bin/python3", "-c", code], cwd=SOURCE, capture_output=True, text=True,
                                   check=False)
        assert completed.returncode == 0, completed.stderr
        assert completed.stdout == "True\n"
