"""The README's pictures are what the programs make today: scripts/readme-pictures, run again on
the built programs, gives the same pixels as the committed PNG files, and the README shows each.
The terminal view's panes (terminal-*.png) are captures of a photo kept as they were taken, the
one before a change among them.

usage: test_readme_pictures.py SOURCE_DIR BUILD_DIR"""

import os
import subprocess
import sys
import tempfile
import unittest

from PIL import Image

SOURCE, BUILD = (os.path.abspath(p) for p in sys.argv[1:3])
PICTURES = os.path.join(SOURCE, "doc", "pictures")


def pixels(path):
    with Image.open(path) as picture:
        return picture.size, list(picture.convert("RGB").getdata())


class ReadmePictures(unittest.TestCase):
    def test_committed_pictures_are_the_programs_results(self):
        with tempfile.TemporaryDirectory(prefix=f"convolver-readme-{os.getpid()}-") as fresh:
            made = subprocess.run([os.path.join(SOURCE, "scripts", "readme-pictures"), BUILD, fresh],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  check=False)
            self.assertEqual(made.returncode, 0, made.stderr.decode())
            names = sorted(os.listdir(fresh))
            committed = [name for name in os.listdir(PICTURES) if not name.startswith("terminal-")]
            self.assertEqual(sorted(committed), names)
            for name in names:
                with self.subTest(name):
                    self.assertEqual(pixels(os.path.join(PICTURES, name)), pixels(os.path.join(fresh, name)))

    def test_readme_shows_every_picture(self):
        with open(os.path.join(SOURCE, "README.md")) as file:
            readme = file.read()
        for name in os.listdir(PICTURES):
            self.assertIn(f"(doc/pictures/{name})", readme)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
