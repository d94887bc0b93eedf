"""A small W3C WebDriver client over urllib, for WebKitWebDriver on loopback."""

import base64
import json
import socket
import subprocess
import time
import urllib.error
import urllib.request

ELEMENT = "element-6066-11e4-a52e-4f735466cecf"


class WebDriverError(Exception):
    pass


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_until(condition, timeout, what, interval=0.2):
    """Polls `condition` until it gives a true value, which is returned."""
    deadline = time.monotonic() + timeout
    last_error = None
    while time.monotonic() < deadline:
        try:
            value = condition()
            if value:
                return value
        except WebDriverError as error:
            last_error = error
        time.sleep(interval)
    detail = f" (last error: {last_error})" if last_error else ""
    raise AssertionError(f"timed out after {timeout} s waiting for {what}{detail}")


class Driver:
    """One WebKitWebDriver process and at most one session on it."""

    def __init__(self, env, log):
        self.port = free_port()
        self.base = f"http://127.0.0.1:{self.port}"
        self.process = subprocess.Popen(
            ["/usr/bin/WebKitWebDriver", f"--port={self.port}", "--host=127.0.0.1"],
            env=env, stdout=log, stderr=subprocess.STDOUT)
        self.session = None
        wait_until(self._ready, 60, "WebKitWebDriver to listen")

    def _ready(self):
        try:
            self._request("GET", "/status", timeout=5)
            return True
        except (OSError, WebDriverError):
            return False

    def _request(self, method, path, body=None, timeout=120):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=timeout) as response:
                return json.load(response).get("value")
        except urllib.error.HTTPError as error:
            try:
                value = json.load(error).get("value", {})
            except ValueError:
                value = {}
            raise WebDriverError(f"{method} {path}: {value.get('error')}: {value.get('message')}")

    def start_session(self, binary, args):
        capabilities = {"alwaysMatch": {"webkitgtk:browserOptions": {"binary": binary, "args": args}}}
        value = self._request("POST", "/session", {"capabilities": capabilities}, timeout=180)
        self.session = value["sessionId"]
        self._call("POST", "timeouts", {"script": 60000, "implicit": 0})

    def _call(self, method, path, body=None, timeout=120):
        return self._request(method, f"/session/{self.session}/{path}", body, timeout)

    def execute(self, script, *args):
        return self._call("POST", "execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args):
        """Runs `script` with a `done` callback as its last argument and answers what it passes."""
        return self._call("POST", "execute/async", {"script": script, "args": list(args)})

    def find(self, css):
        return self._call("POST", "element", {"using": "css selector", "value": css})[ELEMENT]

    def find_all(self, css):
        found = self._call("POST", "elements", {"using": "css selector", "value": css})
        return [element[ELEMENT] for element in found]

    def click(self, css):
        self._call("POST", f"element/{self.find(css)}/click", {})

    def text(self, css):
        return self._call("GET", f"element/{self.find(css)}/text")

    def screenshot(self, path):
        png = base64.b64decode(self._call("GET", "screenshot"))
        with open(path, "wb") as out:
            out.write(png)

    def end_session(self):
        if self.session is None:
            return
        try:
            self._request("DELETE", f"/session/{self.session}", timeout=30)
        except (OSError, WebDriverError):
            pass
        self.session = None

    def close(self):
        self.end_session()
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
