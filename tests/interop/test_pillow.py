"""Pillow (Debian's python3-pil) reads our results with their exact indices and palette; the PCX
pictures it writes, gray ("L") and paletted ("P"), load into our programs."""

from PIL import Image

import pcxref
from interop_case import InteropCase, main


def pillow_rgb(path):
    with Image.open(path) as picture:
        return picture.convert("RGB").tobytes()


def pillow_image(rows, mode="L"):
    picture = Image.new(mode, (len(rows[0]), len(rows)))
    picture.putdata([v for row in rows for v in row])
    return picture


class Pillow(InteropCase):
    def test_pillow_reads_our_indices_and_palette(self):
        for program, result, rows, palette in self.our_results():
            with self.subTest(program), Image.open(result) as picture:
                self.assertEqual((picture.format, picture.mode, picture.size), ("PCX", "P", (320, 200)))
                self.assertEqual(list(picture.getdata()), [v for row in rows for v in row])
                self.assertEqual(bytes(picture.getpalette()[:768]), pcxref.six_bit(palette))

    def test_pillow_colours_of_our_results(self):
        self.check_peer_reads_ours(pillow_rgb)

    def test_gray_pictures_are_version_5_with_the_gray_ramp(self):
        # Pillow writes an "L" picture as version 5, 8 bits, one plane, with the gray ramp in
        # index order: the indices are the gray levels, as the programs expect.
        gray = pcxref.gray_picture()
        pillow_image(gray).save(self.path("pillow.pcx"))
        peer = pcxref.read(self.path("pillow.pcx"))
        self.assertEqual((peer.header["version"], peer.marker), (5, 12))
        self.assertEqual(peer.palette, pcxref.gray_ramp())
        self.assertEqual([list(row) for row in peer.indices()], gray)
        self.check_we_read_peers(self.path("pillow.pcx"), gray, pillow_rgb)

    def test_odd_width_is_padded_to_even_bytes_per_line(self):
        gray = pcxref.gray_picture(width=321, height=201)
        pillow_image(gray).save(self.path("pillow321.pcx"))
        self.assertEqual(pcxref.read(self.path("pillow321.pcx")).header["bytes_per_line"], 322)
        self.check_we_read_peers(self.path("pillow321.pcx"), gray, pillow_rgb)

    def test_paletted_pictures_load_as_written(self):
        # A "P" picture keeps its own palette order: here the ramp reversed, so index i is gray 255 - i.
        gray = pcxref.gray_picture()
        picture = pillow_image([[255 - v for v in row] for row in gray], mode="P")
        picture.putpalette(bytes(v for i in range(256) for v in (255 - i,) * 3))
        picture.save(self.path("pillow-p.pcx"))
        self.check_we_read_peers(self.path("pillow-p.pcx"), gray, pillow_rgb)


if __name__ == "__main__":
    main()
