"""Debian's Chromium (or Firefox ESR), headless, with the page open from disk, and the native
programs beside it.

Each test script runs as: test_NAME.py SOURCE_DIR BUILD_DIR [chromium|firefox], with the page in
BUILD_DIR/web (make web). A script exits with 77 (skipped) only when the browser, its WebDriver or
Selenium is not installed."""

import base64
import io
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

import numpy
from PIL import Image

import firefox

SOURCE, BUILD = (os.path.abspath(p) for p in sys.argv[1:3])
BROWSER = sys.argv[3] if len(sys.argv) > 3 else "chromium"
PAGE = os.path.join(BUILD, "web", "convolver.html")
PAGE_URL = pathlib.Path(PAGE).as_uri()
CHROMIUM = "/usr/bin/chromium"
DRIVER = "/usr/bin/chromedriver"
SKIPPED = 77
WIDTH, HEIGHT = 320, 200
# What the page tests pick, run and download, in either browser.
PAGE_SAMPLE = "shapes.pcx"
PAGE_KERNEL = "edge.txt"
PAGE_DESTINATION = "RESULT.PCX"

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
except ImportError:
    webdriver = None


def skip_reason():
    if BROWSER == "firefox":
        return None if os.access(firefox.FIREFOX, os.X_OK) else f"{firefox.FIREFOX} is not installed (Debian: firefox-esr)"
    if webdriver is None:
        return "Selenium is not installed (Debian: python3-selenium)"
    for path, package in ((CHROMIUM, "chromium"), (DRIVER, "chromium-driver")):
        if not os.access(path, os.X_OK):
            return f"{path} is not installed (Debian: {package})"
    return None


def skip_unless_installed():
    reason = skip_reason()
    if reason:
        print(f"skipped: {reason}")
        sys.exit(SKIPPED)
    if not os.path.isfile(PAGE):
        sys.exit(f"{PAGE} is missing: make web builds it")


