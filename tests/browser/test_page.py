"""The page as a person uses it, in Chromium: pick a sample and a kernel by clicking, run, and see on
the canvas, pixel for pixel, the screen the native program saves; change a weight and see the new
exact result; point at a pixel and read mixcheck's trace; mark clamped pixels; download the PCX,
the PNG and the kernel; then the same page at phone width. Prints the page's size, its load time
and the time of a live rerun, measured in the browser."""

import io
import os
import re
import shutil
import sys
import statistics
import subprocess
import time
import unittest

import numpy
from PIL import Image
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select, WebDriverWait

import browser

WIDTH, HEIGHT = browser.WIDTH, browser.HEIGHT
SAMPLE, KERNEL, DESTINATION = browser.PAGE_SAMPLE, browser.PAGE_KERNEL, browser.PAGE_DESTINATION


class Page(browser.BrowserTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.started = time.monotonic()
        browser.open_page(cls.driver)
        cls.first_ready = cls.driver.execute_script("return Number(document.body.dataset.readyMs)")
        with open(os.path.join(browser.SOURCE, "kernels", "floatmix", KERNEL), "rb") as file:
            cls.kernel = file.read()

    def setUp(self):
        self.driver.set_window_size(1400, 1100)
        browser.open_page(self.driver)

    def element(self, id):
        return self.driver.find_element(By.ID, id)

    def wait_for(self, condition, what):
        WebDriverWait(self.driver, 20).until(lambda driver: condition(), f"waiting for {what}")

    def native_result(self, kernel, scale="0", program="floatmix"):
        stdout, status, files, _ = browser.run_native(program, kernel, self.picture, ["-d", DESTINATION, "-s", scale],
                                                   self.work)
        self.assertEqual(status, 0)
        return stdout, files[DESTINATION]

    def mixcheck(self, kernel, *args, scale="0", variant="float"):
        folder = browser.scratch("mixcheck")
        self.addCleanup(shutil.rmtree, folder)
        for name, data in (("kernel.txt", kernel), ("picture.pcx", self.picture)):
            with open(os.path.join(folder, name), "wb") as file:
                file.write(data)
        return subprocess.run([os.path.join(browser.BUILD, "mixcheck"), variant, "kernel.txt", scale, *args],
                              cwd=folder, stdout=subprocess.PIPE, check=False, text=True).stdout

    def grid_kernel(self):
        cells = [cell.get_attribute("value").strip() or "0"
                 for cell in self.driver.find_elements(By.CSS_SELECTOR, "#weights input")]
        return "".join(" ".join(cells[row * 3:row * 3 + 3]) + "\n" for row in range(3)).encode()

    def downloaded(self, name):
        path = os.path.join(self.work, "downloads", name)
        self.wait_for(lambda: os.path.exists(path) and os.path.getsize(path) > 0, f"the download of {name}")
        time.sleep(0.2)
        with open(path, "rb") as file:
            return file.read()

    def hover(self, x, y):
        canvas = self.element("screen")
        size = canvas.size
        ActionChains(self.driver).move_to_element_with_offset(
            canvas, int((x + 0.5) * size["width"] / WIDTH - size["width"] / 2),
            int((y + 0.5) * size["height"] / HEIGHT - size["height"] / 2)).perform()
        self.wait_for(lambda: self.element("trace-title").text == f"Pixel trace ({x}, {y})", f"the trace of {x},{y}")

    def tap(self, x, y):
        """A finger's tap on screen pixel (x, y), as a phone's touch screen sends it."""
        left, top, width, height = self.driver.execute_script(
            "const r = document.getElementById('screen').getBoundingClientRect();"
            " return [r.left, r.top, r.width, r.height];")
        point = {"x": left + (x + 0.5) * width / WIDTH, "y": top + (y + 0.5) * height / HEIGHT}
        self.driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 1})
        try:
            self.driver.execute_cdp_cmd("Input.dispatchTouchEvent", {"type": "touchStart", "touchPoints": [point]})
            self.driver.execute_cdp_cmd("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})
        finally:
            self.driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": False})
        self.wait_for(lambda: self.element("trace-title").text == f"Pixel trace ({x}, {y})", f"the tap at {x},{y}")

    def test_a_person_runs_edits_points_and_downloads(self):
        driver = self.driver
        # One file from disk: nothing else is fetched.
        self.assertEqual(driver.execute_script("return performance.getEntriesByType('resource').length"), 0)
        # And the page's own policy refuses any request that would leave it.
        self.assertEqual(browser.refused_requests(driver), ["connect-src"])

        self.element("program-floatmix").click()
        Select(self.element("picture-choice")).select_by_visible_text(SAMPLE)
        Select(self.element("kernel-choice")).select_by_visible_text(KERNEL)
        self.element("destination").clear()
        self.element("destination").send_keys(DESTINATION)
        self.element("run").click()
        self.wait_for(lambda: self.element("screen").get_attribute("data-state") == "result", "the sweep's end")

        stdout, saved = self.native_result(self.kernel)
        self.assertEqual(self.element("console").get_attribute("textContent"), stdout.decode())
        self.assertEqual(self.element("exit-status").text, "Exit status 0")
        # The console is 80 columns of a monospace font.
        narrow, wide, console = driver.execute_script("""
            const console = document.getElementById('console');
            const probe = document.createElement('span');
            probe.style.font = getComputedStyle(console).font;
            probe.style.whiteSpace = 'pre';
            document.body.append(probe);
            const width = (text) => { probe.textContent = text.repeat(80); return probe.getBoundingClientRect().width; };
            const widths = [width('i'), width('█')];
            probe.remove();
            return [...widths, parseFloat(getComputedStyle(console).width)];""")
        self.assertAlmostEqual(narrow, wide, delta=0.5)
        self.assertAlmostEqual(console, narrow, delta=1)
        self.assertEqual(browser.differing(browser.canvas_pixels(driver), browser.shown_screen(saved)), "")
        # The VGA monitor's 4:3 shape, each screen pixel a sharp block.
        _, (_, _, width, height) = browser.screen_blocks(driver)
        self.assertAlmostEqual(width / height, 4 / 3, delta=0.01)
        self.assertEqual(browser.blurred_pixels(driver, browser.shown_screen(saved)), 0)

        # A new weight: the canvas shows the new exact result at once.
        centre = driver.find_elements(By.CSS_SELECTOR, "#weights input")[4]
        centre.send_keys(Keys.CONTROL, "a")
        centre.send_keys("1.5")
        kernel = self.grid_kernel()
        self.assertIn(b"1.5", kernel)
        _, saved = self.native_result(kernel)
        self.assertEqual(browser.differing(browser.canvas_pixels(driver), browser.shown_screen(saved)), "")
        self.assertEqual(self.element("analysis").get_attribute("textContent"),
                         self.mixcheck(kernel))

        # A new scale reruns too: the console and the canvas are those of the run with -s 2.
        self.element("scale").send_keys(Keys.BACK_SPACE, "2")
        self.wait_for(lambda: "-s 2" in self.element("command-line").text, "the new command line")
        stdout, scaled = self.native_result(kernel, "2")
        self.assertEqual(self.element("console").get_attribute("textContent"), stdout.decode())
        self.assertEqual(browser.differing(browser.canvas_pixels(driver), browser.shown_screen(scaled)), "")
        self.assertEqual(self.element("analysis").get_attribute("textContent"), self.mixcheck(kernel, scale="2"))
        self.element("scale").send_keys(Keys.BACK_SPACE, "0")
        self.assertEqual(browser.differing(browser.canvas_pixels(driver), browser.shown_screen(saved)), "")

        # Pointing at a pixel, then a step to the right with the keyboard.
        self.hover(100, 50)
        expected = self.mixcheck(kernel, "picture.pcx", "100,50")
        self.assertEqual(self.element("trace").get_attribute("textContent"), expected[expected.index("Output pixel"):])
        # What mixcheck says of the kernel is beside the screen, both in view at once.
        driver.execute_script("window.scrollTo(0, 0)")
        screen, analysis = self.element("screen").rect, self.element("analysis").rect
        self.assertGreaterEqual(analysis["x"], screen["x"] + screen["width"])
        self.assertLess(analysis["y"] + 100, driver.execute_script("return window.innerHeight"))
        self.assertLessEqual(screen["y"] + screen["height"], driver.execute_script("return window.innerHeight"))
        # The README's picture of the page (doc/web-page.png is a copy).
        driver.execute_script("document.activeElement.blur(); window.scrollTo(0, 0)")
        driver.save_screenshot(os.path.join(browser.BUILD, "web", "page-screenshot.png"))
        self.element("screen").send_keys(Keys.ARROW_RIGHT)
        self.wait_for(lambda: self.element("trace-title").text == "Pixel trace (101, 50)", "the keyboard's step")
        self.tap(250, 120)
        expected = self.mixcheck(kernel, "picture.pcx", "250,120")
        self.assertEqual(self.element("trace").get_attribute("textContent"), expected[expected.index("Output pixel"):])

        # The marks' counts are those of mixcheck's report over the whole picture.
        self.element("show-marks").click()
        report = self.mixcheck(kernel, "picture.pcx", "--report")
        legend = self.element("marks-legend").text
        for name, pattern in (("clamped low", r"clamped low \(sum below 0\): +(\d+)"),
                              ("clamped high", r"clamped high \(sum above 255\): +(\d+)")):
            self.assertIn(f"{name} {re.search(pattern, report).group(1)}", legend)
        self.element("show-marks").click()

        # Downloads: the saved PCX, its PNG and the kernel file the grid describes.
        self.element("download-pcx").click()
        self.assertEqual(self.downloaded(DESTINATION), saved)
        self.element("download-png").click()
        png = Image.open(io.BytesIO(self.downloaded("RESULT.png"))).convert("RGB")
        self.assertEqual(png.size, (WIDTH, HEIGHT))
        self.assertEqual(browser.differing(list(png.getdata()), browser.shown_screen(saved)), "")
        self.element("download-kernel").click()
        self.assertEqual(self.downloaded("kernel.txt"), kernel)

        self.report_measurements()
        self.upload_a_png()
        self.upload_a_kernel_and_a_pcx_file()
        self.sweep_and_a_key()

        # Phone width: the screen scales down and the panes stack.
        driver.set_window_size(390, 844)
        self.wait_for(lambda: self.element("screen").size["width"] <= 390, "the narrow screen")
        screen = self.element("screen-pane").rect
        run = self.element("run-pane").rect
        self.assertGreaterEqual(run["y"], screen["y"] + screen["height"])
        # Nothing but the console's 80 columns, which scroll in their own pane, is wider than the page.
        self.assertEqual(driver.execute_script("""
            const page = document.documentElement;
            return [...document.querySelectorAll('body *')]
              .filter((e) => !e.closest('#console-pane') && e.getBoundingClientRect().right > page.clientWidth)
              .map((e) => e.id || e.tagName);"""), [])
        self.assertLessEqual(driver.execute_script("return document.documentElement.scrollWidth"),
                             driver.execute_script("return document.documentElement.clientWidth"))

    def upload_a_png(self):
        """A PNG of 320 x 200 gray pixels becomes, as with topcx, a PCX picture with those indices and
        the gray ramp: the page shows it as such and saves what the native program makes of
        topcx's conversion."""
        self.element("screen").send_keys(Keys.ESCAPE)  # no traced pixel's box over the screen
        self.wait_for(lambda: not self.element("trace-box").is_displayed(), "the trace box to go")
        gray = Image.open(io.BytesIO(self.picture)).convert("L")
        png = os.path.join(self.work, "upload.png")
        gray.save(png)
        self.element("picture-file").send_keys(png)
        self.wait_for(lambda: self.element("picture-name").text == "upload.png", "the uploaded picture")
        level = lambda value: ((value >> 2) << 2) | (value >> 6)
        expected = [(level(v), level(v), level(v)) for v in gray.getdata()]
        self.assertEqual(browser.differing(browser.canvas_pixels(self.driver), expected), "")

        converted = os.path.join(self.work, "upload.pcx")
        subprocess.run([os.path.join(browser.BUILD, "topcx"), png, converted], check=True)
        with open(converted, "rb") as file:
            picture = file.read()
        _, status, files, _ = browser.run_native("floatmix", self.grid_kernel(), picture, ["-d", "UPLOAD.PCX", "-s", "0"],
                                              self.work)
        self.element("destination").clear()
        self.element("destination").send_keys("UPLOAD.PCX")
        self.element("run").click()
        self.element("download-pcx").click()
        self.assertEqual(self.downloaded("UPLOAD.PCX"), files["UPLOAD.PCX"])

    def upload_a_kernel_and_a_pcx_file(self):
        """A kernel file and a PCX file of the user's, of any names: the grid shows the kernel's
        numbers, mixcheck reads the file itself, and the run saves what the native program saves."""
        kernel = b"1 2 1\r\n2 4 2\r\n1 2 1\r\nA blur, weights adding up to 16.\r\n"
        with open(os.path.join(browser.BUILD, "samples", "noise.pcx"), "rb") as file:
            picture = file.read()
        for name, data in (("my kernel.txt", kernel), ("my picture.pcx", picture)):
            with open(os.path.join(self.work, name), "wb") as file:
                file.write(data)
        self.element("kernel-file").send_keys(os.path.join(self.work, "my kernel.txt"))
        self.wait_for(lambda: self.element("kernel-name").text == "my kernel.txt", "the uploaded kernel")
        self.element("picture-file").send_keys(os.path.join(self.work, "my picture.pcx"))
        self.wait_for(lambda: self.element("picture-name").text == "my picture.pcx", "the uploaded picture")
        for list_id, name in (("kernel-choice", "my kernel.txt"), ("picture-choice", "my picture.pcx")):
            self.assertEqual(Select(self.element(list_id)).first_selected_option.text, name)
        self.assertTrue(self.element("console-stderr-box").get_attribute("hidden"))
        cells = [cell.get_attribute("value") for cell in self.driver.find_elements(By.CSS_SELECTOR, "#weights input")]
        self.assertEqual(cells, "1 2 1 2 4 2 1 2 1".split())
        self.assertEqual(self.element("analysis").get_attribute("textContent"), self.mixcheck(kernel))

        self.element("scale").send_keys(Keys.BACK_SPACE, "4")
        self.element("destination").clear()
        self.element("destination").send_keys("MINE.PCX")
        self.element("run").click()
        stdout, status, files, _ = browser.run_native("floatmix", kernel, picture, ["-d", "MINE.PCX", "-s", "4"],
                                                   self.work)
        self.assertEqual(self.element("console").get_attribute("textContent"), stdout.decode())
        self.assertEqual(self.element("exit-status").text, f"Exit status {status}")
        self.element("download-pcx").click()
        self.assertEqual(self.downloaded("MINE.PCX"), files["MINE.PCX"])

    def sweep_and_a_key(self):
        """With a slow sweep, the screen shows result rows above one boundary and the loaded
        picture's below it; a key ends the sweep at once."""
        driver = self.driver
        driver.get(browser.PAGE_URL + "?sweep-ms=20000")
        driver.execute_async_script("const done = arguments[0]; window.convolver.ready.then(() => done());")
        Select(self.element("picture-choice")).select_by_visible_text(SAMPLE)
        Select(self.element("kernel-choice")).select_by_visible_text(KERNEL)
        loaded = browser.canvas_pixels(driver)
        self.element("run").click()
        time.sleep(2)
        middle = browser.canvas_pixels(driver)
        self.assertEqual(self.element("screen").get_attribute("data-state"), "sweeping")
        _, saved = self.native_result(self.kernel)
        result = browser.shown_screen(saved)
        rows = lambda pixels: [pixels[y * WIDTH:(y + 1) * WIDTH] for y in range(HEIGHT)]
        boundary = next(y for y, row in enumerate(rows(middle)) if row != rows(result)[y])
        self.assertEqual(rows(middle)[boundary:], rows(loaded)[boundary:])
        self.assertGreater(boundary, 0)
        self.assertNotEqual(rows(middle), rows(loaded))
        ActionChains(driver).send_keys(Keys.SPACE).perform()  # on the Run button, which keeps focus
        self.wait_for(lambda: self.element("screen").get_attribute("data-state") == "result", "the key to end the sweep")
        self.assertEqual(browser.differing(browser.canvas_pixels(driver), result), "")

    def report_measurements(self):
        """The figures of the closing note; printed, never asserted."""
        cells = self.driver.find_elements(By.CSS_SELECTOR, "#weights input")
        times = []
        for value in range(2, 13):
            cells[0].send_keys(Keys.CONTROL, "a")
            cells[0].send_keys(str(value))
            times.append(float(self.element("rerun-time").get_attribute("data-ms")))
        ready = self.driver.execute_script("return Number(document.body.dataset.readyMs)")
        print(f"measured: page {os.path.getsize(browser.PAGE)} bytes; ready {self.first_ready:.0f} ms after "
              f"navigation start in a new browser, {ready:.0f} ms when opened again; live rerun and redraw "
              f"{statistics.median(times):.2f} ms (median of {len(times)}: {', '.join(f'{t:.1f}' for t in times)})")

    def test_wrapped_sums_are_marked(self):
        """FIXEDMIX with a centre weight whose 16-bit sums wrap: the legend gives mixcheck's counts,
        every wrapped pixel is drawn in the wrap's colour, and every unmarked one is the result's."""
        self.element("program-fixedmix").click()
        Select(self.element("picture-choice")).select_by_visible_text(SAMPLE)
        Select(self.element("kernel-choice")).select_by_visible_text("sharpen.txt")
        centre = self.driver.find_elements(By.CSS_SELECTOR, "#weights input")[4]
        centre.send_keys(Keys.CONTROL, "a")
        centre.send_keys("200")
        kernel = self.grid_kernel()
        self.element("show-marks").click()
        report = self.mixcheck(kernel, "picture.pcx", "--report", variant="fixed")
        counts = {name: int(re.search(pattern, report).group(1)) for name, pattern in (
            ("clamped low", r"clamped low \(sum below 0\): +(\d+)"),
            ("clamped high", r"clamped high \(sum above 255\): +(\d+)"),
            ("wrapped", r"wrapped in 16 bits: +(\d+)"))}
        self.assertGreater(counts["wrapped"], 0)
        legend = self.element("marks-legend").text
        for name, count in counts.items():
            self.assertIn(f"{name} {count}", legend)

        _, saved = self.native_result(kernel, program="fixedmix")
        result = browser.shown_screen(saved)
        shown = browser.canvas_pixels(self.driver)
        marks = {(255, 208, 0), (255, 48, 48), (32, 96, 255)}
        self.assertEqual(sum(pixel == (255, 208, 0) for pixel in shown), counts["wrapped"])
        self.assertEqual([i for i, pixel in enumerate(shown) if pixel not in marks and pixel != result[i]], [])
        self.element("show-marks").click()
        self.assertEqual(browser.differing(browser.canvas_pixels(self.driver), result), "")

    def test_a_colour_picture_is_turned_gray_as_topcx_does(self):
        """A colour PNG of another size, in squares of many colours: the page covers the screen with
        it and cuts it to the middle, in gray, exactly as topcx does, and its picture list names it."""
        rng = numpy.random.default_rng(14)
        squares = rng.integers(0, 256, size=(12, 17, 3), dtype=numpy.uint8)
        picture = numpy.kron(squares, numpy.ones((40, 40, 1), dtype=numpy.uint8))[:469, :641]
        png = os.path.join(self.work, "colour.png")
        Image.fromarray(picture, "RGB").save(png)
        converted = os.path.join(self.work, "colour.pcx")
        subprocess.run([os.path.join(browser.BUILD, "topcx"), png, converted], check=True)
        expected = numpy.asarray(Image.open(converted)).astype(int)

        self.element("picture-file").send_keys(png)
        self.wait_for(lambda: self.element("picture-name").text == "colour.png", "the uploaded picture")
        self.assertEqual(Select(self.element("picture-choice")).first_selected_option.text, "colour.png")
        # The loaded picture is shown through the gray ramp: each level v as 6 bits, v >> 2.
        shown = numpy.array([r for r, _, _ in browser.canvas_pixels(self.driver)]).reshape(HEIGHT, WIDTH) >> 2
        self.assertEqual(int((shown != expected >> 2).sum()), 0)

    def test_the_programs_hints_on_standard_error_are_in_the_console_pane(self):
        """A kernel file that ends after three numbers: the run's hint, as the native program writes
        it to a pipe, shows in the console pane under its own heading, apart from the DOS console."""
        kernel = b"1 2 3\n"
        path = os.path.join(self.work, "short.txt")
        with open(path, "wb") as file:
            file.write(kernel)
        self.element("kernel-file").send_keys(path)
        self.wait_for(lambda: self.element("kernel-name").text == "short.txt", "the uploaded kernel")
        self.element("run").click()
        stdout, _, _, stderr = browser.run_native("floatmix", kernel, self.picture, ["-d", DESTINATION, "-s", "0"],
                                                  self.work)
        self.assertIn(b"ends after 3 numbers", stderr)
        self.assertEqual(self.element("console").get_attribute("textContent"), stdout.decode())
        self.assertEqual(self.element("console-stderr").get_attribute("textContent"), stderr.decode())
        self.assertIsNone(self.element("console-stderr-box").get_attribute("hidden"))
        self.assertIn("Standard error", self.element("console-stderr-title").text)

    def test_an_upload_the_page_cannot_read_says_why_and_names_the_file(self):
        """A 3 GB file (sparse: the browser knows its size without reading it), and files whose read
        fails as it does for one removed or changed since it was chosen: each gets its reason with
        its name, and the page goes on with the files it has."""
        huge = os.path.join(self.work, "huge.pcx")
        with open(huge, "wb") as file:
            file.truncate(3 * 1024 ** 3)
        self.addCleanup(os.unlink, huge)
        for input_id, problem_id, name_id in (("picture-file", "picture-problem", "picture-name"),
                                              ("kernel-file", "kernel-problem", "kernel-name")):
            with self.subTest(input_id):
                before = self.element(name_id).text
                self.element(input_id).send_keys(huge)
                self.wait_for(lambda: self.element(problem_id).text, "the message")
                self.assertEqual(self.element(problem_id).text,
                                 "huge.pcx: 3.0 GB is more than the page reads (256 MB at most).")
                self.assertEqual(self.element(name_id).text, before)
        unreadable = os.path.join(self.work, "gone.png")
        with open(unreadable, "wb") as file:
            file.write(b"\x89PNG\r\n\x1a\n")
        self.driver.execute_script("""
            File.prototype.arrayBuffer = () => Promise.reject(new DOMException('it went away', 'NotReadableError'));""")
        for input_id, problem_id in (("picture-file", "picture-problem"), ("kernel-file", "kernel-problem")):
            with self.subTest(input_id, read="fails"):
                self.element(input_id).send_keys(unreadable)
                self.wait_for(lambda: "gone.png" in self.element(problem_id).text, "the message")
                self.assertEqual(self.element(problem_id).text,
                                 "gone.png: the browser could not read the file (it went away).")


if __name__ == "__main__":
    browser.skip_unless_installed()
    unittest.main(argv=[sys.argv[0]], verbosity=2)
