"""The README's example commands run as written and write only into their scratch folder, never into
the checkout.

usage: test_readme_examples.py SOURCE_DIR BUILD_DIR"""

import os
import re
import subprocess
import sys
import unittest

SOURCE, BUILD = (os.path.abspath(p) for p in sys.argv[1:3])


def example_commands():
    """The lines of the README's sh blocks that run the programs and the picture commands. Lines that
    need what the reader brings (a photo, a terminal to show the picture in), the set-up commands and
    the transcripts ($ prompts) are left out."""
    with open(os.path.join(SOURCE, "README.md")) as file:
        blocks = re.findall(r"```sh\n(.*?)```", file.read(), re.S)
    commands = []
    for block in blocks:
        for line in block.splitlines():
            if not re.match(r"(out=|export |CONVOLVER_DISPLAY=none |build/|scripts/)", line):
                continue
            if "~/photo.jpg" in line:
                continue
            commands.append(re.sub(r"(?<![\w/])build/", '"$BUILD_DIR"/', line))
    return commands


def snapshot(top):
    """Every file under `top` with its modification time, leaving out build folders and git's own."""
    files = {}
    for folder, subfolders, names in os.walk(top):
        subfolders[:] = [d for d in subfolders if not d.startswith("build") and d != ".git"
                         and os.path.join(folder, d) != BUILD]
        for name in names:
            path = os.path.join(folder, name)
            files[path] = os.lstat(path).st_mtime_ns
    return files


class ReadmeExamples(unittest.TestCase):
    def test_examples_write_into_their_scratch_folder(self):
        commands = example_commands()
        self.assertGreaterEqual(len([c for c in commands if " -d " in c]), 3)
        before = snapshot(SOURCE)
        # Each block's scratch folder is listed at the end, and removed.
        script = "set -e\nfolders=()\n" + "\n".join(
            c + ("\nfolders+=(\"$out\")" if c.startswith("out=") else "") for c in commands) + \
            "\nfor f in \"${folders[@]}\"; do ls \"$f\"; rm -rf \"$f\"; done\n"
        run = subprocess.run(["bash", "-c", script], cwd=SOURCE, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             env={"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8", "CONVOLVER_DISPLAY": "none",
                                  "BUILD_DIR": BUILD, "TMPDIR": os.environ.get("TMPDIR", "/tmp")})
        self.assertEqual(run.returncode, 0, run.stderr.decode())
        listed = run.stdout.decode()
        for name in ("blurred.pcx", "soft.png", "outline.pcx", "dark.pcx", "edges.pcx"):
            self.assertIn(name, listed)
        self.assertEqual(snapshot(SOURCE), before, "an example wrote into the checkout")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
