"""The two directions every peer is tested in, shared by the peers' tests.

Each test script runs as: test_PEER.py SOURCE_DIR BUILD_DIR. The picture commands run from
BUILD_DIR, where the build puts them beside the programs, or from the folder that
CONVOLVER_COMMANDS names (an installed bin folder)."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import pcxref

SOURCE, BUILD = (os.path.abspath(p) for p in sys.argv[1:3])
PROGRAMS = ("floatmix", "fixedmix")
COMMANDS = os.environ.get("CONVOLVER_COMMANDS") or BUILD


def run_command(name, *args):
    """Runs one of the picture commands, topcx or frompcx."""
    return subprocess.run([os.path.join(COMMANDS, name), *args], stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)


class InteropCase(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix=f"convolver-interop-{os.getpid()}-")
        self.addCleanup(shutil.rmtree, self.work)

    def path(self, name):
        return os.path.join(self.work, name)

    def run_identity(self, program, picture, result):
        return pcxref.run_program(BUILD, program, pcxref.identity_kernel(SOURCE, program), picture, "-d", result)

    def our_results(self):
        """Results saved by both programs whose Screen and colour table are known apart from them:
        an identity run over a picture that uses every index with 256 distinct colours.
        Yields (name, result file, rows of indices, 768-byte palette)."""
        source_rows = pcxref.gray_picture()
        palette = pcxref.coloured_palette()
        source = self.path("coloured.pcx")
        pcxref.write(source, source_rows, palette)
        for program in PROGRAMS:
            result = self.path(f"{program}-result.pcx")
            run = self.run_identity(program, source, result)
            self.assertEqual(run.returncode, 0, run.stdout[:200])
            yield program, result, pcxref.framed(source_rows), palette

    def check_peer_reads_ours(self, decode_rgb):
        """decode_rgb(path) -> the peer's RGB bytes of the picture, row by row."""
        for program, result, rows, palette in self.our_results():
            with self.subTest(program):
                got = decode_rgb(result)
                want = pcxref.colours_through(rows, pcxref.six_bit(palette))
                self.assertEqual(len(got), len(want))
                differing = sum(1 for a, b in zip(got, want) if a != b)
                self.assertEqual(differing, 0, f"{differing} of {len(want)} colour bytes differ")

    def check_we_read_peers(self, peer_file, meant_gray, decode_rgb):
        """A peer's 8-bit paletted PCX, made from the gray rows `meant_gray`, loads into both programs
        with the peer's indices and palette, and an identity run gives back the gray picture inside
        the frame, as the peer itself reads the result (each level in the 6-bit colour table)."""
        peer = pcxref.read(peer_file)
        self.assertEqual((peer.header["bits_per_pixel"], peer.header["planes"]), (8, 1), "not 8-bit paletted")
        shown = [list(row[:320]) + [0] * (320 - min(320, peer.width)) for row in peer.indices()[:200]]
        for program in PROGRAMS:
            with self.subTest(program):
                result = self.path(f"{program}-from-peer.pcx")
                run = self.run_identity(program, peer_file, result)
                self.assertEqual(run.returncode, 0)
                self.assertEqual(pcxref.messages(run), "", "the loading reported a failure")
                ours = pcxref.read(result)
                self.assertEqual([list(r) for r in ours.indices()], pcxref.framed(shown))
                self.assertEqual(ours.palette, pcxref.six_bit(peer.palette))
                rgb = decode_rgb(result)
                for y in range(1, 199):
                    for x in range(1, min(319, len(meant_gray[0]))):
                        level = meant_gray[y][x] & 0xFC
                        at = 3 * (y * 320 + x)
                        if rgb[at:at + 3] != bytes((level,) * 3):
                            self.fail(f"pixel ({x}, {y}): {tuple(rgb[at:at + 3])}, meant {level}")


def main():
    unittest.main(argv=sys.argv[:1], verbosity=2)
