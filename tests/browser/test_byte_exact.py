"""window.convolver.run in Chromium or Firefox against the native programs, byte for byte: standard output, exit
status and every file created or changed, for every bundled kernel on every sample and for random
kernels, pictures and arguments from a fixed seed."""

import io
import os
import random
import shutil
import subprocess
import struct
import sys
import unittest

import numpy
from PIL import Image, ImageCms, PngImagePlugin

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
                    self.assertEqual(page[3], native[3], "standard error")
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

    @unittest.skipIf(browser.BROWSER == "firefox", "the page's file system is the same in every browser")
    def test_a_save_outside_the_runs_folder_is_a_save_the_run_cannot_make(self):
        # Each fails as a save into a folder that is not there does natively, and leaves nothing for
        # later runs: not a file in another folder, not a folder a later run would be given.
        picture = samples()["shapes.pcx"]
        kernel = bundled_kernels("floatmix")["blur.txt"]
        outside = ["/tmp/kept.pcx", "/run-5", "/run-12", "/run-40", "../up.pcx", "/home/web_user/x.pcx", "/x.pcx",
                   "/dev/null", "/dev/stdout", "/proc/self/fd/1", "/dev/shm/tmp/x.pcx"]
        native_stdout, native_status, _, _ = browser.run_native("floatmix", kernel, picture, ["-d", "missing/x.pcx"],
                                                             self.work)
        answers = browser.run_in_page(self.driver, [("floatmix", kernel, picture, ["-d", name]) for name in outside])
        for name, (stdout, status, files, _) in zip(outside, answers):
            with self.subTest(name):
                self.assertEqual(status, native_status)
                self.assertEqual(stdout, native_stdout.replace(b"missing/x.pcx", name.encode()))
                self.assertEqual(files, {})
        left = self.driver.execute_script("""
            return ['/tmp/kept.pcx', '/run-5', '/run-12', '/run-40', '/up.pcx', '/x.pcx', '/home/web_user/x.pcx']
              .filter((path) => Module.FS.analyzePath(path).exists);""")
        self.assertEqual(left, [])
        # Forty runs later each still has a fresh folder of its own.
        self.check([("floatmix", kernel, picture, ["-d", "out.pcx"])] * 40)

    def page_topcx(self, pictures):
        """window.convolver.topcx on each picture's bytes: the PCX bytes, or the reason it refused."""
        answers = self.driver.execute_async_script("""
            const [pictures, done] = arguments;
            const bytes = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
            const text = (data) => { let s = ''; for (const b of data) s += String.fromCharCode(b); return btoa(s); };
            (async () => {
              const answers = [];
              for (const picture of pictures) {
                answers.push(await window.convolver.topcx(bytes(picture)).then((pcx) => ({pcx: text(pcx)}),
                                                                              (problem) => ({problem: problem.message})));
              }
              done(answers);
            })();""", [browser.encode(picture) for picture in pictures])
        return [browser.decode(a["pcx"]) if "pcx" in a else a["problem"] for a in answers]

    def native_topcx(self, name, data):
        path = os.path.join(self.work, name)
        with open(path, "wb") as file:
            file.write(data)
        result = os.path.join(self.work, "topcx.pcx")
        subprocess.run([os.path.join(browser.BUILD, "topcx"), path, result], check=True)
        with open(result, "rb") as file:
            return file.read()

    @staticmethod
    def photo_like(rng, width, height, channels):
        """Smooth gradients with noise and sharp edges, as a photo has them."""
        y, x = numpy.mgrid[0:height, 0:width]
        layers = [(x * (3 + c) + y * (5 - c)) * 255 // max(1, width * 3 + height * 5) for c in range(channels)]
        picture = numpy.stack(layers, axis=-1) + rng.integers(-20, 21, size=(height, width, channels))
        picture[(x // 37 + y // 23) % 5 == 0] = 255 - picture[(x // 37 + y // 23) % 5 == 0]
        return numpy.clip(picture, 0, 255).astype(numpy.uint8)

    @staticmethod
    def png(array, mode, **options):
        out = io.BytesIO()
        Image.fromarray(array.squeeze(-1) if mode == "L" else array, mode).save(out, "PNG", **options)
        return out.getvalue()

    def test_topcx_of_plain_pngs_and_lossless_webp_is_the_commands_byte_for_byte(self):
        # 8-bit RGB and gray PNGs with no alpha and no colour chunks, of sizes that need no scaling,
        # scaling up or down, or cutting on one side only; and lossless WebP, which dwebp decodes.
        rng = numpy.random.default_rng(21)
        sizes = [(320, 200), (641, 469), (100, 100), (2560, 1600), (1, 1000), (1000, 1), (7, 3), (321, 200),
                 (320, 201), (333, 777)]
        pictures = []
        for width, height in sizes:
            pictures.append((f"{width} x {height} RGB PNG", "png", self.png(self.photo_like(rng, width, height, 3), "RGB")))
            pictures.append((f"{width} x {height} gray PNG", "png", self.png(self.photo_like(rng, width, height, 1), "L")))
        for width, height in ((641, 469), (320, 200)):
            out = io.BytesIO()
            Image.fromarray(self.photo_like(rng, width, height, 3), "RGB").save(out, "WEBP", lossless=True)
            pictures.append((f"{width} x {height} lossless WebP", "webp", out.getvalue()))
        page = self.page_topcx([picture for _, _, picture in pictures])
        for (name, extension, picture), got in zip(pictures, page):
            with self.subTest(name):
                self.assertEqual(got, self.native_topcx(f"plain.{extension}", picture))

    def test_topcx_of_other_pictures_differs_by_what_the_decoders_do(self):
        """PNGs with alpha, with a gamma, sRGB or iCCP chunk, of 16 bits, JPEGs and lossy WebP: the browser
        and netpbm (or dwebp) decode them each in its own way. Prints how many of the 64000 pixels differ and by how much."""
        rng = numpy.random.default_rng(22)
        rgb = self.photo_like(rng, 1024, 683, 3)
        alpha = numpy.concatenate([rgb, rng.integers(0, 256, size=(683, 1024, 1), dtype=numpy.uint8)], axis=-1)
        gamma = PngImagePlugin.PngInfo()
        gamma.add(b"gAMA", struct.pack(">I", 45455))
        srgb = PngImagePlugin.PngInfo()
        srgb.add(b"sRGB", b"\x00")
        wide = Image.fromarray((self.photo_like(rng, 1024, 683, 1).squeeze(-1).astype(numpy.uint16) * 257 +
                                rng.integers(0, 257, size=(683, 1024)).astype(numpy.uint16)), "I;16")
        sixteen = io.BytesIO()
        wide.save(sixteen, "PNG")
        jpegs = {}
        for quality in (75, 95):
            out = io.BytesIO()
            Image.fromarray(rgb, "RGB").save(out, "JPEG", quality=quality)
            jpegs[f"JPEG quality {quality}"] = out.getvalue()
        lossy = io.BytesIO()
        Image.fromarray(rgb, "RGB").save(lossy, "WEBP", quality=80)
        jpegs["lossy WebP quality 80"] = lossy.getvalue()
        # A profile far from sRGB, so that applying it would show.
        profile = ImageCms.ImageCmsProfile(ImageCms.createProfile("LAB")).tobytes()
        cases = {"PNG with alpha": self.png(alpha, "RGBA"), "PNG with gAMA": self.png(rgb, "RGB", pnginfo=gamma),
                 "PNG with iCCP": self.png(rgb, "RGB", icc_profile=profile),
                 "PNG with sRGB": self.png(rgb, "RGB", pnginfo=srgb), "16-bit gray PNG": sixteen.getvalue(), **jpegs}
        page = self.page_topcx(list(cases.values()))
        for (name, picture), got in zip(cases.items(), page):
            ours = numpy.asarray(Image.open(io.BytesIO(got))).astype(int)
            extension = "webp" if "WebP" in name else "jpg" if "JPEG" in name else "png"
            native = numpy.asarray(Image.open(io.BytesIO(self.native_topcx(f"other.{extension}", picture)))).astype(int)
            difference = numpy.abs(ours - native)
            print(f"measured: {browser.BROWSER} {name}: {int((difference > 0).sum())} of 64000 pixels differ, "
                  f"by at most {int(difference.max())}", file=sys.stderr)
            # A decoder's own rounding, not another picture: most pixels within a few levels.
            self.assertLess(int((difference > 4).sum()), 64000 // 2, name)

    def test_topcx_refuses_what_is_no_png_jpeg_or_webp(self):
        gif = io.BytesIO()
        Image.new("L", (4, 4)).save(gif, "GIF")
        png = self.png(numpy.zeros((4, 4, 3), numpy.uint8), "RGB")
        answers = self.page_topcx([gif.getvalue(), b"my notes\n", b"", png[:40]])
        self.assertEqual(answers[:3], ["convolver.topcx: not a PNG, JPEG or WebP picture"] * 3)
        self.assertTrue(answers[3].startswith("convolver.topcx: the browser cannot decode this PNG picture"),
                        answers[3])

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
