"""Runs the programs built for another architecture (under qemu-user, on
each processor model given) and the native build's on the same cases, and
fails on any difference in exit status, standard output or saved file: the
bundled kernels on the sample pictures, random pictures, kernels and scales,
and float kernels built to land on rounding ties, where an arithmetic that
rounds a tap's sum other than once to double and then to float (the x87 at
its full precision, a fused multiply-add) stores other values. mixcheck,
built for the same architecture, must trace the tie pixels to the values the
program stored there, and write what the native mixcheck writes.

usage: compare.py --source DIR --native BUILD --cross BUILD --emulator "qemu-ARCH -L ROOT"
                  --cpus MODEL[,MODEL...] [--count-file FILE]
The cases come from a fixed seed, so every run compares the same ones."""

import argparse
import concurrent.futures
import glob
import os
import random
import re
import shlex
import shutil
import struct
import subprocess
import sys
from fractions import Fraction

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "interop"))
import pcxref  # noqa: E402

WIDTH, HEIGHT = 320, 200
RANDOM_CASES = 240
TIE_CASES = 200


def to_float(value):
    """The nearest single-precision value (ties to even), as a Python float."""
    return struct.unpack("<f", struct.pack("<f", value))[0]


def round_to_bits(value, bits):
    """A rational rounded to `bits` significant bits, ties to even."""
    if value == 0:
        return Fraction(0)
    sign = 1 if value > 0 else -1
    value = abs(Fraction(value))
    exponent = value.numerator.bit_length() - value.denominator.bit_length()
    if Fraction(2) ** exponent > value:
        exponent -= 1
    unit = Fraction(2) ** (exponent - bits + 1)
    whole, rest = divmod(value, unit)
    if rest > unit / 2 or (rest == unit / 2 and whole % 2 == 1):
        whole += 1
    return sign * whole * unit


def float_tap(total, weight, pixel):
    """One tap as the programs take it: the exact sum, rounded to double, then to float."""
    return round_to_bits(round_to_bits(Fraction(total) + Fraction(weight) * pixel, 53), 24)


def repeated_rows(pattern):
    """A picture whose every row repeats `pattern` from x = 0."""
    return [[pattern[x % len(pattern)] for x in range(WIDTH)] for _ in range(HEIGHT)]


class Case:
    def __init__(self, name, program, kernel_text, picture, scale, trace=None, report=False):
        self.name = name
        self.program = program
        self.kernel_text = kernel_text
        self.picture = picture      # path of a PCX file
        self.scale = scale
        self.trace = trace          # (x, y) for mixcheck to trace, or None
        self.report = report        # whether mixcheck's picture report is compared too


def kernel_file_text(weights):
    rows = [" ".join(weights[r * 3:(r + 1) * 3]) for r in range(3)]
    return "\n".join(rows) + "\n"


def float_text(value):
    """A decimal that reads back as exactly this single-precision value."""
    if value != value:
        return "nan"
    if value in (float("inf"), float("-inf")):
        return "1e39" if value > 0 else "-1e39"
    return repr(value)


def make_pictures(work, rng):
    """Random pictures of several kinds, as PCX files with the gray ramp."""
    pictures = []
    kinds = {
        "uniform": lambda x, y: rng.randrange(256),
        "dark": lambda x, y: rng.randrange(4),
        "black-and-white": lambda x, y: rng.choice((0, 255)),
        "smooth": lambda x, y: (x * 7 + y * 3 + rng.randrange(8)) % 256,
    }
    for name, pixel in kinds.items():
        path = os.path.join(work, f"random-{name}.pcx")
        pcxref.write(path, [[pixel(x, y) for x in range(WIDTH)] for y in range(HEIGHT)], pcxref.gray_ramp())
        pictures.append(path)
    return pictures


def bundled_cases(source, samples):
    cases = []
    for program in ("floatmix", "fixedmix"):
        for kernel in sorted(glob.glob(os.path.join(source, "kernels", program, "*.txt"))):
            with open(kernel) as file:
                text = file.read()
            documented = re.search(r"run with -s (\d+)", text)
            for sample in samples:
                for scale in sorted({0, int(documented.group(1)) if documented else 0}):
                    name = f"{program} {os.path.basename(kernel)} {os.path.basename(sample)} -s {scale}"
                    cases.append(Case(name, program, text, sample, scale))
    return cases


def random_cases(rng, pictures):
    cases = []
    for number in range(RANDOM_CASES):
        picture = rng.choice(pictures)
        scale = rng.randint(-40, 40)
        kind = number % 4
        if kind == 0:
            program, weights = "fixedmix", [str(rng.randint(-32768, 32767)) for _ in range(9)]
        elif kind == 1:
            program, weights = "fixedmix", [str(rng.randint(-8, 8)) for _ in range(9)]
        elif kind == 2:
            program, weights = "floatmix", [float_text(to_float(rng.uniform(-2, 2))) for _ in range(9)]
        else:
            # Any magnitude, subnormal to beyond the largest float.
            program = "floatmix"
            weights = [f"{rng.choice('+-')}{rng.randint(1, 99999)}e{rng.randint(-50, 41)}" for _ in range(9)]
        cases.append(Case(f"random {number} {program} on {os.path.basename(picture)} -s {scale}", program,
                          kernel_file_text(weights), picture, scale))
    return cases


