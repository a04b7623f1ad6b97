"""Debian's Firefox ESR, headless, driven through its own remote protocol (Marionette: JSON messages
over a local socket, each sent as its length, a colon and the text), for which no further driver
program is needed. Only what the tests use: a session, navigation, scripts, elements (click, typing), a screenshot and
pointer moves."""

import base64
import json
import os
import pathlib
import socket
import subprocess
import time

FIREFOX = "/usr/bin/firefox-esr"

# A profile that stays quiet: nothing is fetched or updated, and Marionette takes a free port.
PREFERENCES = {
    "marionette.port": 0,
    "app.update.disabledForTesting": True,
    "browser.shell.checkDefaultBrowser": False,
    "browser.startup.homepage_override.mstone": "ignore",
    "datareporting.policy.dataSubmissionEnabled": False,
    "toolkit.telemetry.reportingpolicy.firstRun": False,
    "network.captive-portal-service.enabled": False,
    "network.connectivity-service.enabled": False,
    "browser.safebrowsing.update.enabled": False,
    "extensions.update.enabled": False,
    "services.settings.server": "data:,",
    # Downloads go without a question to the folder the test names (browser.download.dir).
    "browser.download.folderList": 2,
    "browser.download.useDownloadDir": True,
    "browser.download.always_ask_before_handling_new_types": False,
    "browser.download.start_downloads_in_tmp_dir": False,
    "browser.download.alwaysOpenPanel": False,
}
# How the protocol names an element in its answers and arguments.
ELEMENT = "element-6066-11e4-a52e-4f735466cecf"


class Firefox:
    def __init__(self, work, width=1400, height=1000):
        profile = os.path.join(work, "firefox-profile")
        os.makedirs(profile, exist_ok=True)
        with open(os.path.join(profile, "user.js"), "w") as file:
            downloads = os.path.join(work, "downloads")
            os.makedirs(downloads, exist_ok=True)
            for name, value in {**PREFERENCES, "browser.download.dir": downloads}.items():
                file.write(f"user_pref({json.dumps(name)}, {json.dumps(value)});\n")
        self.log = open(os.path.join(work, "firefox.log"), "w")
        self.process = subprocess.Popen([FIREFOX, "--headless", "--marionette", "--no-remote", "--profile", profile],
                                        stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log,
                                        env=dict(os.environ, HOME=work, MOZ_CRASHREPORTER_DISABLE="1"))
        port_file = os.path.join(profile, "MarionetteActivePort")
        deadline = time.monotonic() + 60
        while not os.path.exists(port_file) or not pathlib.Path(port_file).read_text().strip():
            if time.monotonic() > deadline or self.process.poll() is not None:
                self.quit()
                raise RuntimeError("Firefox did not start its remote protocol")
            time.sleep(0.1)
        with open(port_file) as file:
            port = int(file.read())
        self.socket = socket.create_connection(("127.0.0.1", port), timeout=300)
        self.buffer = b""
        self.next_id = 0
        self.receive()  # the greeting
        self.command("WebDriver:NewSession", {"capabilities": {}})
        self.command("WebDriver:SetWindowRect", {"width": width, "height": height})

    def receive(self):
        while b":" not in self.buffer:
            self.buffer += self.socket.recv(65536)
        length, _, rest = self.buffer.partition(b":")
        while len(rest) < int(length):
            rest += self.socket.recv(1 << 20)
        self.buffer = rest[int(length):]
        return json.loads(rest[:int(length)])

    def command(self, name, parameters):
        self.next_id += 1
        text = json.dumps([0, self.next_id, name, parameters]).encode()
        self.socket.sendall(str(len(text)).encode() + b":" + text)
        while True:
            kind, answer_id, error, result = self.receive()
            if kind == 1 and answer_id == self.next_id:
                if error:
                    raise RuntimeError(f"{name}: {error}")
                return result

    def get(self, url):
        self.command("WebDriver:Navigate", {"url": url})

    def execute_script(self, script, *args):
        return self.command("WebDriver:ExecuteScript", {"script": script, "args": list(args)})["value"]

    def execute_async_script(self, script, *args):
        return self.command("WebDriver:ExecuteAsyncScript",
                            {"script": script, "args": list(args), "scriptTimeout": 300000})["value"]

    def find(self, css):
        """The element the CSS selector finds first, as the protocol names it."""
        return self.command("WebDriver:FindElement", {"using": "css selector", "value": css})["value"][ELEMENT]

    def click(self, css):
        self.command("WebDriver:ElementClick", {"id": self.find(css)})

    def clear(self, css):
        self.command("WebDriver:ElementClear", {"id": self.find(css)})

    def send_keys(self, css, text):
        self.command("WebDriver:ElementSendKeys", {"id": self.find(css), "text": text})

    def get_screenshot_as_png(self):
        """A screenshot of what the window shows, as PNG bytes."""
        answer = self.command("WebDriver:TakeScreenshot", {"full": False, "hash": False, "scroll": False})
        return base64.b64decode(answer["value"])

    def move_mouse(self, css, x, y):
        """The mouse to (x, y) CSS pixels from the element's centre."""
        move = {"type": "pointerMove", "duration": 0, "origin": {ELEMENT: self.find(css)}, "x": x, "y": y}
        self.command("WebDriver:PerformActions", {"actions": [
            {"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": [move]}]})

    def quit(self):
        try:
            if hasattr(self, "socket"):
                self.command("Marionette:Quit", {"flags": ["eForceQuit"]})
        except (OSError, RuntimeError, ValueError):
            pass
        if hasattr(self, "socket"):
            self.socket.close()
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.log.close()
