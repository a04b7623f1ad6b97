"""Runs every bundled kernel through its program on every sample picture and
compares the saved result with a convolution computed here with numpy, from
the kernel file's text and the sample's pixels (read by the tests' own PCX
reader), following the two arithmetics as documented in the manual pages.

usage: test_kernels.py SOURCE_DIR BUILD_DIR"""

import glob
import os
import re
import sys
import tempfile
import unittest

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "interop"))
import pcxref  # noqa: E402

SOURCE, BUILD = (os.path.abspath(p) for p in sys.argv[1:3])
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


class BundledKernels(unittest.TestCase):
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
            for program in ("floatmix", "fixedmix"):
                for kernel in sorted(glob.glob(os.path.join(SOURCE, "kernels", program, "*.txt"))):
                    weights = kernel_weights(kernel, program)
                    scales = sorted({0, documented_scale(kernel)})
                    for sample in SAMPLES:
                        source, source_file = screen_of(sample)
                        for scale in scales:
                            name = f"{program} {os.path.basename(kernel)} {os.path.basename(sample)} -s {scale}"
                            with self.subTest(name):
                                out = os.path.join(work, "result.pcx")
                                run = pcxref.run_program(BUILD, program, kernel, sample, "-s", str(scale),
                                                         "-d", out)
                                self.assertEqual(run.returncode, 0, run.stdout[:200])
                                got, got_file = screen_of(out)
                                want = expected_result(source, weights, program, scale)
                                mismatches = np.argwhere(got != want)
                                self.assertEqual(len(mismatches), 0,
                                                 f"first differences (y, x): {mismatches[:5].tolist()}")
                                self.assertEqual(got_file.palette, bytes(b & 0xFC for b in source_file.palette))

    def test_identity_keeps_the_sample_inside_the_frame(self):
        # A check of the expectation itself, independent of its arithmetic.
        source, _ = screen_of(SAMPLES[0])
        for program in ("floatmix", "fixedmix"):
            weights = kernel_weights(os.path.join(SOURCE, "kernels", program, "identity.txt"), program)
            want = expected_result(source, weights, program, 0)
            self.assertTrue(np.array_equal(want[1:-1, 1:-1], source[1:-1, 1:-1]))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
