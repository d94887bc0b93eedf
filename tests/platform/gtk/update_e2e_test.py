"""Updates in the real app: releases made by scripts/release, served from a local HTTPS server,
installed from the About tab into an app folder unpacked in a private home."""

import base64
import json
import os
import shutil
import subprocess
import sys
import tarfile

from app_harness import AppHome, RunningApp, process_alive, window_visible
from e2e_case import AppTestCase, content, main
from tray_host import TrayItem, tray_processes
from webdriver import wait_until

HERE = os.path.dirname(os.path.abspath(__file__))
UPDATER_TESTS = os.path.join(HERE, "..", "..", "updater")
RELEASES = None  # --releases: the folder make_test_releases.sh filled


def archive_name(version):
    return f"DaonGyeol-{version}-linux-x86_64.tar.gz"


def archive_and_signature(version):
    archive = os.path.join(RELEASES, version, archive_name(version))
    return archive, archive + ".minisig"


def tree(folder):
    """Every entry below `folder` with its type, mode and content (or link target)."""
    found = {}
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(root, name)
            stat = os.lstat(path)
            if os.path.islink(path):
                value = ("link", os.readlink(path))
            elif os.path.isdir(path):
                value = ("dir", stat.st_mode)
            else:
                with open(path, "rb") as data:
                    value = ("file", stat.st_mode, data.read())
            found[os.path.relpath(path, folder)] = value
    return found


class UpdateServer:
    """tests/updater/https_server.py on a free loopback port, with a test authority."""

    def __init__(self, root):
        self.root = root
        self.certs = os.path.join(root, "certs")
        os.makedirs(self.certs)
        subprocess.run([os.path.join(UPDATER_TESTS, "make_test_certs.sh"), self.certs], check=True)
        self.routes = os.path.join(root, "routes.json")
        self.set_routes({})
        ready = os.path.join(root, "ready")
        self.process = subprocess.Popen(
            [sys.executable, os.path.join(UPDATER_TESTS, "https_server.py"),
             "--cert", os.path.join(self.certs, "server.pem"),
             "--key", os.path.join(self.certs, "server.key"), "--routes", self.routes,
             "--ready", ready, "--log", os.path.join(root, "requests.log")])
        self.port = int(wait_until(lambda: _read(ready), 30, "the HTTPS server to listen"))

    def url(self, path):
        return f"https://127.0.0.1:{self.port}{path}"

    def set_routes(self, routes):
        with open(self.routes + ".tmp", "w", encoding="utf-8") as out:
            json.dump(routes, out)
        os.replace(self.routes + ".tmp", self.routes)

    def publish(self, version, archive, signature_file):
        """Serves a manifest of `version` naming `archive`, signed by `signature_file`."""
        with open(os.path.join(RELEASES, version, "latest.json"), encoding="utf-8") as source:
            manifest = json.load(source)
        entry = manifest["platforms"]["linux-x86_64-app"]
        entry["url"] = self.url("/" + archive_name(version))
        with open(signature_file, "rb") as signature:
            entry["signature"] = base64.b64encode(signature.read()).decode()
        self.set_routes({
            "/daongyeol/latest.json": {"status": 200, "body": json.dumps(manifest)},
            "/" + archive_name(version): {"status": 200, "body_file": archive},
        })

    def env(self):
        return {"DAON_TEST_UPDATE_ENDPOINT": self.url("/daongyeol/latest.json"),
                "DAON_TEST_UPDATE_CA_FILE": os.path.join(self.certs, "ca.pem")}

    def stop(self):
        self.process.kill()
        self.process.wait()


def _read(path):
    try:
        with open(path, encoding="utf-8") as source:
            return source.read().strip() or None
    except FileNotFoundError:
        return None


class UpdateHome(AppHome):
    """A private home whose app sees the test's update server."""

    def __init__(self, root, extra_env):
        super().__init__(root)
        self.extra_env = extra_env

    def env(self):
        env = super().env()
        env.update(self.extra_env)
        return env


def wait_for_version(app, version, timeout=90):
    return wait_until(
        lambda: app.driver.execute(
            "return document.readyState === 'complete' && "
            "document.getElementById('app-version').textContent === arguments[0]",
            f"Version {version}"),
        timeout, f"the page to show version {version}")


class UpdateTestCase(AppTestCase):
    def setUp(self):
        super().setUp()
        self.server = UpdateServer(os.path.join(self.root, "server"))
        self.addCleanup(self.server.stop)
        self.extra_env = dict(self.server.env())
        self.home = UpdateHome(self.root, self.extra_env)
        self.apps_dir = os.path.join(self.home.home, "Apps")
        os.makedirs(self.apps_dir)
        with tarfile.open(os.path.join(RELEASES, "0.1.3", archive_name("0.1.3"))) as archive:
            archive.extractall(self.apps_dir)
        self.bundle = os.path.join(self.apps_dir, "DaonGyeol")
        self.program = os.path.join(self.bundle, "bin", "daongyeol")

    def start_bundle_app(self, name="app"):
        app = RunningApp(self.program, self.home, self.log, name)
        self.apps.append(app)
        return app

    def release(self, version):
        return archive_and_signature(version)

    def click_check(self, app):
        # The page's own click events, whether or not the window is on screen.
        app.driver.execute("""
            document.querySelector('.tab[data-tab="about"]').click();
            document.getElementById('check-update').click();""")

    def restarted_pid(self, old_pid):
        return wait_until(lambda: [pid for pid in tray_processes() if pid != old_pid], 90,
                          "the restarted app's tray icon")[0]

    def quit_app(self, pid):
        TrayItem(pid).click("다온결 종료", ends_app=True)
        wait_until(lambda: not process_alive(pid), 60, "the app to quit")


