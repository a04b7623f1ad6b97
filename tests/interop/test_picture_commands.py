"""topcx and frompcx against the peers: pictures made by Pillow and ImageMagick go in, the PCX
files come out in the programs' format, and results come back as PNG through their palette.
"""

import os
import subprocess

from PIL import Image

import pcxref
from interop_case import BUILD, SOURCE, InteropCase, main
from interop_case import run_command as command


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

    def test_colour_jpeg_from_imagemagick_becomes_its_luminance(self):
        subprocess.run(["/usr/bin/convert", "-size", "640x400", "xc:#ff0000", "-quality", "100",
                        self.path("red.jpg")], check=True)
        got = self.topcx(self.path("red.jpg"))
        # Luminance of pure red: 0.299 x 255 = 76; the JPEG round trip may move it slightly.
        self.assertTrue(all(abs(v - 76) <= 2 for row in got for v in row))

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


if __name__ == "__main__":
    main()
