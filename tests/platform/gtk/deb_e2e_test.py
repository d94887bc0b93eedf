"""The Debian package made by scripts/release: installed with apt-get, started from its menu
entry's Exec=, and seen by the app as a copy the system updates."""

import os
import shlex
import subprocess
import sys
import unittest

import update_e2e_test as releases
from app_harness import AppHome, RunningApp, process_alive
from e2e_case import AppTestCase, content, main
from webdriver import wait_until

SKIP = 77
ENTRY = "/usr/share/applications/daongyeol.desktop"
APT = ["apt-get", "-y", "-q", "-o", "DPkg::Lock::Timeout=600"]


def run(*argv):
    return subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)


class SystemPackage(AppTestCase):
    def setUp(self):
        super().setUp()
        deb = os.path.join(releases.RELEASES, "0.1.3", "daongyeol_0.1.3_amd64.deb")
        self.addCleanup(lambda: run(*APT, "purge", "daongyeol"))
        installed = run(*APT, "install", deb)
        self.assertEqual(installed.returncode, 0, installed.stdout)
        self.server = releases.UpdateServer(os.path.join(self.root, "server"))
        self.addCleanup(self.server.stop)
        self.home = releases.UpdateHome(self.root, self.server.env())

    def test_the_installed_app_starts_from_its_menu_entry_and_leaves_updates_to_apt(self):
        status = run("dpkg-query", "-W", "-f=${Status}|${Depends}", "daongyeol").stdout
        self.assertTrue(status.startswith("install ok installed|"), status)
        self.assertIn("libwebkit2gtk-4.1-0", status)
        validated = run("desktop-file-validate", ENTRY)
        self.assertEqual(validated.returncode, 0, validated.stdout)
        with open(ENTRY, encoding="utf-8") as source:
            execs = [line[len("Exec="):] for line in source.read().splitlines()
                     if line.startswith("Exec=")]
        self.assertEqual(len(execs), 1)
        program = shlex.split(execs[0])[0]
        self.assertEqual(program, "/usr/bin/daongyeol")
        self.assertTrue(os.access("/usr/bin/daongyeol-cli", os.X_OK))

        self.server.publish("0.1.4", *releases.archive_and_signature("0.1.4"))
        app = RunningApp(program, self.home, self.log, "packaged")
        self.apps.append(app)
        releases.wait_for_version(app, "0.1.3")
        app.driver.click('.tab[data-tab="about"]')
        self.assertEqual(content(app, "#update-state"), "시스템 패키지로 관리됨")
        tooltip = "return document.getElementById('update-state').title"
        self.assertEqual(app.driver.execute(tooltip), "패키지 관리자(apt)로 업데이트합니다.")
        self.screenshot(app, "system-managed")

        before = os.stat(program)
        app.driver.click("#check-update")
        wait_until(lambda: content(app, "#update-state") == "새 버전 0.1.4", 120,
                   "the check to tell of the newer release")
        self.assertEqual(app.driver.execute(tooltip), "패키지 관리자(apt)로 업데이트합니다.")
        self.assertTrue(process_alive(app.pid), "nothing was installed or restarted")
        self.assertEqual(os.stat(program).st_ino, before.st_ino)


if __name__ == "__main__":
    releases.take_releases_option()
    if os.geteuid() != 0:
        print("installing a package needs root; skipped")
        sys.exit(SKIP)
    if run("dpkg-query", "-W", "-f=${Status}", "daongyeol").stdout.startswith("install ok"):
        print("a daongyeol package is installed already; skipped rather than replace it")
        sys.exit(SKIP)
    main()
