"""netpbm's pcxtoppm reads our results; pictures that ppmtopcx -8bit writes load into our programs."""

import os
import subprocess

import pcxref
from interop_case import BUILD, SOURCE, InteropCase, main, run_command


def pcxtoppm(path):
    ppm = subprocess.run(["pcxtoppm", "-quiet", path], check=True, stdout=subprocess.PIPE).stdout
    width, height, channels, pixels = pcxref.read_ppm(ppm)
    assert (width, height, channels) == (320, 200, 3)
    return pixels


def ppmtopcx(pgm, out):
    with open(out, "wb") as file:
        subprocess.run(["ppmtopcx", "-quiet", "-8bit", pgm], check=True, stdout=file)


class Netpbm(InteropCase):
    def test_pcxtoppm_reads_our_results(self):
        self.check_peer_reads_ours(pcxtoppm)

    def test_ppmtopcx_pictures_load_as_written(self):
        gray = pcxref.gray_picture()
        pcxref.write_pgm(self.path("gray.pgm"), gray)
        ppmtopcx(self.path("gray.pgm"), self.path("netpbm.pcx"))
        self.check_we_read_peers(self.path("netpbm.pcx"), gray, pcxtoppm)

    def test_ppmtopcx_odd_width_has_odd_bytes_per_line(self):
        # ppmtopcx writes bytes per line 321 for a 321-pixel line, where the PCX format asks for an
        # even count. Lines are as long as the field says: columns 0..319 are shown, 320 is dropped.
        gray = pcxref.gray_picture(width=321)
        pcxref.write_pgm(self.path("gray321.pgm"), gray)
        ppmtopcx(self.path("gray321.pgm"), self.path("netpbm321.pcx"))
        self.assertEqual(pcxref.read(self.path("netpbm321.pcx")).header["bytes_per_line"], 321)
        self.check_we_read_peers(self.path("netpbm321.pcx"), gray, pcxtoppm)

    def test_ppmtopcx_palette_is_no_gray_ramp_so_indices_are_no_intensities(self):
        # ppmtopcx orders its palette by its own rule. The programs convolve colour indices, so a
        # blur of such a picture mixes indices, not gray levels; topcx writes the gray ramp instead.
        gray = pcxref.gray_picture()
        pcxref.write_pgm(self.path("gray.pgm"), gray)
        ppmtopcx(self.path("gray.pgm"), self.path("netpbm.pcx"))
        peer = pcxref.read(self.path("netpbm.pcx"))
        self.assertNotEqual(peer.palette, pcxref.gray_ramp())
        self.assertEqual(run_command("topcx", self.path("gray.pgm"), self.path("ramp.pcx")).returncode, 0)
        blurred = {}
        for name in ("netpbm", "ramp"):
            out = self.path(f"{name}-blur.pcx")
            kernel = os.path.join(SOURCE, "kernels", "floatmix", "blur.txt")
            self.assertEqual(pcxref.run_program(BUILD, "floatmix", kernel, self.path(f"{name}.pcx"),
                                                "-d", out).returncode, 0)
            blurred[name] = pcxtoppm(out)
        differing = sum(1 for a, b in zip(blurred["netpbm"], blurred["ramp"]) if a != b) // 3
        self.assertGreater(differing, 10000, "a blur of ppmtopcx's indices should not look like a gray blur")


if __name__ == "__main__":
    main()