class InstallFromTheAboutTab(UpdateTestCase):
    tray_host = True

    def test_the_app_comes_back_as_the_new_version_in_the_same_folder(self):
        self.server.publish("0.1.4", *self.release("0.1.4"))
        app = self.start_bundle_app()
        wait_for_version(app, "0.1.3")
        self.tray_of(app)

        # Started from its folder once, the app has a menu entry that points into the folder.
        entry = os.path.join(self.home.data_home, "applications", "daongyeol.desktop")
        wait_until(lambda: os.path.exists(entry), 30, "the app folder's menu entry")
        with open(entry, encoding="utf-8") as source:
            lines = source.read().splitlines()
        self.assertIn(f'Exec="{self.program}"', lines)
        self.assertIn(f"TryExec={self.program}", lines)

        self.click_check(app)
        self.assertEqual(app.exit_status(), 0, "the old process hands over and ends")
        new_pid = self.restarted_pid(app.pid)
        # The restarted process runs the new program file at the same path.
        self.assertEqual(os.stat(f"/proc/{new_pid}/exe").st_ino, os.stat(self.program).st_ino)
        self.assertEqual(os.path.realpath(f"/proc/{new_pid}/exe"), self.program)
        # A restart repeats the start it replaces: one from the menu comes back shown.
        wait_until(lambda: window_visible(new_pid), 60, "the restarted app's window")
        self.assertEqual(sorted(os.listdir(self.apps_dir)), ["DaonGyeol"],
                         "the old tree and the work folder are gone")
        self.quit_app(new_pid)

        again = self.start_bundle_app("again")
        wait_for_version(again, "0.1.4")


class RefusedReleases(UpdateTestCase):
    def test_a_changed_archive_or_another_key_leaves_the_folder_as_it_was(self):
        before = tree(self.bundle)
        archive, signature = self.release("0.1.4")
        changed = os.path.join(self.root, "changed.tar.gz")
        with open(archive, "rb") as source:
            data = bytearray(source.read())
        data[len(data) // 2] ^= 0x20
        with open(changed, "wb") as out:
            out.write(data)
        other_signature = os.path.join(self.root, "other.minisig")
        subprocess.run(["minisign", "-S", "-s", os.path.join(RELEASES, "keys", "other.key"),
                        "-m", archive, "-x", other_signature], check=True,
                       stdout=subprocess.DEVNULL)

        app = self.start_bundle_app()
        wait_for_version(app, "0.1.3")
        for served, signed, error in [
                (changed, signature, "The signature verification failed"),
                (archive, other_signature,
                 "The signature was created with a different key than the one provided")]:
            with self.subTest(error=error):
                self.server.publish("0.1.4", served, signed)
                self.click_check(app)
                wait_until(lambda: app.driver.execute(
                    "return document.getElementById('update-state').title") == error, 120,
                    "the install to fail with: " + error)
                self.assertEqual(content(app, "#update-state"), "확인 실패")
                self.assertEqual(content(app, "#update-progress-detail"),
                                 "업데이트 정보를 확인할 수 없습니다.")
                self.assertEqual(tree(self.bundle), before)
                self.assertEqual(sorted(os.listdir(self.apps_dir)), ["DaonGyeol"])
        self.assertTrue(process_alive(app.pid))


class KilledInstall(UpdateTestCase):
    def test_the_app_starts_after_an_install_killed_at_any_step(self):
        for step, version_after in [("extracted", "0.1.3"), ("exchanged", "0.1.4")]:
            with self.subTest(step=step):
                shutil.rmtree(self.bundle)
                with tarfile.open(os.path.join(RELEASES, "0.1.3", archive_name("0.1.3"))) as tar:
                    tar.extractall(self.apps_dir)
                self.server.publish("0.1.4", *self.release("0.1.4"))
                self.extra_env["DAON_TEST_UPDATE_KILL_AT"] = step
                app = self.start_bundle_app(f"killed-{step}")
                wait_for_version(app, "0.1.3")
                self.click_check(app)
                self.assertEqual(app.exit_status(), 128 + 9, "the install was killed")
                app.close()
                self.assertEqual(len(os.listdir(self.apps_dir)), 2, "a work folder is left")

                del self.extra_env["DAON_TEST_UPDATE_KILL_AT"]
                after = self.start_bundle_app(f"after-{step}")
                wait_for_version(after, version_after)
                wait_until(lambda: sorted(os.listdir(self.apps_dir)) == ["DaonGyeol"], 60,
                           "the next start to remove the work folder")
                after.close()


def take_releases_option():
    """Reads --releases FOLDER off the command line, leaving the rest to the shared fixture."""
    global RELEASES
    position = sys.argv.index("--releases")
    RELEASES = os.path.abspath(sys.argv[position + 1])
    del sys.argv[position: position + 2]


if __name__ == "__main__":
    take_releases_option()
    main()
