"""window.convolver.run in Chromium or Firefox against the native programs, byte for byte: standard output, exit
status and every file created or changed, for every bundled kernel on every sample and for random
kernels, pictures and arguments from a fixed seed."""

import os
import random
import shutil
import sys
import unittest

import browser

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "interop"))
import pcxref  # noqa: E402

PROGRAMS = ("floatmix", "fixedmix")
SAMPLES = os.path.join(browser.BUILD, "samples")
# The -d names the random cases use: plain names, the two input files, and a folder that is not there.
NAMES = ("OUT.PCX", "out.pcx", "result.pcx", "kernel.txt", "picture.pcx", "missing/out.pcx", "A.PCX")
BATCH = 40


def read_folder(folder):
    files = {}
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as file:
            files[name] = file.read()
    return files


def samples():
    return read_folder(SAMPLES)


def bundled_kernels(program):
    return read_folder(os.path.join(browser.SOURCE, "kernels", program))


def random_number(rng, integer):
    if integer:
        return str(rng.choice([rng.randint(-10, 10), rng.randint(-300, 300), rng.randint(-70000, 70000),
                               rng.randint(-10**12, 10**12)]))
    kind = rng.randrange(8)
    value = rng.uniform(-4, 4)
    if kind == 0:
        return "%g" % value
    if kind == 1:
        return "%.17g" % value
    if kind == 2:
        return "%.3e" % (value * 10 ** rng.randint(-50, 50))
    if kind == 3:  # below the smallest float, among the subnormals, or beyond the largest
        return rng.choice(["1e-46", "7e-46", "1.4e-45", "3e-39", "1e-38", "3.4028235e38", "3.5e38", "1e39",
                           "-1e400", "1e-400"])
    if kind == 4:  # long digit strings, ties and near-ties of single precision
        digits = "".join(rng.choice("0123456789") for _ in range(rng.randint(20, 900)))
        return rng.choice(["0.", ".", "", "0.00000"]) + digits
    if kind == 5:
        return rng.choice([".5", "5.", "-0", "+.25", "0.1", "16777217", "1.00000005960464477539"])
    if kind == 6:
        return "%d" % rng.randint(-300, 300)
    return "%.9g" % value


def random_kernel(rng):
    integer = rng.random() < 0.5
    words = [random_number(rng, integer) for _ in range(9)]
    if rng.random() < 0.3:  # something that is not a number, or a number cut short, somewhere
        spoilt = rng.randrange(9)
        words[spoilt] = rng.choice(["x", "1.2.3", "--1", "1e", "1e+", "0x10", "1,5", "+", "-", ".", "e5",
                                    words[spoilt] + "abc", "\x00"])
    if rng.random() < 0.15:
        words = words[:rng.randrange(9)]
    separators = [" ", "\t", "\n", "\r\n", "  ", "\r", "\v", "\f"]
    text = "".join(word + rng.choice(separators) for word in words)
    if rng.random() < 0.2:
        text += rng.choice(["a description after the numbers\n", "5 6 7\n", "\x1a9 9 9", "\x00"])
    if rng.random() < 0.05:
        cut = rng.randrange(len(text) + 1)
        text = text[:cut] + "\x1a" + text[cut:]
    return text.encode("latin-1")


def pcx(width, height, pixels, version=5, bits=8, planes=1, marker=12, palette=None):
    """A PCX file with each pixel written as its own count-and-value pair."""
    palette = palette if palette is not None else pcxref.gray_ramp()
    return pcxref.header(width, height, version, bits, planes) + pcxref.pairs(pixels) + bytes([marker]) + palette


def random_picture(rng, sample_pictures):
    kind = rng.randrange(7)
    sample = rng.choice(list(sample_pictures.values()))
    if kind == 0:
        return sample
    if kind == 1:  # a few bytes changed, in the header or anywhere
        data = bytearray(sample)
        for _ in range(rng.randint(1, 6)):
            at = rng.randrange(128) if rng.random() < 0.6 else rng.randrange(len(data))
            data[at] = rng.randrange(256)
        return bytes(data)
    if kind == 2:  # cut short
        return sample[:rng.randrange(len(sample))]
    if kind == 3:  # smaller or larger than the screen, or with another layout
        width, height = rng.randint(1, 400), rng.randint(1, 260)
        pixels = bytes(rng.randrange(256) for _ in range(width * height))
        return pcx(width, height, pixels, version=rng.choice([5, 5, 5, 3]), bits=rng.choice([8, 8, 8, 1]),
                   planes=rng.choice([1, 1, 1, 3]), marker=rng.choice([12, 12, 10, 0]),
                   palette=bytes(rng.randrange(256) for _ in range(768)))
    if kind == 4:
        return bytes(rng.randrange(256) for _ in range(rng.randint(0, 3000)))
    if kind == 5:
        return b""
    return sample[:128] + bytes(rng.randrange(256) for _ in range(rng.randint(0, 70000)))


