"""topcx and frompcx against the peers: pictures made by Pillow and ImageMagick go in, the PCX
files come out in the programs' format, and results come back as PNG through their palette.
"""

import io
import os
import pty
import random
import signal
import struct
import subprocess
import time

from PIL import Image

import pcxref
from interop_case import BUILD, COMMANDS, SOURCE, InteropCase, main
from interop_case import run_command as command


def command_at(path, *args):
    return subprocess.run([path, *args], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          check=False)


def gray_image(rows):
    picture = Image.new("L", (len(rows[0]), len(rows)))
    picture.putdata([v for row in rows for v in row])
    return picture


class PictureCommands(InteropCase):
    def topcx(self, source):
        out = self.path("out.pcx")
        run = command("topcx", source, out)
        self.assertEqual(run.returncode, 0, run.stderr)
        picture = pcxref.read(out)
        header = picture.header
        self.assertEqual((header["manufacturer"], header["version"], header["encoding"], header["bits_per_pixel"],
                          header["planes"], picture.width, picture.height, header["bytes_per_line"]),
                         (10, 5, 1, 8, 1, 320, 200, 320))
        self.assertEqual((picture.marker, picture.palette), (12, pcxref.gray_ramp()))
        return [list(row) for row in picture.indices()]

    def test_gray_320_by_200_round_trip_is_exact(self):
        gray = pcxref.gray_picture()
        gray_image(gray).save(self.path("gray.png"))
        self.assertEqual(self.topcx(self.path("gray.png")), gray)
        run = command("frompcx", self.path("out.pcx"), self.path("back.png"))
        self.assertEqual(run.returncode, 0, run.stderr)
        with Image.open(self.path("back.png")) as back:
            self.assertEqual(back.format, "PNG")
            self.assertEqual(list(back.convert("L").getdata()), [v for row in gray for v in row])

    def test_wider_picture_is_cut_equally_on_both_sides(self):
        wide = [[(x * 7 + y) % 256 for x in range(400)] for y in range(200)]
        gray_image(wide).save(self.path("wide.png"))
        self.assertEqual(self.topcx(self.path("wide.png")), [row[40:360] for row in wide])

    def test_taller_picture_is_cut_equally_at_top_and_bottom(self):
        tall = [[(x + y * 3) % 256 for x in range(320)] for y in range(301)]
        gray_image(tall).save(self.path("tall.png"))
        self.assertEqual(self.topcx(self.path("tall.png")), tall[50:250])

    def test_smaller_picture_is_scaled_up_to_cover(self):
        # 100 x 100 quadrants scale to 320 x 320, of which rows 60..259 are kept.
        quadrants = [[(40 if x < 50 else 200) + (0 if y < 50 else 10) for x in range(100)] for y in range(100)]
        gray_image(quadrants).save(self.path("small.png"))
        got = self.topcx(self.path("small.png"))
        for x, y, want in ((20, 20, 40), (300, 20, 200), (20, 180, 50), (300, 180, 210)):
            self.assertEqual(got[y][x], want, (x, y))

    def test_colour_becomes_ppmtopgm_s_luminance(self):
        # Random colours at 8 and at 16 bits a sample, 320 x 200 so that nothing is scaled: the gray
        # levels are netpbm's own, ppmtopgm's then (16 bits) pamdepth's to 255.
        rng = random.Random(19)
        for maxval in (255, 65535):
            with self.subTest(maxval=maxval):
                samples = [rng.randrange(maxval + 1) for _ in range(320 * 200 * 3)]
                size = "B" if maxval == 255 else "H"
                with open(self.path("colour.ppm"), "wb") as file:
                    file.write(b"P6 320 200 %d\n" % maxval + struct.pack(f">{len(samples)}{size}", *samples))
                gray = subprocess.run(f"ppmtopgm {self.path('colour.ppm')} | pamdepth 255 | pnmtopng",
                                      shell=True, stdout=subprocess.PIPE, check=True).stdout
                with Image.open(io.BytesIO(gray)) as png:
                    want = list(png.getdata())
                self.assertEqual([v for row in self.topcx(self.path("colour.ppm")) for v in row], want)

    def test_each_pixel_scaled_down_is_the_mean_of_those_under_it(self):
        # 960 x 600 to 320 x 200: each kept pixel covers 3 x 3 of the picture, and is their mean
        # rounded half up.
        big = [[(x * 13 + y * 7 + (x * y) % 11) % 256 for x in range(960)] for y in range(600)]
        gray_image(big).save(self.path("big.png"))
        want = [[(sum(big[3 * y + j][3 * x + i] for j in range(3) for i in range(3)) * 2 + 9) // 18
                 for x in range(320)] for y in range(200)]
        self.assertEqual(self.topcx(self.path("big.png")), want)

    def test_webp_comes_in_through_dwebp(self):
        # A lossless WebP gives the same picture as a PNG of the same pixels.
        rng = random.Random(5)
        colour = Image.frombytes("RGB", (500, 300), bytes(rng.randrange(256) for _ in range(500 * 300 * 3)))
        colour.save(self.path("colour.webp"), lossless=True)
        colour.save(self.path("colour.png"))
        self.assertEqual(self.topcx(self.path("colour.webp")), self.topcx(self.path("colour.png")))

    def test_colour_jpeg_from_imagemagick_becomes_its_luminance(self):
        subprocess.run(["/usr/bin/convert", "-size", "640x400", "xc:#ff0000", "-quality", "100",
                        self.path("red.jpg")], check=True)
        got = self.topcx(self.path("red.jpg"))
        # Luminance of pure red: 0.299 x 255 = 76; the JPEG round trip may move it slightly.
        self.assertTrue(all(abs(v - 76) <= 2 for row in got for v in row))

    def test_plain_netpbm_pictures_come_through_as_their_gray_levels(self):
        # The plain (text) forms of netpbm's formats are pictures, not text to draw.
        gray = pcxref.gray_picture()
        with open(self.path("plain.pgm"), "w") as file:
            file.write("P2\n320 200\n255\n" + "\n".join(" ".join(map(str, row)) for row in gray) + "\n")
        self.assertEqual(self.topcx(self.path("plain.pgm")), gray)

    def test_pcx_pictures_come_through_as_their_gray_levels(self):
        # The programs' own kind of picture, and the 24-bit one ImageMagick writes of it, which
        # the programs' hint sends to topcx.
        gray = pcxref.gray_picture()
        pcxref.write(self.path("gray.pcx"), gray, pcxref.gray_ramp())
        self.assertEqual(self.topcx(self.path("gray.pcx")), gray)
        subprocess.run(["/usr/bin/convert", self.path("gray.pcx"), "-type", "TrueColor", self.path("rgb.pcx")],
                       check=True)
        self.assertEqual(pcxref.read(self.path("rgb.pcx")).header["planes"], 3)
        self.assertEqual(self.topcx(self.path("rgb.pcx")), gray)

    def test_frompcx_shows_a_result_through_its_own_palette(self):
        for _, result, rows, palette in self.our_results():
            run = command("frompcx", result, self.path("result.png"))
            self.assertEqual(run.returncode, 0, run.stderr)
            with Image.open(self.path("result.png")) as png:
                self.assertEqual(png.convert("RGB").tobytes(), pcxref.colours_through(rows, pcxref.six_bit(palette)))

    def test_failures_leave_the_destination_alone(self):
        with open(self.path("keep.pcx"), "wb") as file:
            file.write(b"old")
        with open(self.path("not-a-picture.pcx"), "wb") as file:
            file.write(b"\x0a\x05" + bytes(40))
        with open(self.path("notes.txt"), "w") as file:
            file.write("my notes\nare no picture\n")
        cases = [
            ("topcx", [self.path("notes.txt"), self.path("keep.pcx")], 1, "notes.txt is ASCII text, not a picture"),
            ("topcx", [self.path("notes.txt"), self.path("new.pcx")], 1, "notes.txt is ASCII text, not a picture"),
            ("topcx", [self.path("missing.png"), self.path("keep.pcx")], 1, "topcx: cannot read"),
            ("frompcx", [self.path("not-a-picture.pcx"), self.path("keep.pcx")], 1, "frompcx: cannot read"),
            ("topcx", [self.path("keep.pcx")], 2, "usage: topcx IN OUT.pcx"),
            ("frompcx", [], 2, "usage: frompcx IN.pcx OUT.png"),
        ]
        for name, args, status, message in cases:
            with self.subTest(name=name, args=args):
                run = command(name, *args)
                self.assertEqual(run.returncode, status)
                self.assertIn(message, run.stderr.decode())
                with open(self.path("keep.pcx"), "rb") as file:
                    self.assertEqual(file.read(), b"old")
        self.assertEqual(sorted(os.listdir(self.work)), ["keep.pcx", "not-a-picture.pcx", "notes.txt"])

    def test_results_of_the_programs_go_back_to_png(self):
        # A picture through topcx, a kernel run, and frompcx: the whole everyday chain.
        gray = pcxref.gray_picture()
        gray_image(gray).save(self.path("in.png"))
        self.topcx(self.path("in.png"))
        kernel = os.path.join(SOURCE, "kernels", "floatmix", "identity.txt")
        run = pcxref.run_program(BUILD, "floatmix", kernel, self.path("out.pcx"), "-d",
                                 self.path("result.pcx"))
        self.assertEqual(run.returncode, 0)
        self.assertEqual(command("frompcx", self.path("result.pcx"), self.path("result.png")).returncode, 0)
        with Image.open(self.path("result.png")) as png:
            self.assertEqual(list(png.convert("L").getdata()),
                             [v & 0xFC for row in pcxref.framed(gray) for v in row])


