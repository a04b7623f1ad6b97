"""The install: `cmake --install` puts every file in its GNU folder, and the Debian packages built by
dpkg-buildpackage from debian/ (as `make package` builds them) install into a fresh root with dpkg -x,
where the installed programs run end to end and pass the packages' own autopkgtest. lintian finds
nothing to warn of, and the README's install line installs every package that is built.

The display modules are where CMake's CONVOLVER_MODULE_DIR says, in the packages and in the READMEs.

usage: test_package.py SOURCE_DIR BUILD_DIR MODULE_DIR"""

import glob
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE, BUILD = (os.path.abspath(p) for p in sys.argv[1:3])
MODULE_DIR = sys.argv[3]  # relative to the install prefix: libexec/convolver
INTEROP = os.path.join(SOURCE, "tests", "interop")
PYTHON = sys.executable
MAN_PAGES = ("floatmix", "fixedmix", "mixcheck", "topcx", "frompcx")
with open(os.path.join(SOURCE, "tools", "sample-names")) as names:
    SAMPLE_NAMES = names.read().split()
KERNEL_NAMES = sorted(os.path.basename(k) for k in glob.glob(os.path.join(SOURCE, "kernels", "floatmix", "*.txt")))


def layout():
    """Every file the programs' package holds, relative to the install prefix."""
    files = [f"bin/{name}" for name in ("floatmix", "fixedmix", "mixcheck", "topcx", "frompcx")]
    files += [f"{MODULE_DIR}/convolver-topcx"]
    files += [f"share/convolver/kernels/{program}/{name}" for program in ("floatmix", "fixedmix")
              for name in KERNEL_NAMES]
    files += [f"share/convolver/samples/{name}.pcx" for name in SAMPLE_NAMES]
    files += [f"share/man/man1/{page}.1.gz" for page in MAN_PAGES]
    files += ["share/doc/convolver/README.md", "share/doc/convolver/copyright"]
    files += [f"share/bash-completion/completions/{name}" for name in ("floatmix", "fixedmix", "mixcheck")]
    return sorted(files)


def package_layout():
    """The programs' package: the install's layout, with the Debian changelog beside the copyright."""
    return sorted(["usr/" + f for f in layout()]
                  + ["usr/share/doc/convolver/changelog.gz", "usr/share/lintian/overrides/convolver"])


def files_under(root):
    return sorted(os.path.relpath(os.path.join(folder, name), root)
                  for folder, _, names in os.walk(root) for name in names)


def run(*command, **kwargs):
    return subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          check=False, **kwargs)


