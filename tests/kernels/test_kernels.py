"""Runs every bundled kernel through its program on every sample picture, and
random kernels at random scales, and compares the saved result with a
convolution computed here with numpy, from the kernel file's text and the
sample's pixels (read by the tests' own PCX reader), following the two
arithmetics as documented in the manual pages. Every run is made twice: with
the fastest instruction set the processor has, and with AVX2 switched off in
glibc's reading of the processor, which the programs' choice follows; mixcheck,
linked as the programs are, says that the second takes the baseline code.

usage: test_kernels.py SOURCE_DIR BUILD_DIR MIXCHECK"""

import glob
import os
import random
import re
import subprocess
import sys
import tempfile
import unittest

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "interop"))
import pcxref  # noqa: E402

SOURCE, BUILD, MIXCHECK = (os.path.abspath(p) for p in sys.argv[1:4])
# The processor as the programs see it: as it is, and without AVX2.
INSTRUCTION_SETS = {"fastest": {}, "baseline": {"GLIBC_TUNABLES": "glibc.cpu.hwcaps=-AVX2"}}
SAMPLES = sorted(glob.glob(os.path.join(BUILD, "samples", "*.pcx")))
INTEGER = re.compile(r"^[+-]?\d+$")
NUMBER = re.compile(r"^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$")


def kernel_weights(path, program):
    """The first nine numbers of the file; every one must be in the program's syntax."""
    with open(path) as file:
        tokens = file.read().split()[:9]
    syntax = INTEGER if program == "fixedmix" else NUMBER
    bad = [t for t in tokens if not syntax.match(t)]
    if len(tokens) < 9 or bad:
        raise AssertionError(f"{path}: not nine {program} numbers: {tokens}")
    if program == "fixedmix":
        return np.array([int(t) for t in tokens], dtype=np.int64).reshape(3, 3)
    # Nearest double, then rounded to single precision.
    return np.array([float(t) for t in tokens], dtype=np.float64).astype(np.float32).reshape(3, 3)


def documented_scale(path):
    """The scale the kernel's description tells the user to run it with (default 0)."""
    with open(path) as file:
        text = file.read()
    found = re.search(r"run with -s (\d+)", text)
    return int(found.group(1)) if found else 0


def expected_result(pixels, weights, program, scale):
    height, width = pixels.shape
    inner = (height - 2, width - 2)
    if program == "fixedmix":
        acc = np.zeros(inner, dtype=np.int64)
        for r in range(3):
            for c in range(3):
                tap = pixels[r:r + inner[0], c:c + inner[1]].astype(np.int64)
                acc = (acc + ((int(weights[r, c]) * tap) & 0xFFFF)) & 0xFFFF
        signed = np.where(acc >= 0x8000, acc - 0x10000, acc)
        value = np.clip(signed, 0, 255)
    else:
        acc = np.zeros(inner, dtype=np.float32)
        for r in range(3):
            for c in range(3):
                tap = pixels[r:r + inner[0], c:c + inner[1]].astype(np.float64)
                acc = (acc.astype(np.float64) + np.float64(weights[r, c]) * tap).astype(np.float32)
        acc = np.where(acc < 0, np.float32(0), np.where(acc > 255, np.float32(255), acc))
        value = np.trunc((acc.astype(np.float64) + 0.5).astype(np.float32)).astype(np.int64)
    value = value >> (scale & 31)
    result = np.zeros((height, width), dtype=np.int64)
    result[1:-1, 1:-1] = value & 0xFF
    return result


def screen_of(path):
    picture = pcxref.read(path)
    return np.array([list(row) for row in picture.indices()], dtype=np.int64), picture


def pass_instruction_set(environment):
    """The instruction set the programs' pass takes with `environment`, as mixcheck's report names it."""
    kernel = os.path.join(SOURCE, "kernels", "fixedmix", "identity.txt")
    report = subprocess.run([MIXCHECK, "fixed", kernel, SAMPLES[0], "--report"], env=dict(os.environ, **environment),
                            stdout=subprocess.PIPE, check=True).stdout.decode()
    return re.search(r"^The programs' pass here: (.*)$", report, re.M).group(1)


