import { test } from "node:test";
import assert from "node:assert/strict";
import { usePage } from "../support/harness.mjs";

const env = usePage();

// The page runs only its own script: markup that reaches the document cannot run inline script,
// and the page can reach no server, its own included.
test("the page's content policy refuses inline script and every connection", async () => {
  const page = await env.openPage({});
  const outcome = await page.evaluate(async () => {
    const holder = document.createElement("div");
    holder.innerHTML = `<img src="missing.png" onerror="window.__inline = 1">`;
    const failed = new Promise((resolve) => holder.firstChild.addEventListener("error", resolve));
    document.body.append(holder);
    const script = document.createElement("script");
    script.textContent = "window.__inline = 2";
    document.body.append(script);
    await failed;
    const fetched = await fetch(location.href).then(() => "fetched", () => "refused");
    return { inline: window.__inline ?? null, fetched };
  });
  assert.deepEqual(outcome, { inline: null, fetched: "refused" });
});
