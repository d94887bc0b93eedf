"""The bridge between the page and the core, exercised from inside the real app's page."""

import json
import os
import unicodedata

from app_harness import window_visible
from e2e_case import AppTestCase, content, main
from webdriver import wait_until

# Calls the bridge and hands back {ok, value} or {ok: false, error} for the promise's outcome.
CALL = """
const [command, args, done] = arguments;
window.daongyeol.invoke(command, args).then(
    (value) => done({ ok: true, value }),
    (error) => done({ ok: false, error: String(error) }));
"""


class Bridge(AppTestCase):
    def setUp(self):
        super().setUp()
        self.app = self.start_app()
        self.app.wait_for_page()

    def call(self, command, args):
        return self.app.driver.execute_async(CALL, command, args)

    def test_the_page_sees_one_platform_global_with_the_agreed_shape(self):
        shape = self.app.driver.execute("""
            const bridge = window.daongyeol;
            return { keys: Object.keys(bridge).sort(), frozen: Object.isFrozen(bridge),
                     dialog: Object.keys(bridge.dialog), invoke: typeof bridge.invoke,
                     listen: typeof bridge.listen };""")
        self.assertEqual(shape["invoke"], "function")
        self.assertEqual(shape["listen"], "function")
        self.assertEqual(shape["dialog"], ["open"])
        self.assertTrue(shape["frozen"])
        self.assertEqual(shape["keys"], ["dialog", "invoke", "listen", "updater"])

    def test_calls_the_bridge_cannot_map_are_refused_with_text(self):
        cases = [
            ("no_such_command", {}, "command no_such_command not found"),
            ("scan_folder", {"path": 5},
             "invalid args `path` for command `scan_folder`: expected a string, found an integer"),
            ("recent_logs", {"limit": -1},
             "invalid args `limit` for command `recent_logs`: expected a non-negative integer, "
             "found an integer"),
            ("plugin:window|hide", {},
             "plugin:window|hide not allowed: the page may not use this platform operation"),
            ("plugin:fs|read_text_file", {"path": "/etc/passwd"},
             "plugin:fs|read_text_file not allowed: the page may not use this platform operation"),
            ("plugin:process|exit", {"code": 3},
             "plugin:process|exit not allowed: the page may not use this platform operation"),
        ]
        for command, args, text in cases:
            with self.subTest(command=command):
                self.assertEqual(self.call(command, args), {"ok": False, "error": text})
        self.assertTrue(window_visible(self.app.pid),
                        "a refused window operation leaves the window alone")
        self.assertEqual(self.call("app_info", {})["value"]["version"], "0.1.3")

    def test_raw_messages_outside_the_protocol_change_nothing(self):
        # The message channel itself is reachable from the page; what arrives there is checked
        # like every call of window.daongyeol. Malformed messages get no answer and no effect.
        self.app.driver.execute("""
            const channel = window.webkit.messageHandlers.daongyeol;
            for (const message of ['not json', '{"kind":"invoke"}', '{"id":1e300}', 42,
                                   '{"id":7,"kind":"window.hide"}',
                                   '{"id":8,"kind":"invoke","command":7}']) {
              channel.postMessage(message);
            }""")
        self.assertEqual(self.call("app_info", {})["value"]["version"], "0.1.3")
        self.assertTrue(window_visible(self.app.pid))

    def test_events_from_worker_threads_reach_the_page_in_order(self):
        folder = os.path.join(self.home.home, "events")
        os.makedirs(folder)
        for name in ("가나.txt", "다라.txt"):
            open(os.path.join(folder, unicodedata.normalize("NFD", name)), "w").close()

        outcome = self.app.driver.execute_async("""
            const [folder, done] = arguments;
            const seen = [];
            window.daongyeol.listen('normalize-progress', (event) => {
              seen.push({ event: event.event, phase: event.payload.phase,
                          completed: event.payload.completed, total: event.payload.total });
            }).then((unlisten) => window.daongyeol.invoke('normalize_folder', {
              path: folder, dryRun: true, stabilizationWaitMs: 1000,
            }).then((results) => { unlisten(); done({ seen, results }); },
                    (error) => done({ seen, error: String(error) })));""", folder)
        self.assertNotIn("error", outcome)
        self.assertEqual([result["status"] for result in outcome["results"]], ["dry-run"] * 2)
        self.assertEqual(outcome["seen"], [
            {"event": "normalize-progress", "phase": "started", "completed": 0, "total": 2},
            {"event": "normalize-progress", "phase": "item", "completed": 1, "total": 2},
            {"event": "normalize-progress", "phase": "item", "completed": 2, "total": 2},
            {"event": "normalize-progress", "phase": "completed", "completed": 2, "total": 2},
        ])

    def test_concurrent_worker_calls_each_get_their_own_answer_once(self):
        folders = []
        for index, name in enumerate(("하나.txt", "둘.txt")):
            folder = os.path.join(self.home.home, f"folder{index}")
            os.makedirs(folder)
            open(os.path.join(folder, unicodedata.normalize("NFD", name)), "w").close()
            folders.append(folder)

        answers = self.app.driver.execute_async("""
            const [folders, done] = arguments;
            let settled = 0;
            const calls = folders.map((path) => window.daongyeol.invoke('normalize_folder',
                { path, dryRun: true, stabilizationWaitMs: 1000 }).then((value) => {
                  settled += 1;
                  return value;
                }));
            Promise.all(calls).then((values) =>
                setTimeout(() => done({ values, settled }), 500));""", folders)
        self.assertEqual(answers["settled"], 2)
        names = [[unicodedata.normalize("NFC", result["finalName"]) for result in value]
                 for value in answers["values"]]
        self.assertEqual(names, [["하나.txt"], ["둘.txt"]])

    def test_the_about_tabs_check_reaches_the_update_facility(self):
        # The test build carries an update key; run from the build tree, the app has no installed
        # bundle to replace, which the check reports before it asks any server.
        operations = self.app.driver.execute("return Object.keys(window.daongyeol.updater);")
        self.assertEqual(operations, ["check", "managedBy"])
        self.assertIsNone(self.app.driver.execute("return window.daongyeol.updater.managedBy;"),
                          "a copy in the build tree is nobody's package")
        self.app.driver.click('.tab[data-tab="about"]')
        self.app.driver.click("#check-update")
        wait_until(lambda: content(self.app, "#update-state") == "확인 실패", 30,
                   "the page to report the failed check")
        tooltip = self.app.driver.execute(
            "return document.querySelector('#update-state').getAttribute('title');")
        self.assertEqual(tooltip, "Failed to determine updater package extract path.")
        self.assertFalse(self.app.driver.execute(
            "return document.querySelector('#check-update').disabled;"))

if __name__ == "__main__":
    main()