def random_weight(rng, program):
    """One weight as text: a small or a large integer; or a decimal below 1, now and then a large
    one, or one so fine (about 1e-7) that the AVX2 code cannot take its fused multiply-adds and
    rounds each tap through double."""
    if program == "fixedmix":
        return str(rng.choice((rng.randint(-9, 9), rng.randint(-300, 300), rng.randint(-32768, 32767))))
    kind = rng.random()
    magnitude = 1e-7 if kind < 0.1 else 1e4 if kind < 0.2 else 0.6
    return f"{rng.uniform(-magnitude, magnitude):.7g}"


class BundledKernels(unittest.TestCase):
    def check_run(self, work, program, kernel, sample, scale, environment):
        """One run of `program` saved and compared, pixel for pixel, with numpy's result."""
        source, source_file = screen_of(sample)
        out = os.path.join(work, "result.pcx")
        run = pcxref.run_program(BUILD, program, kernel, sample, "-s", str(scale), "-d", out, environment=environment)
        self.assertEqual(run.returncode, 0, run.stdout[:200])
        got, got_file = screen_of(out)
        want = expected_result(source, kernel_weights(kernel, program), program, scale)
        mismatches = np.argwhere(got != want)
        self.assertEqual(len(mismatches), 0, f"first differences (y, x): {mismatches[:5].tolist()}")
        self.assertEqual(got_file.palette, bytes(b & 0xFC for b in source_file.palette))

    def test_the_forced_runs_take_the_baseline_code(self):
        self.assertEqual(pass_instruction_set(INSTRUCTION_SETS["baseline"]), "baseline instruction set")

    def test_library_has_the_documented_names_for_both_programs(self):
        names = {p: sorted(os.path.basename(k) for k in glob.glob(os.path.join(SOURCE, "kernels", p, "*.txt")))
                 for p in ("floatmix", "fixedmix")}
        self.assertEqual(names["floatmix"], names["fixedmix"])
        for name in ("identity.txt", "blur.txt", "gaussian.txt", "sharpen.txt", "edge.txt", "laplacian.txt",
                     "sobel-horizontal.txt", "sobel-vertical.txt", "prewitt-horizontal.txt",
                     "prewitt-vertical.txt", "emboss.txt", "high-pass.txt"):
            self.assertIn(name, names["floatmix"])

    def test_every_kernel_on_every_sample(self):
        self.assertGreaterEqual(len(SAMPLES), 4)
        with tempfile.TemporaryDirectory(prefix=f"convolver-kernels-{os.getpid()}-") as work:
            for code, environment in INSTRUCTION_SETS.items():
                for program in ("floatmix", "fixedmix"):
                    for kernel in sorted(glob.glob(os.path.join(SOURCE, "kernels", program, "*.txt"))):
                        for sample in SAMPLES:
                            for scale in sorted({0, documented_scale(kernel)}):
                                with self.subTest(f"{code}: {program} {os.path.basename(kernel)} "
                                                  f"{os.path.basename(sample)} -s {scale}"):
                                    self.check_run(work, program, kernel, sample, scale, environment)

    def test_random_kernels_and_scales(self):
        rng = random.Random(24)
        with tempfile.TemporaryDirectory(prefix=f"convolver-kernels-{os.getpid()}-") as work:
            runs = []
            for number in range(40):
                program = ("floatmix", "fixedmix")[number % 2]
                kernel = os.path.join(work, f"kernel-{number}.txt")
                with open(kernel, "w") as file:
                    file.write(" ".join(random_weight(rng, program) for _ in range(9)) + "\n")
                runs.append((program, kernel, rng.choice(SAMPLES), rng.randint(0, 9)))
            for code, environment in INSTRUCTION_SETS.items():
                for program, kernel, sample, scale in runs:
                    with open(kernel) as file:
                        weights = file.read().strip()
                    with self.subTest(f"{code}: {program} '{weights}' {os.path.basename(sample)} -s {scale}"):
                        self.check_run(work, program, kernel, sample, scale, environment)

    def test_identity_keeps_the_sample_inside_the_frame(self):
        # A check of the expectation itself, independent of its arithmetic.
        source, _ = screen_of(SAMPLES[0])
        for program in ("floatmix", "fixedmix"):
            weights = kernel_weights(os.path.join(SOURCE, "kernels", program, "identity.txt"), program)
            want = expected_result(source, weights, program, 0)
            self.assertTrue(np.array_equal(want[1:-1, 1:-1], source[1:-1, 1:-1]))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
