"""The README explains what the programs, mixcheck and the picture commands say on standard error: the
built programs make each slip and each display failure for real, and every line they write there is
one the README quotes in a table beside what it means; every line the README quotes is made so, but
for the few that need a fault this test cannot cause. Standard output stays that of a clean run.

usage: test_readme_messages.py SOURCE_DIR BUILD_DIR"""

import fcntl
import os
import pty
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "interop"))
import pcxref  # noqa: E402

SOURCE, BUILD = (os.path.abspath(p) for p in sys.argv[1:3])
COMMANDS = ("floatmix", "fixedmix", "mixcheck", "topcx", "frompcx")
# Quoted lines whose cause takes a fault of the machine or of a library: SDL or libchafa failing
# after they started, memory running out, a module that starts with nothing to say, a netpbm step
# failing, the process limit at a module's start; a module of another release, and a module that
# ends during the run, which the display tests make.
NOT_MADE_HERE = ("SDL cannot open the window", "the terminal does not tell its size", "libchafa",
                 "out of memory", "did not start", "cannot convert", "another version", "the display ended",
                 "Resource temporarily unavailable")


def readme_rows():
    """Each table row of the README whose first cell quotes a line of one of the commands, as the
    quoted line and what the row says it means."""
    with open(os.path.join(SOURCE, "README.md")) as file:
        rows = re.findall(r"^\| `([a-z]+: [^`]*)` \|(.*)\|$", file.read(), re.M)
    return [(line, meaning.strip()) for line, meaning in rows if line.split(":")[0] in COMMANDS]


def pattern_of(quoted):
    """The quoted line as a pattern: '…', '...' and '(...)' stand for any text."""
    pattern = re.escape(quoted)
    for wildcard in (re.escape("(...)"), re.escape("..."), re.escape("…")):
        pattern = pattern.replace(wildcard, ".*")
    return re.compile(pattern)


def matches(line, quoted):
    """Whether a real line is the quoted one; fixedmix writes floatmix's lines with its own name."""
    pattern = pattern_of(quoted)
    candidates = {line, re.sub(r"^fixedmix: ", "floatmix: ", line), re.sub(r"^floatmix: ", "fixedmix: ", line)}
    return any(pattern.fullmatch(candidate) for candidate in candidates)


def pcx_header(width, height, planes=1, bits=8):
    return pcxref.header(width, height, bits=bits, planes=planes) + bytes(64) + b"\x0c" + pcxref.gray_ramp()