def start_browser(work, width=1400, height=1000):
    """The browser with a profile of its own under `work`; Chromium downloads into work/downloads."""
    if BROWSER == "firefox":
        return firefox.Firefox(work, width, height)
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for argument in ("--headless=new", "--disable-gpu", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync", "--no-first-run",
                     "--force-device-scale-factor=1", "--force-color-profile=srgb", f"--window-size={width},{height}",
                     f"--user-data-dir={os.path.join(work, 'profile')}"):
        options.add_argument(argument)
    # Chromium's sandbox cannot start as root; as any other user it stays on.
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    service = Service(DRIVER, log_path=os.path.join(work, "chromedriver.log"))
    driver = webdriver.Chrome(service=service, options=options)
    driver.set_script_timeout(300)
    downloads = os.path.join(work, "downloads")
    os.makedirs(downloads, exist_ok=True)
    driver.execute_cdp_cmd("Page.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads})
    return driver


def open_page(driver):
    driver.get(PAGE_URL)
    driver.execute_async_script("const done = arguments[0]; window.convolver.ready.then(() => done());")


# A request from the page to a local port that nothing answers; what the page's security policy
# reports of it (nothing when the policy lets it go).
REFUSED_REQUEST = """
const done = arguments[0];
const refused = [];
document.addEventListener('securitypolicyviolation', (event) => refused.push(event.violatedDirective));
fetch('http://127.0.0.1:9/').catch(() => {}).finally(() => setTimeout(() => done(refused), 100));
"""


def refused_requests(driver):
    return driver.execute_async_script(REFUSED_REQUEST)


def scratch(prefix):
    """A scratch folder whose name carries the process id, removed at exit by the caller."""
    return tempfile.mkdtemp(prefix=f"convolver-{prefix}-{os.getpid()}-")


def run_native(program, kernel, picture, args, work):
    """Runs the native program in a new folder under `work` holding kernel.txt and picture.pcx, as
    the page's run does: LC_ALL=C.UTF-8, standard output a pipe, standard input /dev/null.
    Returns (stdout, status, files created or changed there, stderr)."""
    folder = tempfile.mkdtemp(dir=work, prefix="run-")
    before = {}
    for name, data in (("kernel.txt", kernel), ("picture.pcx", picture)):
        path = os.path.join(folder, name)
        with open(path, "wb") as file:
            file.write(data)
        before[name] = (os.stat(path).st_ino, data)
    env = dict(os.environ, LC_ALL="C.UTF-8", CONVOLVER_DISPLAY="none")
    done = subprocess.run([os.path.join(BUILD, program), "kernel.txt", "picture.pcx", *args], cwd=folder,
                          env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=60, check=False)
    files = {}
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        if not os.path.isfile(path) or os.path.islink(path):
            continue
        with open(path, "rb") as file:
            data = file.read()
        old = before.get(name)
        if old is None or old != (os.stat(path).st_ino, data):
            files[name] = data
    shutil.rmtree(folder)
    return done.stdout, done.returncode, files, done.stderr


def shown_screen(pcx_bytes):
    """The colours a saved PCX file shows on the screen: each index through the colour table, each
    6-bit component v shown as v << 2 | v >> 4. Row by row, (r, g, b) tuples."""
    indices = Image.open(io.BytesIO(pcx_bytes))
    trailer = pcx_bytes[-768:]
    shown = [((v >> 2) << 2) | ((v >> 2) >> 4) for v in trailer]
    table = [tuple(shown[3 * i:3 * i + 3]) for i in range(256)]
    return [table[index] for index in indices.getdata()]


def canvas_pixels(driver):
    """The canvas as the page shows it, one colour per screen pixel: the centre of each of its blocks
    in a screenshot of the window, placed by the canvas's exact (fractional) bounds."""
    bounds = driver.execute_script("const r = document.getElementById('screen').getBoundingClientRect();"
                                   " return [r.left, r.top, r.width, r.height];")
    left, top, width, height = bounds
    shot = Image.open(io.BytesIO(driver.get_screenshot_as_png())).convert("RGB")
    return [shot.getpixel((int(left + (x + 0.5) * width / WIDTH), int(top + (y + 0.5) * height / HEIGHT)))
            for y in range(HEIGHT) for x in range(WIDTH)]


def screen_blocks(driver):
    """A screenshot of the canvas's area as an array, with the canvas's bounds within it."""
    bounds = driver.execute_script("const r = document.getElementById('screen').getBoundingClientRect();"
                                   " return [r.left, r.top, r.width, r.height];")
    shot = numpy.asarray(Image.open(io.BytesIO(driver.get_screenshot_as_png())).convert("RGB"))
    return shot, bounds


def blurred_pixels(driver, expected):
    """How many of the screenshot's pixels inside a screen pixel's block (half a device pixel away
    from its edges, whatever the layout's rounding) are not that screen pixel's colour: with sharp
    pixels none is, while a smoothed picture blends each block's neighbours in towards its edges."""
    shot, (left, top, width, height) = screen_blocks(driver)
    xs = numpy.arange(int(left) + 1, int(left + width) - 1)
    ys = numpy.arange(int(top) + 1, int(top + height) - 1)
    # Each screenshot pixel's centre, in screen pixels.
    sx = (xs + 0.5 - left) * WIDTH / width
    sy = (ys + 0.5 - top) * HEIGHT / height
    block_x, block_y = width / WIDTH, height / HEIGHT
    inner_x = ((sx % 1) * block_x > 0.5) & ((1 - sx % 1) * block_x > 0.5)
    inner_y = ((sy % 1) * block_y > 0.5) & ((1 - sy % 1) * block_y > 0.5)
    xs, sx = xs[inner_x], sx[inner_x].astype(int)
    ys, sy = ys[inner_y], sy[inner_y].astype(int)
    wanted = numpy.array(expected, dtype=numpy.uint8).reshape(HEIGHT, WIDTH, 3)[numpy.ix_(sy, sx)]
    return int(numpy.any(shot[numpy.ix_(ys, xs)] != wanted, axis=2).sum())


def differing(actual, expected):
    wrong = [i for i, (a, e) in enumerate(zip(actual, expected)) if a != e]
    if not wrong:
        return ""
    first = wrong[0]
    return (f"{len(wrong)} pixels differ, first at {divmod(first, WIDTH)[::-1]}: "
            f"{actual[first]} where {expected[first]} was expected")


def encode(data):
    return base64.b64encode(data).decode("ascii")


def decode(text):
    return base64.b64decode(text)


# Runs a list of cases through window.convolver.run; each case and each answer carries its bytes in base64.
RUN_CASES = """
const [cases, done] = arguments;
const bytes = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
const text = (data) => { let s = ''; for (const b of data) s += String.fromCharCode(b); return btoa(s); };
(async () => {
  const answers = [];
  for (const c of cases) {
    const r = await window.convolver.run({program: c.program, kernel: bytes(c.kernel), picture: bytes(c.picture),
                                          args: c.args});
    const files = {};
    for (const [name, data] of Object.entries(r.files)) files[name] = text(data);
    answers.push({stdout: text(r.stdout), stderr: text(r.stderr), status: r.status, files});
  }
  done(answers);
})().catch((problem) => done({error: String(problem)}));
"""


def run_in_page(driver, cases):
    """Runs [(program, kernel, picture, args)] in the page; returns [(stdout, status, files, stderr)]."""
    request = [{"program": p, "kernel": encode(k), "picture": encode(pic), "args": list(a)} for p, k, pic, a in cases]
    answers = driver.execute_async_script(RUN_CASES, request)
    if isinstance(answers, dict):
        raise RuntimeError(answers["error"])
    return [(decode(a["stdout"]), a["status"], {n: decode(v) for n, v in a["files"].items()}, decode(a["stderr"]))
            for a in answers]


class BrowserTestCase(unittest.TestCase):
    """One browser for the whole class, in a scratch folder of its own, and the sample picture the
    page tests use."""

    @classmethod
    def setUpClass(cls):
        cls.work = scratch(cls.__name__.lower())
        cls.driver = start_browser(cls.work, 1400, 1100)
        with open(os.path.join(BUILD, "samples", PAGE_SAMPLE), "rb") as file:
            cls.picture = file.read()

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        shutil.rmtree(cls.work)