class PictureCommandsAtTheEdges(InteropCase):
    """Names and destinations a user can give, and the ways a run can end."""

    def setUp(self):
        super().setUp()
        gray_image(pcxref.gray_picture()).save(self.path("in.png"))
        pcxref.write(self.path("in.pcx"), pcxref.gray_picture(), pcxref.gray_ramp())

    def run_in_work(self, name, *args, **options):
        options = {"stdin": subprocess.DEVNULL, "stdout": subprocess.PIPE, "stderr": subprocess.PIPE, **options}
        return subprocess.run([os.path.join(COMMANDS, name), *args], cwd=self.work, check=False, **options)

    def test_a_folder_as_destination_fails_and_leaves_it_empty(self):
        os.mkdir(self.path("folder"))
        for name, source in (("topcx", "in.png"), ("frompcx", "in.pcx")):
            for destination in ("folder", "folder/"):
                with self.subTest(name=name, destination=destination):
                    run = self.run_in_work(name, source, destination)
                    self.assertEqual(run.returncode, 1, run.stderr)
                    self.assertIn(f"{name}: cannot write {destination}", run.stderr.decode())
                    self.assertEqual(os.listdir(self.path("folder")), [])
        self.assertEqual(sorted(os.listdir(self.work)), ["folder", "in.pcx", "in.png"])

    def test_names_beginning_with_a_dash_or_ending_in_a_newline_are_names(self):
        # Each name is one a tool would take as its option, or one that a command substitution cuts.
        os.rename(self.path("in.png"), self.path("-verbose.png"))
        os.rename(self.path("in.pcx"), self.path("-verbose"))
        for folder in ("-d", "-", "ends in a newline\n"):
            os.mkdir(self.path(folder))
        cases = [
            ("topcx", "-verbose.png", "-verbose.pcx"),
            ("topcx", "-verbose", "-d/out.pcx"),
            ("topcx", "-verbose.png", "-/-quiet"),
            ("frompcx", "-verbose", "-d/-verbose.png"),
            ("frompcx", "-verbose", "ends in a newline\n/out.png"),
            ("topcx", "-verbose.png", "ends in a newline\n/out.pcx"),
        ]
        for name, source, destination in cases:
            with self.subTest(name=name, source=source, destination=destination):
                run = self.run_in_work(name, source, destination, timeout=60)
                self.assertEqual(run.returncode, 0, run.stderr)
                with Image.open(self.path(destination)) as picture:
                    self.assertEqual(list(picture.convert("L").getdata()),
                                     [v for row in pcxref.gray_picture() for v in row])
        for folder in ("-d", "-", "ends in a newline\n"):
            self.assertFalse([n for n in os.listdir(self.path(folder)) if n.startswith(".")], folder)

    def test_an_interrupted_final_copy_leaves_no_partial_file(self):
        # A cat that copies a little of the finished picture into the destination's folder, says so
        # and waits: the signal comes while the partial file is there, to the whole process group as
        # a Ctrl-C or a service stop sends it.
        tools = self.path("tools")
        os.mkdir(tools)
        with open(os.path.join(tools, "cat"), "w") as file:
            file.write("#!/bin/sh\n"
                       "case $(readlink /proc/$$/fd/1) in\n"
                       "  */out/.*) head -c 100 \"$@\"; : > \"$COPY_STARTED\"; exec sleep 60 ;;\n"
                       "esac\n"
                       "exec /bin/cat \"$@\"\n")
        os.chmod(os.path.join(tools, "cat"), 0o755)
        os.mkdir(self.path("out"))
        started = self.path("copy-started")
        environment = dict(os.environ, PATH=f"{tools}:{os.environ['PATH']}", COPY_STARTED=started)
        for name, source in (("topcx", "in.pcx"), ("frompcx", "in.pcx")):
            for number, status in ((signal.SIGINT, 130), (signal.SIGTERM, 143)):
                with self.subTest(name=name, signal=number.name):
                    for left in [started] + [os.path.join(self.path("out"), n) for n in os.listdir(self.path("out"))]:
                        if os.path.exists(left):
                            os.unlink(left)
                    run = subprocess.Popen([os.path.join(COMMANDS, name), self.path(source), self.path("out/result")],
                                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL, env=environment, start_new_session=True)
                    deadline = time.monotonic() + 60
                    while not os.path.exists(started) and run.poll() is None and time.monotonic() < deadline:
                        time.sleep(0.02)
                    self.assertTrue(os.path.exists(started), "the copy never started")
                    self.assertTrue(os.listdir(self.path("out")), "no partial file to interrupt")
                    os.killpg(run.pid, number)
                    self.assertEqual(run.wait(timeout=30), status)
                    self.assertEqual(os.listdir(self.path("out")), [])

    def test_a_helper_planted_beside_a_copy_never_runs(self):
        # An installed topcx copied into a sticky folder everyone may write, as /tmp is: the helper
        # it would find beside the copy is one that someone else could have put there.
        # The build keeps the script it installs in installed/.
        installed = os.path.join(BUILD, "installed") if COMMANDS == BUILD else COMMANDS
        shared = self.path("shared")
        os.makedirs(os.path.join(shared, "bin"))
        os.chmod(shared, 0o1777)
        with open(os.path.join(installed, "topcx"), "rb") as source, open(os.path.join(shared, "bin", "topcx"), "wb") as copy:
            copy.write(source.read())
        os.chmod(os.path.join(shared, "bin", "topcx"), 0o755)
        planted = os.path.join(shared, "libexec", "convolver", "convolver-topcx")
        os.makedirs(os.path.dirname(planted))
        ran = self.path("planted-helper-ran")
        with open(planted, "w") as file:
            file.write(f"#!/bin/sh\n: > '{ran}'\nexec cat\n")
        os.chmod(planted, 0o755)
        libexec = os.path.join(shared, "libexec")
        ways = [("a folder others may write", lambda: os.chmod(libexec, 0o777))]
        if os.geteuid() == 0:
            ways.append(("a folder of another user", lambda: (os.chmod(libexec, 0o755),
                                                              os.chown(libexec, 65534, 65534))))
        for way, plant in ways:
            with self.subTest(way):
                plant()
                run = command_at(os.path.join(shared, "bin", "topcx"), self.path("in.png"), self.path("out.pcx"))
                self.assertEqual(run.returncode, 1)
                self.assertIn("topcx: refusing the helper", run.stderr.decode())
                self.assertFalse(os.path.exists(ran))
                self.assertFalse(os.path.exists(self.path("out.pcx")))

    def test_names_on_a_terminal_are_escaped_and_kept_for_a_pipe(self):
        # A name that would set the window title and fake a line of its own.
        name = "x\x1b]0;owned\x07\nfake line\x9b\\.png"
        escaped = "x\\033]0;owned\\007\\012fake line\\302\\233\\\\.png"
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)
        environment = dict(os.environ, LC_ALL="C.UTF-8")
        for command_name, destination in (("topcx", "out.pcx"), ("frompcx", "out.png")):
            with self.subTest(command_name):
                run = self.run_in_work(command_name, name, destination, stderr=slave, env=environment)
                self.assertEqual(run.returncode, 1)
                shown = os.read(master, 4096).decode()
                self.assertIn(f"{command_name}: cannot read {escaped}", shown)
                self.assertNotIn("\x1b", shown)
                piped = self.run_in_work(command_name, name, destination, env=environment)
                self.assertIn(f"{command_name}: cannot read {name}".encode(), piped.stderr)
        os.close(slave)


if __name__ == "__main__":
    main()