class Install(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix=f"convolver-install-{os.getpid()}-")
        cls.packages = os.path.join(cls.work, "packages")
        # As `make package` builds them, without running this suite inside itself.
        packaging = run(os.path.join(SOURCE, "scripts", "build-packages"), SOURCE, cls.packages,
                        env=dict(os.environ, DEB_BUILD_OPTIONS="nocheck"))
        assert packaging.returncode == 0, packaging.stdout.decode()[-3000:] + packaging.stderr.decode()[-3000:]
        cls.debs = [d for d in glob.glob(os.path.join(cls.packages, "*.deb")) if "-dbgsym_" not in d]
        cls.root = os.path.join(cls.work, "root")
        # A second root holds the display modules' packages too.
        cls.display_root = os.path.join(cls.work, "display-root")
        for deb in cls.debs:
            if os.path.basename(deb).startswith("convolver_"):
                cls.deb = deb
                assert run("dpkg", "-x", deb, cls.root).returncode == 0
            assert run("dpkg", "-x", deb, cls.display_root).returncode == 0

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def installed(self, path):
        return os.path.join(self.root, "usr", path)

    def test_cmake_install_puts_every_file_in_its_gnu_folder(self):
        prefix = os.path.join(self.work, "prefix")
        done = run("cmake", "--install", BUILD, "--prefix", prefix, "--component", "programs")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(files_under(prefix), layout())
        for program in ("floatmix", "fixedmix", "mixcheck", "topcx", "frompcx"):
            self.assertTrue(os.access(os.path.join(prefix, "bin", program), os.X_OK), program)

    def test_cmake_install_has_no_file_outside_a_component(self):
        prefix = os.path.join(self.work, "unspecified")
        done = run("cmake", "--install", BUILD, "--prefix", prefix, "--component", "Unspecified")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(files_under(prefix) if os.path.isdir(prefix) else [], [])

    def test_package_holds_the_layout_under_usr(self):
        architecture = run("dpkg", "--print-architecture").stdout.decode().strip()
        self.assertEqual(os.path.basename(self.deb), f"convolver_1.2.0_{architecture}.deb")
        self.assertEqual(files_under(self.root), package_layout())

    def test_package_needs_no_display_library(self):
        fields = {name: run("dpkg-deb", "-f", self.deb, name).stdout.decode().strip()
                  for name in ("Package", "Depends", "Recommends", "Description")}
        self.assertEqual(fields["Package"], "convolver")
        depends = [re.sub(r"\s*\(.*\)", "", d).strip() for d in fields["Depends"].split(",")]
        self.assertIn("floatmix and fixedmix apply", fields["Description"])
        for needed in ("libc6", "netpbm", "file"):
            self.assertIn(needed, depends)
        display = re.compile(r"sdl|chafa|x11|xcb|wayland|glib|gtk", re.IGNORECASE)
        self.assertEqual([d for d in depends if display.search(d)], [])
        # The programs are linked statically and load no library at all;
        # libc6 is mixcheck's.
        for program in ("floatmix", "fixedmix"):
            libraries = run("ldd", self.installed(f"bin/{program}")).stdout.decode()
            self.assertIn("statically linked", libraries)

    def test_statically_linked_programs_name_the_c_library_they_were_built_from(self):
        built_using = run("dpkg-deb", "-f", self.deb, "Built-Using").stdout.decode().strip()
        libc = run("dpkg-query", "-W", "-f=${source:Package} (= ${source:Version})", "libc6-dev")
        self.assertEqual(built_using, libc.stdout.decode())
        self.assertRegex(built_using, r"^glibc \(= \S+\)$")

    def test_display_modules_come_as_recommended_packages_the_installed_programs_find(self):
        recommends = run("dpkg-deb", "-f", self.deb, "Recommends").stdout.decode()
        for module, library in (("window", "libsdl2"), ("terminal", "libchafa")):
            with self.subTest(module):
                self.assertIn(f"convolver-{module}", recommends)
                debs = [d for d in self.debs if os.path.basename(d).startswith(f"convolver-{module}_")]
                self.assertEqual(len(debs), 1, self.debs)
                contents = run("dpkg-deb", "-c", debs[0]).stdout.decode()
                self.assertIn(f"./usr/{MODULE_DIR}/convolver-{module}\n", contents + "\n")
                depends = run("dpkg-deb", "-f", debs[0], "Depends").stdout.decode()
                self.assertIn(library, depends)
                self.assertIn("convolver (=", depends)
                contents = run("dpkg-deb", "-c", debs[0]).stdout.decode()
                for document in ("copyright", "changelog.gz"):
                    self.assertIn(f"./usr/share/doc/convolver-{module}/{document}", contents)
                description = run("dpkg-deb", "-f", debs[0], "Description").stdout.decode()
                self.assertGreater(len(description.splitlines()), 4, description)
                self.assertIn("Install it", description)
        # The installed program loads the window module from its own layout
        # (SDL's dummy driver needs no desktop); without the module package
        # the same request fails to set the video mode.
        env = dict(os.environ, CONVOLVER_DISPLAY="window", SDL_VIDEODRIVER="dummy")
        arguments = (os.path.join(SOURCE, "kernels", "fixedmix", "identity.txt"),
                     os.path.join(BUILD, "samples", "gray-ramp.pcx"))
        with_module = run(os.path.join(self.display_root, "usr", "bin", "fixedmix"), *arguments, env=env)
        self.assertEqual(with_module.returncode, 0, with_module.stdout[:300])
        without = run(self.installed("bin/fixedmix"), *arguments, env=env)
        self.assertEqual(without.returncode, 1)
        self.assertIn(b"Could Not Set Medium Resolution 256 Color Video Mode", without.stdout)
        # A copy of the installed program beside the modules does not run them:
        # only its installed layout counts.
        modules = os.path.join(self.display_root, "usr", MODULE_DIR)
        shutil.copy(os.path.join(self.display_root, "usr", "bin", "fixedmix"), modules)
        beside = run(os.path.join(modules, "fixedmix"), *arguments, env=env)
        os.remove(os.path.join(modules, "fixedmix"))
        self.assertEqual(beside.returncode, 1)
        self.assertIn(b"convolver-window is not in", beside.stderr)

    def test_lintian_finds_no_error_and_no_warning(self):
        changes = glob.glob(os.path.join(self.packages, "*.changes"))
        self.assertEqual(len(changes), 1, changes)
        checked = run("lintian", "--fail-on", "error,warning", changes[0])
        self.assertEqual(checked.returncode, 0, checked.stdout.decode() + checked.stderr.decode())
        tags = [line for line in checked.stdout.decode().splitlines() if line[:2] in ("E:", "W:")]
        self.assertEqual(tags, [])

    def test_no_maintainer_script_runs_ldconfig_for_the_private_modules(self):
        for deb in self.debs:
            with self.subTest(os.path.basename(deb)):
                control = os.path.join(self.work, "control-" + os.path.basename(deb))
                self.assertEqual(run("dpkg-deb", "-e", deb, control).returncode, 0)
                for name in os.listdir(control):
                    with open(os.path.join(control, name), "rb") as file:
                        self.assertNotIn(b"ldconfig", file.read(), name)

    def test_the_packages_autopkgtest_passes_on_the_unpacked_packages(self):
        script = os.path.join(SOURCE, "debian", "tests", "installed-programs")
        done = run(script, env=dict(os.environ, ROOT=self.root, AUTOPKGTEST_TMP=self.work))
        self.assertEqual(done.returncode, 0, done.stdout.decode() + done.stderr.decode())
        self.assertIn("all passed", done.stdout.decode())

    def test_python_module_package_holds_the_module_the_installed_python_imports(self):
        debs = [d for d in self.debs if os.path.basename(d).startswith("python3-convolver_")]
        self.assertEqual(len(debs), 1, self.debs)
        depends = [re.sub(r"\s*\(.*\)", "", d).strip()
                   for d in run("dpkg-deb", "-f", debs[0], "Depends").stdout.decode().split(",")]
        for needed in ("python3", "python3-numpy", "libc6"):
            self.assertIn(needed, depends)
        contents = run("dpkg-deb", "-c", debs[0]).stdout.decode()
        self.assertRegex(contents, r"usr/lib/python3/dist-packages/convolver\.cpython-\d+-[^/]*\.so\n")
        self.assertIn("usr/lib/python3/dist-packages/convolver.pyi", contents)
        script = os.path.join(SOURCE, "debian", "tests", "python-module")
        done = run(script, env=dict(os.environ, ROOT=self.display_root, AUTOPKGTEST_TMP=self.work))
        self.assertEqual(done.returncode, 0, done.stdout.decode() + done.stderr.decode())
        self.assertIn("all passed", done.stdout.decode())

    def test_readme_install_line_installs_every_package_that_is_built(self):
        with open(os.path.join(SOURCE, "README.md")) as file:
            lines = [line for line in file.read().splitlines() if line.startswith("sudo apt install ./")]
        self.assertEqual(len(lines), 1, lines)
        architecture = run("dpkg", "--print-architecture").stdout.decode().strip()
        named = [word.split("#")[0] for word in lines[0].split()[3:] if word.startswith("./")]
        named = [os.path.join(self.packages, os.path.basename(n).replace("_amd64.deb", f"_{architecture}.deb"))
                 for n in named]
        self.assertEqual(sorted(named), sorted(self.debs))
        # apt resolves the three local packages and their dependencies together.
        simulated = run("apt-get", "install", "--simulate", "--no-install-recommends", *named)
        self.assertEqual(simulated.returncode, 0, simulated.stdout.decode()[-2000:] + simulated.stderr.decode())
        for deb in self.debs:
            package = os.path.basename(deb).split("_")[0]
            self.assertRegex(simulated.stdout.decode(), rf"(Inst|Conf) {re.escape(package)} ")

    def complete(self, *words):
        """What the installed bash completion offers for the last of WORDS, in a folder of a text file, two
        pictures, another file and a subfolder, with the installed bin/ first on PATH."""
        folder = os.path.join(self.work, "completing")
        os.makedirs(os.path.join(folder, "sub"), exist_ok=True)
        for name in ("blur.txt", "photo.pcx", "SHOT.PCX", "notes.md"):
            open(os.path.join(folder, name), "w").close()
        script = """source /usr/share/bash-completion/bash_completion
        source "$COMPLETION"
        COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
        spec=$(complete -p "$1") || exit 1
        function=${spec#*-F }
        "${function%% *}" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
        printf '%s\\n' "${COMPREPLY[@]}"
        """
        env = dict(os.environ, PATH=self.installed("bin") + os.pathsep + os.environ["PATH"],
                   COMPLETION=self.installed(f"share/bash-completion/completions/{words[0]}"))
        done = run("bash", "--norc", "-c", script, "bash", *words, cwd=folder, env=env)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        return sorted(line for line in done.stdout.decode().splitlines() if line)

    def test_installed_bash_completion_offers_each_argument_in_turn(self):
        kernels = os.path.realpath(self.installed("share/convolver/kernels"))
        samples = os.path.realpath(self.installed("share/convolver/samples"))
        # Loaded under any command's name, the file completes all three.
        self.assertTrue(os.path.islink(self.installed("share/bash-completion/completions/fixedmix")))
        for program in ("floatmix", "fixedmix"):
            with self.subTest(program):
                self.assertEqual(self.complete(program, ""), sorted(["blur.txt", "sub", f"{kernels}/{program}"]))
                self.assertEqual(self.complete(program, "b"), ["blur.txt"])
                self.assertEqual(self.complete(program, "k.txt", ""), sorted(["SHOT.PCX", "photo.pcx", "sub", samples]))
                for position in (3, 5):
                    words = ["k.txt", "p.pcx", "-s", "2"][:position - 1]
                    self.assertEqual(self.complete(program, *words, ""), ["-d", "-s"])
                self.assertEqual(self.complete(program, "k.txt", "p.pcx", "-d", "p"), ["photo.pcx"])
                self.assertEqual(self.complete(program, "k.txt", "p.pcx", "-s", ""), [])
        for words, offered in ((("",), ["--help", "fixed", "float"]),
                               (("f",), ["fixed", "float"]),
                               (("fixed", ""), sorted(["blur.txt", "sub", f"{kernels}/fixedmix"])),
                               (("float", "k.txt", ""), sorted(["SHOT.PCX", "photo.pcx", "sub", samples])),
                               (("float", "k.txt", "-"), ["--help", "-s"]),
                               (("float", "k.txt", "-s", ""), []),
                               (("float", "k.txt", "p.pcx", ""), ["--report"]),
                               (("float", "k.txt", "p.pcx", "-"), ["--help", "--report"]),
                               (("float", "k.txt", "p.pcx", "--report", "-"), ["--help", "-s"]),
                               (("fixed", "k.txt", "-s", "4", "p.pcx", "80,60", "-"), ["--help"])):
            with self.subTest(words):
                self.assertEqual(self.complete("mixcheck", *words), offered)

    def test_installed_readme_speaks_of_installed_paths(self):
        with open(self.installed("share/doc/convolver/README.md")) as file:
            readme = file.read()
        self.assertNotIn("build/", readme)
        for path in ("/usr/share/convolver/kernels/", "/usr/share/convolver/samples/", "/usr/bin/", f"/usr/{MODULE_DIR}/"):
            self.assertIn(path, readme)
        with open(os.path.join(SOURCE, "README.md")) as file:
            self.assertIn(f"`/usr/{MODULE_DIR}/`", file.read())
        for name in re.findall(r"/usr/share/convolver/(?:kernels|samples)/[\w/.-]+\.(?:txt|pcx)", readme):
            self.assertTrue(os.path.isfile(os.path.join(self.root, name.lstrip("/"))), name)

    def test_installed_programs_run_end_to_end_like_the_built_ones(self):
        env = dict(os.environ, CONVOLVER_DISPLAY="none")
        for program, kernel, scale in (("floatmix", "gaussian.txt", "0"), ("fixedmix", "sharpen.txt", "1")):
            with self.subTest(program):
                results = []
                for binary, share in ((self.installed(f"bin/{program}"), self.installed("share/convolver")),
                                      (os.path.join(BUILD, program), None)):
                    kernel_file = (os.path.join(share, "kernels", program, kernel) if share
                                   else os.path.join(SOURCE, "kernels", program, kernel))
                    sample = os.path.join(share or os.path.join(BUILD), "samples", "shapes.pcx")
                    out = os.path.join(self.work, f"{program}-{len(results)}.pcx")
                    done = run(binary, kernel_file, sample, "-s", scale, "-d", out, env=env)
                    self.assertEqual(done.returncode, 0, done.stdout[:300])
                    self.assertIn("Quiet Harbor BBS", done.stdout.decode("utf-8", "replace"))
                    with open(out, "rb") as file:
                        results.append(file.read())
                self.assertEqual(results[0], results[1])
                usage = run(self.installed(f"bin/{program}"), env=env)
                self.assertEqual(usage.returncode, 1)
                self.assertIn("accompaning documentation file", usage.stdout.decode())

    def test_installed_mixcheck_says_what_the_built_one_says(self):
        kernels = self.installed("share/convolver/kernels")
        for arguments in (("fixed", os.path.join(kernels, "fixedmix", "gaussian.txt"), "4"),
                          ("float", os.path.join(kernels, "floatmix", "blur.txt"),
                           self.installed("share/convolver/samples/shapes.pcx"), "160,100")):
            with self.subTest(arguments[0]):
                installed = run(self.installed("bin/mixcheck"), *arguments)
                built = run(os.path.join(BUILD, "mixcheck"), *arguments)
                self.assertEqual(installed.returncode, 0, installed.stdout)
                self.assertEqual(installed.stdout, built.stdout)
                self.assertIn("Stored", installed.stdout.decode())

    def test_installed_picture_commands_pass_the_peer_tests(self):
        env = dict(os.environ, CONVOLVER_COMMANDS=self.installed("bin"))
        done = run(PYTHON, os.path.join(INTEROP, "test_picture_commands.py"), SOURCE, BUILD, env=env)
        self.assertEqual(done.returncode, 0, done.stderr.decode()[-3000:])

    def test_installed_manual_pages_render_without_warnings(self):
        for program in MAN_PAGES:
            with self.subTest(program):
                page = self.installed(f"share/man/man1/{program}.1.gz")
                with gzip.open(page, "rb") as file:
                    source = file.read()
                with open(os.path.join(BUILD, "man", f"{program}.1"), "rb") as file:
                    self.assertEqual(source, file.read())
                shown = run("man", "-l", page, env=dict(os.environ, MANWIDTH="80", MAN_KEEP_FORMATTING="0"))
                self.assertEqual(shown.returncode, 0)
                self.assertEqual(shown.stderr.decode(), "")
                self.assertIn(program.upper(), shown.stdout.decode())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