def tie_kernels(rng):
    """Float kernels whose tap sums land on float ties once rounded to double,
    each with the pixels that put it there: (weights, pixels of the row)."""
    found = []
    # 2^25 + 2 + 2^-29 is the float tie 2^25 + 2 in double; an x87 at its full
    # precision rounds it straight to float, up.
    found.append((["0", "0", "0", "8388608", "0.009756097570061684", "-8388608", "0", "0", "0"], [4, 205, 4]))
    # A tie only after rounding to 64 bits first: 2^24 + 1 + 2^-29 + 2^-46.
    found.append((["1.8626593600856722e-09", "172961", "-16777216", "0", "0", "0", "0", "0", "0"], [1, 97, 1]))
    half_way = 0
    while half_way < TIE_CASES // 2:
        # First family: big x p_a, then a weight whose product is half the
        # float step there to within the double's last place, then -big.
        unit_bits = rng.randint(0, 7)
        p_a = rng.randint(1, 255)
        big = to_float(rng.uniform(2 ** (23 + unit_bits), 2 ** (24 + unit_bits)) / p_a)
        first = float_tap(0, big, p_a)
        unit = Fraction(2) ** (first.numerator.bit_length() - first.denominator.bit_length() - 23)
        p_b = rng.randint(3, 255)
        weight = to_float(float(unit / 2 / p_b) * rng.choice((1, -1)))
        sum_two = Fraction(first) + Fraction(weight) * p_b
        if round_to_bits(sum_two, 53) == sum_two or round_to_bits(sum_two, 53) != first + (unit / 2 if weight > 0
                                                                                            else -unit / 2):
            continue
        half_way += 1
        found.append(([float_text(big), float_text(weight), float_text(-big), "0", "0", "0", "0", "0", "0"],
                      [p_a, p_b, p_a]))
    second = 0
    while second < TIE_CASES // 2:
        # Second family: a small sum, then a product that is a float tie, then
        # the float below it taken away: the small sum decides the side.
        shift = rng.randint(0, 6)
        p_b = rng.randrange(3, 256, 2)
        low = -(-(2 ** 24) // p_b) | 1
        high = (2 ** 25 - 1) // p_b
        if low > high:
            continue
        factor = rng.randrange(low, high + 1, 2)
        tie = p_b * factor  # odd, 25 bits: half way between two floats
        top = tie.bit_length() - 1 + shift
        small = Fraction(2) ** (top - 53) * rng.choice((1, -1)) + Fraction(2) ** (top - 53 - rng.randint(1, 20))
        small = to_float(float(small))
        weights = [float_text(small), float_text(float(factor * 2 ** shift)), float_text(-float((tie - 1) * 2 ** shift))]
        second += 1
        found.append((weights + ["0"] * 6, [1, p_b, 1]))
    return found


def tie_cases(rng, work):
    cases = []
    for number, (weights, row) in enumerate(tie_kernels(rng)):
        path = os.path.join(work, f"tie-{number}.pcx")
        pcxref.write(path, repeated_rows(row), pcxref.gray_ramp())
        # x = 1 is the first output whose taps see the row in its order.
        cases.append(Case(f"tie {number}: {' '.join(weights[:3])} on rows of {row}", "floatmix",
                          kernel_file_text(weights), path, 0, trace=(1, 1) if number < 24 else None,
                          report=number < 3))
    return cases


class Runner:
    def __init__(self, args, work):
        self.native = args.native
        self.cross = args.cross
        self.emulator = shlex.split(args.emulator)
        self.work = work
        # The programs decide UTF-8 from the environment alone, so the closing
        # screen's UTF-8 form is compared too, even where the emulated C library
        # could not read the host's locale files.
        self.env = dict(os.environ, CONVOLVER_DISPLAY="none", LC_ALL="C.UTF-8")

    def run(self, build, prefix, program, arguments, tag):
        out = os.path.join(self.work, f"{tag}.pcx")
        if os.path.exists(out):
            os.unlink(out)
        command = prefix + [os.path.join(build, program)] + arguments(out)
        done = subprocess.run(command, env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=600, check=False)
        saved = None
        if os.path.exists(out):
            with open(out, "rb") as file:
                saved = file.read()
            os.unlink(out)
        return done.returncode, done.stdout, done.stderr, saved

    def program(self, case, number, cpu=None):
        kernel = os.path.join(self.work, f"kernel-{number}.txt")
        arguments = lambda out: [kernel, case.picture, "-s", str(case.scale), "-d", out]  # noqa: E731
        if cpu is None:
            return self.run(self.native, [], case.program, arguments, f"native-{number}")
        return self.run(self.cross, self.emulator + ["-cpu", cpu], case.program, arguments, f"{cpu}-{number}")

    def mixcheck(self, case, number, cpu=None, report=False):
        kernel = os.path.join(self.work, f"kernel-{number}.txt")
        where = ["--report"] if report else [f"{case.trace[0]},{case.trace[1]}"]
        arguments = lambda out: ["float", kernel, str(case.scale), case.picture, *where]  # noqa: E731
        prefix = [] if cpu is None else self.emulator + ["-cpu", cpu]
        return self.run(self.native if cpu is None else self.cross, prefix, "mixcheck", arguments,
                        f"check-{cpu}-{number}")


def compare_case(runner, cpus, case, number):
    """The differences of one case, as lines of text (none when all agree)."""
    with open(os.path.join(runner.work, f"kernel-{number}.txt"), "w") as file:
        file.write(case.kernel_text)
    problems = []
    native = runner.program(case, number)
    if native[0] != 0 or native[3] is None:
        problems.append(f"{case.name}: the native run failed ({native[0]}): {native[2][:200]!r}")
        return problems
    for cpu in cpus:
        cross = runner.program(case, number, cpu)
        for what, index in (("exit status", 0), ("standard output", 1), ("saved file", 3)):
            if cross[index] != native[index]:
                problems.append(f"{case.name} [{cpu}]: {what} differs{first_difference(native[3], cross[3], index)}")
        if case.trace is None:
            continue
        native_trace = runner.mixcheck(case, number)
        cross_trace = runner.mixcheck(case, number, cpu)
        if cross_trace[:2] != native_trace[:2]:
            problems.append(f"{case.name} [{cpu}]: mixcheck's trace differs from the native one")
        stored = re.search(rb"^Stored: +(\d+)", cross_trace[1], re.M)
        x, y = case.trace
        pixel = saved_pixel(runner.work, number, cross[3], x, y) if cross[3] else None
        if stored is None or int(stored.group(1)) != pixel:
            problems.append(f"{case.name} [{cpu}]: mixcheck traces {stored.group(1) if stored else None!r} at "
                            f"({x}, {y}), the program stored {pixel}")
        if case.report and without_pass_line(runner.mixcheck(case, number, cpu, report=True)) != without_pass_line(
                runner.mixcheck(case, number, report=True)):
            problems.append(f"{case.name} [{cpu}]: mixcheck's report differs from the native one")
    return problems


def without_pass_line(run):
    """A report's status and output, without the line naming the instruction set the pass takes,
    which differs between processors where the results do not."""
    return run[0], re.sub(rb"^The programs' pass here: .*\n", b"", run[1], flags=re.M)


def saved_pixel(work, number, data, x, y):
    path = os.path.join(work, f"stored-{number}.pcx")
    with open(path, "wb") as file:
        file.write(data)
    try:
        return pcxref.read(path).indices()[y][x]
    finally:
        os.unlink(path)


def first_difference(native, cross, index):
    if index != 3 or native is None or cross is None or len(native) != len(cross):
        return ""
    at = next(i for i in range(len(native)) if native[i] != cross[i])
    return f" first at byte {at}"


def main():
    parser = argparse.ArgumentParser()
    for option in ("--source", "--native", "--cross", "--emulator", "--cpus"):
        parser.add_argument(option, required=True)
    parser.add_argument("--count-file")
    args = parser.parse_args()
    cpus = args.cpus.split(",")

    work = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"convolver-cross-{os.getpid()}")
    os.makedirs(work)
    try:
        problems = []
        samples = sorted(glob.glob(os.path.join(args.native, "samples", "*.pcx")))
        if len(samples) < 4:
            problems.append("the native build has no sample pictures")
        for sample in samples:
            with open(sample, "rb") as mine, open(os.path.join(args.cross, "samples", os.path.basename(sample)),
                                                  "rb") as theirs:
                if mine.read() != theirs.read():
                    problems.append(f"sample {os.path.basename(sample)}: made differently here")

        rng = random.Random(20261222)
        cases = bundled_cases(args.source, samples) + random_cases(rng, make_pictures(work, rng)) + tie_cases(
            rng, work)
        runner = Runner(args, work)
        jobs = int(os.environ.get("CONVOLVER_CROSS_JOBS", min(4, len(os.sched_getaffinity(0)))))
        with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
            for found in pool.map(lambda numbered: compare_case(runner, cpus, numbered[1], numbered[0]),
                                  enumerate(cases)):
                problems += found
        compared = len(cases) * len(cpus) + len(samples)
        if args.count_file:
            with open(args.count_file, "w") as file:
                file.write(f"{compared} ({len(cases)} runs on {', '.join(cpus)}, {len(samples)} samples), "
                           f"mismatches {len(problems)}\n")
        for problem in problems[:40]:
            print(problem)
        print(f"{compared} cases compared on {', '.join(cpus)}: {len(problems)} differences")
        return 1 if problems else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
