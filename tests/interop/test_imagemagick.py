"""ImageMagick 6 (convert, identify) reads our results; the paletted PCX pictures it writes load
into our programs, and the 24-bit ones it writes for gray pictures get our documented messages."""

import subprocess

import pcxref
from interop_case import PROGRAMS, InteropCase, main

CONVERT = "/usr/bin/convert"
IDENTIFY = "/usr/bin/identify"


def im_rgb(path):
    return subprocess.run([CONVERT, path, "-depth", "8", "rgb:-"], check=True, stdout=subprocess.PIPE).stdout


def convert(*args):
    subprocess.run([CONVERT, *args], check=True)


class ImageMagick(InteropCase):
    def test_identify_sees_a_320_by_200_pcx_picture(self):
        for _, result, _, _ in self.our_results():
            described = subprocess.run([IDENTIFY, "-format", "%m %w %h %k", result], check=True,
                                       stdout=subprocess.PIPE, text=True).stdout
            self.assertEqual(described, "PCX 320 200 256")

    def test_convert_reads_our_results(self):
        self.check_peer_reads_ours(im_rgb)

    def test_paletted_pictures_load_as_written(self):
        # ImageMagick writes one 8-bit plane with a palette only for a picture it holds as
        # paletted and not gray: here a gray picture read from a paletted PNG.
        gray = pcxref.gray_picture()
        pcxref.write_pgm(self.path("gray.pgm"), gray)
        convert(self.path("gray.pgm"), "png8:" + self.path("gray8.png"))
        convert(self.path("gray8.png"), self.path("im.pcx"))
        self.check_we_read_peers(self.path("im.pcx"), gray, im_rgb)

    def test_odd_width_has_odd_bytes_per_line(self):
        gray = pcxref.gray_picture(width=319)
        pcxref.write_pgm(self.path("gray319.pgm"), gray)
        convert(self.path("gray319.pgm"), "png8:" + self.path("gray319.png"))
        convert(self.path("gray319.png"), self.path("im319.pcx"))
        self.assertEqual(pcxref.read(self.path("im319.pcx")).header["bytes_per_line"], 319)
        # Column 319 is not in the picture and keeps colour 0 on the Screen; the frame hides it.
        self.check_we_read_peers(self.path("im319.pcx"), gray, im_rgb)

    def test_gray_picture_is_written_as_24_bits_even_when_asked_for_a_palette(self):
        gray = pcxref.gray_picture()
        pcxref.write_pgm(self.path("gray.pgm"), gray)
        convert(self.path("gray.pgm"), "-type", "Palette", self.path("im24.pcx"))
        peer = pcxref.read(self.path("im24.pcx"))
        self.assertEqual((peer.header["bits_per_pixel"], peer.header["planes"]), (8, 3))
        # No palette trailer: the palette message appears unless the byte at length - 769
        # happens to be a marker. The picture is not shown, so the result is colour 0 throughout.
        palette_message = "" if peer.marker in (10, 12) else "Could Not Obtain Palette from PCX File -9"
        for program in PROGRAMS:
            with self.subTest(program):
                result = self.path(f"{program}-im24.pcx")
                run = self.run_identity(program, self.path("im24.pcx"), result)
                self.assertEqual(pcxref.messages(run), palette_message + "Could Not Display the PCX Picture -6")
                self.assertEqual(set(b"".join(pcxref.read(result).indices())), {0})


if __name__ == "__main__":
    main()
