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

from PIL import Image
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select, WebDriverWait

import browser

WIDTH, HEIGHT = 320, 200
SAMPLE = "shapes.pcx"
KERNEL = "edge.txt"
DESTINATION = "RESULT.PCX"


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


def differing(actual, expected):
    wrong = [i for i, (a, e) in enumerate(zip(actual, expected)) if a != e]
    if not wrong:
        return ""
    first = wrong[0]
    return (f"{len(wrong)} pixels differ, first at {divmod(first, WIDTH)[::-1]}: "
            f"{actual[first]} where {expected[first]} was expected")


class Page(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = browser.scratch("page")
        cls.driver = browser.start_browser(cls.work, 1400, 1100)
        cls.started = time.monotonic()
        browser.open_page(cls.driver)
        with open(os.path.join(browser.SOURCE, "kernels", "floatmix", KERNEL), "rb") as file:
            cls.kernel = file.read()
        with open(os.path.join(browser.BUILD, "samples", SAMPLE), "rb") as file:
            cls.picture = file.read()

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        shutil.rmtree(cls.work)

    def element(self, id):
        return self.driver.find_element(By.ID, id)

    def wait_for(self, condition, what):
        WebDriverWait(self.driver, 20).until(lambda driver: condition(), f"waiting for {what}")

    def native_result(self, kernel):
        stdout, status, files = browser.run_native("floatmix", kernel, self.picture, ["-d", DESTINATION, "-s", "0"],
                                                   self.work)
        self.assertEqual(status, 0)
        return stdout, files[DESTINATION]

    def mixcheck(self, kernel, *args):
        folder = browser.scratch("mixcheck")
        self.addCleanup(shutil.rmtree, folder)
        for name, data in (("kernel.txt", kernel), ("picture.pcx", self.picture)):
            with open(os.path.join(folder, name), "wb") as file:
                file.write(data)
        return subprocess.run([os.path.join(browser.BUILD, "mixcheck"), "float", "kernel.txt", "0", *args],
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

    def test_a_person_runs_edits_points_and_downloads(self):
        driver = self.driver
        # One file from disk: nothing else is fetched.
        self.assertEqual(driver.execute_script("return performance.getEntriesByType('resource').length"), 0)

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
        self.assertEqual(differing(canvas_pixels(driver), shown_screen(saved)), "")

        # A new weight: the canvas shows the new exact result at once.
        centre = driver.find_elements(By.CSS_SELECTOR, "#weights input")[4]
        centre.send_keys(Keys.CONTROL, "a")
        centre.send_keys("1.5")
        kernel = self.grid_kernel()
        self.assertIn(b"1.5", kernel)
        _, saved = self.native_result(kernel)
        self.assertEqual(differing(canvas_pixels(driver), shown_screen(saved)), "")
        self.assertEqual(self.element("analysis").get_attribute("textContent"),
                         self.mixcheck(kernel))

        # Pointing at a pixel, then a step to the right with the keyboard.
        self.hover(100, 50)
        expected = self.mixcheck(kernel, "picture.pcx", "100,50")
        self.assertEqual(self.element("trace").get_attribute("textContent"), expected[expected.index("Output pixel"):])
        # The README's picture of the page (doc/web-page.png is a copy).
        driver.execute_script("window.scrollTo(0, 0)")
        driver.save_screenshot(os.path.join(browser.BUILD, "web", "page-screenshot.png"))
        self.element("screen").send_keys(Keys.ARROW_RIGHT)
        self.wait_for(lambda: self.element("trace-title").text == "Pixel trace (101, 50)", "the keyboard's step")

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
        self.assertEqual(differing(list(png.getdata()), shown_screen(saved)), "")
        self.element("download-kernel").click()
        self.assertEqual(self.downloaded("kernel.txt"), kernel)

        self.report_measurements()
        self.upload_a_png()
        self.sweep_and_a_key()

        # Phone width: the screen scales down and the panes stack.
        driver.set_window_size(390, 844)
        self.wait_for(lambda: self.element("screen").size["width"] <= 390, "the narrow screen")
        screen = self.element("screen-pane").rect
        run = self.element("run-pane").rect
        self.assertGreaterEqual(run["y"], screen["y"] + screen["height"])
        self.assertLessEqual(driver.execute_script("return document.documentElement.scrollWidth"), 390)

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
        self.assertEqual(differing(canvas_pixels(self.driver), expected), "")

        converted = os.path.join(self.work, "upload.pcx")
        subprocess.run([os.path.join(browser.SOURCE, "scripts", "topcx"), png, converted], check=True)
        with open(converted, "rb") as file:
            picture = file.read()
        _, status, files = browser.run_native("floatmix", self.grid_kernel(), picture, ["-d", "UPLOAD.PCX", "-s", "0"],
                                              self.work)
        self.element("destination").clear()
        self.element("destination").send_keys("UPLOAD.PCX")
        self.element("run").click()
        self.element("download-pcx").click()
        self.assertEqual(self.downloaded("UPLOAD.PCX"), files["UPLOAD.PCX"])

    def sweep_and_a_key(self):
        """With a slow sweep, the screen shows result rows above one boundary and the loaded
        picture's below it; a key ends the sweep at once."""
        driver = self.driver
        driver.get(browser.PAGE_URL + "?sweep-ms=20000")
        driver.execute_async_script("const done = arguments[0]; window.convolver.ready.then(() => done());")
        Select(self.element("picture-choice")).select_by_visible_text(SAMPLE)
        Select(self.element("kernel-choice")).select_by_visible_text(KERNEL)
        loaded = canvas_pixels(driver)
        self.element("run").click()
        time.sleep(2)
        middle = canvas_pixels(driver)
        self.assertEqual(self.element("screen").get_attribute("data-state"), "sweeping")
        _, saved = self.native_result(self.kernel)
        result = shown_screen(saved)
        rows = lambda pixels: [pixels[y * WIDTH:(y + 1) * WIDTH] for y in range(HEIGHT)]
        boundary = next(y for y, row in enumerate(rows(middle)) if row != rows(result)[y])
        self.assertEqual(rows(middle)[boundary:], rows(loaded)[boundary:])
        self.assertGreater(boundary, 0)
        self.assertNotEqual(rows(middle), rows(loaded))
        ActionChains(driver).send_keys(Keys.SPACE).perform()  # on the Run button, which keeps focus
        self.wait_for(lambda: self.element("screen").get_attribute("data-state") == "result", "the key to end the sweep")
        self.assertEqual(differing(canvas_pixels(driver), result), "")

    def report_measurements(self):
        """The figures of the closing note; printed, never asserted."""
        cells = self.driver.find_elements(By.CSS_SELECTOR, "#weights input")
        times = []
        for value in ("2", "3", "4", "5", "6"):
            cells[0].send_keys(Keys.CONTROL, "a")
            cells[0].send_keys(value)
            times.append(float(self.element("rerun-time").get_attribute("data-ms")))
        ready = self.driver.execute_script("return Number(document.body.dataset.readyMs)")
        print(f"measured: page {os.path.getsize(browser.PAGE)} bytes; ready {ready:.0f} ms after navigation "
              f"start; live rerun and redraw {statistics.median(times):.2f} ms (median of {len(times)}, "
              f"each {', '.join(f'{t:.2f}' for t in times)})")


if __name__ == "__main__":
    browser.skip_unless_installed()
    unittest.main(argv=[sys.argv[0]], verbosity=2)
