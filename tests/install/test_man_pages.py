"""The manual pages: groff with every warning turned on has nothing to say about them, man renders
them, and the pages of floatmix and fixedmix name every message the program can print and its own
usage line.

usage: test_man_pages.py SOURCE_DIR BUILD_DIR"""

import glob
import os
import re
import subprocess
import sys
import unittest

SOURCE, BUILD = (os.path.abspath(p) for p in sys.argv[1:3])
# The pages as the build makes them (floatmix and fixedmix from their one source).
PAGES = sorted(glob.glob(os.path.join(BUILD, "man", "*.1")))
# A "Could Not" message, and the name it is declared under, if any.
MESSAGE = re.compile(r'(?:(\w+)\[\] = )?"(Could Not[^"]*)"')


def run(*command, **kwargs):
    return subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          check=False, **kwargs)


def rendered(page):
    """The page as man shows it, on one long line per paragraph, without the overstrikes of bold
    and underline, blanks collapsed."""
    shown = run("man", "-l", page, env=dict(os.environ, MANWIDTH="4000"))
    return shown, re.sub(r"[ \t]+", " ", re.sub(".\x08", "", shown.stdout.decode()))


def messages_of(program):
    """Every "Could Not" message in the sources that the program can print: those in
    src/text/messages.hpp declared under the other program's name are left out."""
    other = {"floatmix": "fixedmix", "fixedmix": "floatmix"}[program]
    found = set()
    for path in glob.glob(os.path.join(SOURCE, "src", "**", "*.[ch]pp"), recursive=True):
        with open(path) as file:
            text = file.read()
        found.update(message for name, message in MESSAGE.findall(text) if not name.startswith(other + "_"))
    return sorted(found)


class ManPages(unittest.TestCase):
    def test_groff_has_no_warnings(self):
        self.assertGreaterEqual(len(PAGES), 3)
        for page in PAGES:
            with self.subTest(os.path.basename(page)):
                checked = run("groff", "-man", "-ww", "-z", page)
                self.assertEqual(checked.returncode, 0)
                self.assertEqual(checked.stderr.decode(), "")

    def test_man_renders_without_warnings(self):
        for page in PAGES:
            with self.subTest(os.path.basename(page)):
                shown, _ = rendered(page)
                self.assertEqual(shown.returncode, 0)
                self.assertEqual(shown.stderr.decode(), "")

    def test_every_message_is_explained(self):
        for program in ("floatmix", "fixedmix"):
            _, text = rendered(os.path.join(BUILD, "man", f"{program}.1"))
            messages = messages_of(program)
            self.assertGreaterEqual(len(messages), 9)
            for message in messages:
                with self.subTest(program=program, message=message):
                    # %s and %d stand as a word in capitals (KERNEL, N) in the page.
                    pattern = re.escape(message.replace("\\n", "")).replace("%s", "[A-Z]+").replace("%d", "[A-Z]+")
                    self.assertIsNotNone(re.search(pattern, text), f"{message!r} is not in the page")

    def test_usage_line_of_each_program_is_in_its_page(self):
        for program in ("floatmix", "fixedmix"):
            with self.subTest(program):
                usage = run(os.path.join(BUILD, program)).stdout.decode()
                last = [line.rstrip() for line in usage.splitlines() if line.strip()][-1]
                self.assertTrue(last.startswith(program.upper()), last)
                with open(os.path.join(BUILD, "man", f"{program}.1")) as file:
                    source = file.read().replace("\\-", "-")
                self.assertIn(last, source)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