class ReadmeMessages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix=f"convolver-readme-messages-{os.getpid()}-")
        files = {
            "k.txt": b"0 0 0\n0 1 0\n0 0 0\n",
            "cut.txt": b"1 2 0.5 3 4 5 6 7 8\n",
            "word.txt": b"1 2 abc 4\n",
            "short.txt": b"1 2 3\n",
            "big.txt": b"40000 0 0 0 1 0 0 0 0\n",
            "huge.txt": b"1e400 0 0 0 1 0 0 0 0\n",
            "notes.txt": b"my notes\nare no picture\n",
            "photo.jpg": b"\xff\xd8\xff\xe0" + bytes(2000),
            "photo.heic": bytes(range(256)) * 8,
            "result.pcx": b"\x0a\x05" + bytes(40),
            "small.pcx": pcx_header(100, 50),
            "large.pcx": pcx_header(640, 400),
            # A bitmap one pixel wider than topcx's helper takes.
            "wide.pbm": b"P4\n16777217 1\n" + bytes(16777217 // 8 + 1),
        }
        for name, data in files.items():
            with open(os.path.join(cls.work, name), "wb") as file:
                file.write(data)
        shutil.copy(os.path.join(BUILD, "samples", "gray-ramp.pcx"), os.path.join(cls.work, "pic.pcx"))
        # A kernel whose read fails with EIO: the reading program's own memory, whose first page is
        # never mapped.
        os.symlink("/proc/self/mem", os.path.join(cls.work, "damaged.txt"))
        # Copies of a program in the installed layout: without the display modules, with a damaged
        # one, and with one in a folder others may write to.
        for folder in ("alone", "broken", "shared"):
            os.makedirs(os.path.join(cls.work, folder, "bin"))
            os.makedirs(os.path.join(cls.work, folder, "libexec", "convolver"))
            shutil.copy(os.path.join(BUILD, "floatmix"), os.path.join(cls.work, folder, "bin"))
        for folder in ("broken", "shared"):
            module = os.path.join(cls.work, folder, "libexec", "convolver", "convolver-window")
            with open(module, "w") as file:
                file.write("not a program\n")
            os.chmod(module, 0o755)
        os.chmod(os.path.join(cls.work, "shared", "libexec", "convolver"), 0o777)
        # An installed topcx copied where its helper's folder is one others may write.
        os.makedirs(os.path.join(cls.work, "planted", "bin"))
        os.makedirs(os.path.join(cls.work, "planted", "libexec", "convolver"))
        shutil.copy(os.path.join(BUILD, "installed", "topcx"), os.path.join(cls.work, "planted", "bin"))
        shutil.copy(os.path.join(BUILD, "convolver-topcx"),
                    os.path.join(cls.work, "planted", "libexec", "convolver"))
        os.chmod(os.path.join(cls.work, "planted", "libexec"), 0o777)
        cls.lines = {}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def environment(self, **settings):
        env = {"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8", "HOME": self.work, "CONVOLVER_DISPLAY": "none"}
        # A sanitized build's reports go where the test run collects them.
        env.update({name: value for name, value in os.environ.items() if name.endswith("SAN_OPTIONS")})
        env.update(settings)
        return {name: value for name, value in env.items() if value is not None}

    def command(self, argv):
        """A built program or a picture command by its name; a copy in the scratch folder by its path."""
        name = argv[0]
        folder = self.work if "/" in name else BUILD
        return [os.path.join(folder, name), *argv[1:]]

    def run_piped(self, argv, **settings):
        """Standard output and standard error apart, no input."""
        done = subprocess.run(self.command(argv), cwd=self.work, env=self.environment(**settings),
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        return done.stdout, done.stderr.decode()

    def run_on_terminal(self, argv, columns=80, rows=30, **settings):
        """On a pseudo-terminal of `columns` x `rows` with a key typed ahead; standard error apart."""
        master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        child = subprocess.Popen(self.command(argv), cwd=self.work, env=self.environment(**settings), stdin=slave,
                                 stdout=slave, stderr=subprocess.PIPE, start_new_session=True)
        os.close(slave)
        os.write(master, b"x")
        shown = bytearray()

        def drain():
            try:
                while chunk := os.read(master, 65536):
                    shown.extend(chunk)
            except OSError:  # EIO once the child has closed the terminal
                pass

        reader = threading.Thread(target=drain)
        reader.start()
        try:
            _, error = child.communicate(timeout=60)
        finally:
            child.kill()
            child.wait()
            reader.join()
            os.close(master)
        return bytes(shown), error.decode()

    def collect(self, error):
        for line in error.splitlines():
            if line:
                self.lines.setdefault(line, None)

    def test_every_line_is_quoted_and_every_quoted_line_is_made(self):
        clean, clean_error = self.run_piped(["floatmix", "k.txt", "pic.pcx"])
        self.assertEqual(clean_error, "")
        piped = [
            ["floatmix", "k.txt", "pic.pcx", "-s2"],
            ["fixedmix", "k.txt", "pic.pcx", "--dest", "out.pcx"],
            ["floatmix", "k.txt", "pic.pcx", "x", "-s"],
            ["fixedmix", "k.txt", "pic.pcx", "-d", "out.pcx", "-s"],
            ["fixedmix", "k.txt", "pic.pcx", "-s", "1.5"],
            ["floatmix", "k.txt", "pic.pcx", "-s", "-d"],
            ["floatmix", "k.txt", "pic.pcx", "-s", "1", "-d", "out.pcx", "extra", "more"],
            ["fixedmix", "cut.txt", "pic.pcx"],
            ["floatmix", "word.txt", "pic.pcx"],
            ["floatmix", "short.txt", "pic.pcx"],
            ["fixedmix", "big.txt", "pic.pcx"],
            ["floatmix", "huge.txt", "pic.pcx"],
            ["floatmix", "damaged.txt", "pic.pcx"],
            ["floatmix", "k.txt", "small.pcx"],
            ["fixedmix", "k.txt", "large.pcx"],
        ]
        for argv in piped:
            with self.subTest(argv=argv):
                output, error = self.run_piped(argv)
                self.assertEqual(output, clean, "standard output is not a clean run's")
                self.assertEqual(len(error.splitlines()), 1, error)
                self.collect(error)
        # Slips whose standard output is the programs' own messages.
        for argv, settings in (
                (["floatmix", "-d", "out.pcx", "k.txt", "pic.pcx"], {}),
                (["floatmix", "--help"], {}),
                (["floatmix", "k.txt", "photo.jpg"], {}),
                (["floatmix", "k.txt", "pic.pcx", "-d", "out.pcx"], {"CONVOLVER_DISPLAY": "window"}),
                # Descriptor 5 of a run started with only 0 to 2 open: its signal pipe's writing end.
                (["floatmix", "k.txt", "pic.pcx", "-d", "/dev/fd/5"], {}),
                (["floatmix", "k.txt", "pic.pcx"], {"CONVOLVER_DISPLAY": "terminal"}),
                (["fixedmix", "k.txt", "pic.pcx"], {"CONVOLVER_DISPLAY": "vga"}),
                (["alone/bin/floatmix", "k.txt", "pic.pcx"], {"CONVOLVER_DISPLAY": "window"}),
                (["alone/bin/floatmix", "k.txt", "pic.pcx"], {"CONVOLVER_DISPLAY": None, "DISPLAY": ":97"}),
                (["broken/bin/floatmix", "k.txt", "pic.pcx"], {"CONVOLVER_DISPLAY": "window"}),
                (["shared/bin/floatmix", "k.txt", "pic.pcx"], {"CONVOLVER_DISPLAY": "window"}),
                (["mixcheck", "fixed", "k.txt", "pic.pcx", "400,5"], {}),
                (["mixcheck", "fixed", "k.txt", "--frobnicate"], {}),
                (["mixcheck", "double", "k.txt"], {}),
                (["mixcheck", "fixed"], {}),
                (["mixcheck", "fixed", "k.txt", "-s"], {}),
                (["mixcheck", "fixed", "k.txt", "-s", "1", "pic.pcx", "5,5", "-s", "2"], {}),
                (["mixcheck", "fixed", "k.txt", "pic.pcx", "-s", "2", "5,5"], {}),
                (["mixcheck", "fixed", "k.txt", "pic.pcx"], {}),
                (["mixcheck", "fixed", "k.txt", "pic.pcx", "five"], {}),
                (["mixcheck", "fixed", "k.txt", "pic.pcx", "5,5", "6,6"], {}),
                (["topcx", "notes.txt", "notes.pcx"], {}),
                (["topcx", "photo.heic", "photo.pcx"], {}),
                (["topcx", "holiday.jpg", "holiday.pcx"], {}),
                (["topcx", "pic.pcx", "out/photo.pcx"], {}),
                (["topcx", "wide.pbm", "wide.pcx"], {}),
                (["planted/bin/topcx", "pic.pcx", "photo.pcx"], {}),
                (["frompcx", "result.pcx", "result.png"], {}),
        ):
            with self.subTest(argv=argv):
                _, error = self.run_piped(argv, **settings)
                # mixcheck's line comes before its usage text, a picture command's before the words
                # of the tool that failed under it.
                self.collect(error.split("\n\n")[0].splitlines()[0])
        module = os.path.join(BUILD, "convolver-window")
        if os.path.exists(module):
            for settings in ({"DISPLAY": ":97"}, {"WAYLAND_DISPLAY": "wayland-0", "XDG_RUNTIME_DIR": None}):
                _, error = self.run_piped(["floatmix", "k.txt", "pic.pcx"], CONVOLVER_DISPLAY="window", **settings)
                self.collect(error)
        # The terminal view on a real pseudo-terminal.
        if os.path.exists(os.path.join(BUILD, "convolver-terminal")):
            for size, settings in (
                    ((80, 30), {"CONVOLVER_DISPLAY": "terminal", "TERM": "dumb"}),
                    ((3, 3), {"CONVOLVER_DISPLAY": "terminal", "TERM": "xterm"}),
                    ((80, 30), {"CONVOLVER_DISPLAY": "terminal", "TERM": "xterm", "CONVOLVER_REDRAW_MS": "soon"}),
                    ((80, 30), {"CONVOLVER_DISPLAY": "terminal", "TERM": "linux",
                                "CONVOLVER_TERMINAL_COLORS": "millions"}),
            ):
                with self.subTest(settings=settings):
                    _, error = self.run_on_terminal(["floatmix", "k.txt", "pic.pcx"], *size, **settings)
                    self.assertEqual(len(error.splitlines()), 1, error)
                    self.collect(error)
        for display in ("terminal", None):
            _, error = self.run_on_terminal(["alone/bin/floatmix", "k.txt", "pic.pcx"], CONVOLVER_DISPLAY=display,
                                            TERM="xterm")
            self.collect(error)

        rows = readme_rows()
        self.assertGreaterEqual(len(rows), 30)
        for quoted, meaning in rows:
            self.assertNotEqual(meaning, "", f"the README says nothing of {quoted!r}")
        for line in self.lines:
            with self.subTest(line=line):
                self.assertTrue(any(matches(line, quoted) for quoted, _ in rows),
                                f"the README does not quote {line!r}")
        made_here = [quoted for quoted, _ in rows if not any(cause in quoted for cause in NOT_MADE_HERE)]
        if not os.path.exists(module):
            made_here = [quoted for quoted in made_here if "SDL" not in quoted]
        for quoted in made_here:
            with self.subTest(quoted=quoted):
                self.assertTrue(any(matches(line, quoted) for line in self.lines),
                                f"no run made the line the README quotes: {quoted!r}")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
