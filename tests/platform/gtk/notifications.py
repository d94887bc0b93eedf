"""Plays the desktop's notification service for a test (notification_service.py): what the app
asks to show is collected, and a notification can be clicked as the user would."""

import json
import os
import subprocess
import threading

from webdriver import wait_until

SERVICE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "notification_service.py")


class StandInNotifications:
    def __init__(self, log):
        self.process = subprocess.Popen([SERVICE], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=log)
        if self.process.stdout.readline().strip() != b"ready":
            self.stop()
            raise RuntimeError("the stand-in notification service did not start")
        self._lock = threading.Lock()
        self._shown = []
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for line in self.process.stdout:
            text = line.decode(errors="replace").strip()
            if text.startswith("{"):
                with self._lock:
                    self._shown.append(json.loads(text))

    def shown(self):
        """Every notification shown so far, in order."""
        with self._lock:
            return list(self._shown)

    def wait_for(self, count, timeout=60):
        return wait_until(lambda: len(self.shown()) >= count and self.shown(), timeout,
                          f"{count} desktop notification(s)")

    def click(self, notification):
        self.process.stdin.write(f"click {notification['id']}\n".encode())
        self.process.stdin.flush()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(30)
        for stream in (self.process.stdin, self.process.stdout):
            if stream:
                stream.close()