def random_arguments(rng):
    name = lambda: rng.choice(NAMES)
    scale = lambda: rng.choice(["0", "1", "2", "3", "8", "31", "32", "-1", "65537", "2x", "", " 4", "+3"])
    return rng.choice([
        [],
        ["-d", name()],
        ["-s", scale()],
        ["-d", name(), "-s", scale()],
        ["-S", scale(), "-D", name()],
        ["-d", name(), "-d", name()],
        ["-s", scale(), "-s", scale()],
        ["-x", name(), "-d", name()],
        ["-d"],
        ["-d", name(), "-s", scale(), "extra", "words"],
    ])


class ByteExact(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = browser.scratch("browser")
        cls.driver = browser.start_browser(cls.work)
        browser.open_page(cls.driver)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        shutil.rmtree(cls.work)

    def check(self, cases):
        for start in range(0, len(cases), BATCH):
            batch = cases[start:start + BATCH]
            answers = browser.run_in_page(self.driver, batch)
            for (program, kernel, picture, args), page in zip(batch, answers):
                native = browser.run_native(program, kernel, picture, args, self.work)
                with self.subTest(program=program, kernel=kernel[:60], picture_size=len(picture), args=args):
                    self.assertEqual(page[1], native[1], "exit status")
                    self.assertEqual(page[0], native[0], "standard output")
                    self.assertEqual(sorted(page[2]), sorted(native[2]), "files created or changed")
                    for name in native[2]:
                        self.assertEqual(page[2][name], native[2][name], name)

    def bundled_files(self):
        return self.driver.execute_script("""
            const text = (data) => { let s = ''; for (const b of data) s += String.fromCharCode(b); return btoa(s); };
            return ['samples', 'kernels/floatmix', 'kernels/fixedmix'].map((folder) =>
              convolverCore.bundledFiles(folder).map((file) => [file.name, text(file.bytes)]));""")

    @unittest.skipIf(browser.BROWSER == "firefox", "the page's files are the same in every browser")
    def test_bundled_files_are_the_builds(self):
        listing = self.bundled_files()
        expected = [samples(), bundled_kernels("floatmix"), bundled_kernels("fixedmix")]
        for files, wanted in zip(listing, expected):
            self.assertEqual({name: browser.decode(data) for name, data in files}, wanted)

    @unittest.skipIf(browser.BROWSER == "firefox", "the page's files are the same in every browser")
    def test_a_save_outside_the_folder_replaces_none_of_the_pages_files(self):
        # Natively these folders do not exist; in the page they hold its own files.
        picture = samples()["shapes.pcx"]
        kernel = bundled_kernels("floatmix")["blur.txt"]
        before = self.bundled_files()
        self.check([("floatmix", kernel, picture, ["-d", name]) for name in
                    ("/convolver/output", "/bundled/samples/shapes.pcx", "/bundled/kernels/floatmix/x.txt")])
        self.assertEqual(self.bundled_files(), before)

    @unittest.skipIf(browser.BROWSER == "firefox", "the interface is the same in every browser")
    def test_a_request_that_names_no_program_is_refused(self):
        answers = self.driver.execute_async_script("""
            const done = arguments[0];
            const bytes = new Uint8Array(1);
            Promise.all(['toString', 'FLOATMIX', 'mixcheck', undefined].map((program) =>
              window.convolver.run({program, kernel: bytes, picture: bytes})
                .then(() => 'ran', (problem) => problem.constructor.name + ': ' + problem.message))).then(done);""")
        self.assertEqual(answers, ['TypeError: convolver.run: program must be "floatmix" or "fixedmix"'] * 4)

    def test_every_bundled_kernel_on_every_sample(self):
        pictures = samples()
        cases = []
        for program in PROGRAMS:
            for kernel in bundled_kernels(program).values():
                for picture in pictures.values():
                    cases.append((program, kernel, picture, ["-d", "OUT.PCX"]))
        self.check(cases)

    def test_random_kernels_pictures_and_arguments(self):
        rng = random.Random(14)
        pictures = samples()
        cases = [(rng.choice(PROGRAMS), random_kernel(rng), random_picture(rng, pictures), random_arguments(rng))
                 for _ in range(300)]
        self.check(cases)


if __name__ == "__main__":
    browser.skip_unless_installed()
    unittest.main(argv=[sys.argv[0]], verbosity=2)
