"""The page as a person uses it, in Firefox ESR: open from disk, pick a sample and a kernel by
clicking, run, and see on the canvas, pixel for pixel, the screen the native program saves; change a
weight and see the new exact result; point at a pixel and read mixcheck's trace; download the PCX.
Prints the load time and the time of a live rerun, measured in Firefox."""

import os
import shutil
import subprocess
import sys
import time
import unittest

import browser

SAMPLE, KERNEL, DESTINATION = browser.PAGE_SAMPLE, browser.PAGE_KERNEL, browser.PAGE_DESTINATION


class PageInFirefox(browser.BrowserTestCase):
    def wait_for(self, condition, what):
        deadline = time.monotonic() + 20
        while not condition():
            if time.monotonic() > deadline:
                self.fail(f"waiting for {what}")
            time.sleep(0.05)

    def value(self, script):
        return self.driver.execute_script(f"return {script}")

    def native(self, kernel):
        return browser.run_native("floatmix", kernel, self.picture, ["-d", DESTINATION, "-s", "0"], self.work)

    def mixcheck(self, kernel, *args):
        folder = browser.scratch("mixcheck")
        self.addCleanup(shutil.rmtree, folder)
        for name, data in (("kernel.txt", kernel), ("picture.pcx", self.picture)):
            with open(os.path.join(folder, name), "wb") as file:
                file.write(data)
        return subprocess.run([os.path.join(browser.BUILD, "mixcheck"), "float", "kernel.txt", "0", *args],
                              cwd=folder, stdout=subprocess.PIPE, check=False, text=True).stdout

    def test_a_person_runs_edits_points_and_downloads(self):
        driver = self.driver
        browser.open_page(driver)
        self.assertEqual(self.value("performance.getEntriesByType('resource').length"), 0)
        self.assertEqual(browser.refused_requests(driver), ["connect-src"])
        driver.click("#program-floatmix")
        driver.click(f"#picture-choice option[value='{SAMPLE}']")
        driver.click(f"#kernel-choice option[value='{KERNEL}']")
        driver.clear("#destination")
        driver.send_keys("#destination", DESTINATION)
        driver.click("#run")
        self.wait_for(lambda: self.value("document.getElementById('screen').dataset.state") == "result",
                      "the sweep's end")
        with open(os.path.join(browser.SOURCE, "kernels", "floatmix", KERNEL), "rb") as file:
            stdout, status, files, _ = self.native(file.read())
        self.assertEqual(status, 0)
        self.assertEqual(self.value("document.getElementById('console').textContent"), stdout.decode())
        self.assertEqual(browser.differing(browser.canvas_pixels(driver), browser.shown_screen(files[DESTINATION])), "")
        # The VGA monitor's 4:3 shape, each screen pixel a sharp block.
        _, (_, _, width, height) = browser.screen_blocks(driver)
        self.assertAlmostEqual(width / height, 4 / 3, delta=0.01)
        self.assertEqual(browser.blurred_pixels(driver, browser.shown_screen(files[DESTINATION])), 0)

        # A new weight: the canvas shows the new exact result at once.
        driver.clear("#weights input[data-index='4']")
        driver.send_keys("#weights input[data-index='4']", "1.5")
        kernel = self.value("[...document.querySelectorAll('#weights input')].map((cell) => cell.value)")
        kernel = "".join(" ".join(kernel[row * 3:row * 3 + 3]) + "\n" for row in range(3)).encode()
        self.assertIn(b"1.5", kernel)
        # The figures of the closing note; printed, never asserted.
        ready = self.value("Number(document.body.dataset.readyMs)")
        rerun = self.value("Number(document.getElementById('rerun-time').dataset.ms)")
        print(f"measured in Firefox: ready {ready:.0f} ms after navigation start; live rerun and redraw {rerun:.2f} ms")
        _, _, files, _ = self.native(kernel)
        self.assertEqual(browser.differing(browser.canvas_pixels(driver), browser.shown_screen(files[DESTINATION])), "")

        # Pointing at pixel (100, 50).
        size = self.value("(() => { const r = document.getElementById('screen').getBoundingClientRect();"
                          " return [r.width, r.height]; })()")
        driver.move_mouse("#screen", int((100.5 / browser.WIDTH - 0.5) * size[0]),
                          int((50.5 / browser.HEIGHT - 0.5) * size[1]))
        self.wait_for(lambda: self.value("document.getElementById('trace-title').textContent") ==
                      "Pixel trace (100, 50)", "the trace of 100,50")
        expected = self.mixcheck(kernel, "picture.pcx", "100,50")
        self.assertEqual(self.value("document.getElementById('trace').textContent"),
                         expected[expected.index("Output pixel"):])

        driver.click("#download-pcx")
        path = os.path.join(self.work, "downloads", DESTINATION)
        self.wait_for(lambda: os.path.exists(path) and os.path.getsize(path) == len(files[DESTINATION]),
                      "the download")
        with open(path, "rb") as file:
            self.assertEqual(file.read(), files[DESTINATION])


if __name__ == "__main__":
    browser.skip_unless_installed()
    unittest.main(argv=[sys.argv[0]], verbosity=2)
