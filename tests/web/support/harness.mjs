// Serves the editor page the way the plug-in's resource provider does and drives it in a
// headless Chromium (Debian's /usr/bin/chromium through playwright-core; no browser download).
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import assert from "node:assert/strict";
import { chromium } from "playwright-core";

const here = path.dirname(fileURLToPath(import.meta.url));
const repoRoot = path.resolve(here, "..", "..", "..");
const webDir = path.join(repoRoot, "src", "web");
const juceScriptDir = process.env.JUCE_JS_DIR || configuredJuceScriptDir()
    || "/usr/local/include/JUCE-8.0.12/modules/juce_gui_extra/native/javascript";

/** JUCE's page-side scripts as the Release build embeds them (JUCE may be installed or cloned). */
function configuredJuceScriptDir() {
    try {
        const cache = fs.readFileSync(path.join(repoRoot, "build", "CMakeCache.txt"), "utf8");
        return /^ZELVANE_JUCE_PAGE_SCRIPTS:INTERNAL=(.*)$/m.exec(cache)?.[1];
    } catch {
        return undefined;
    }
}

export const CHROMIUM_PATH = process.env.CHROMIUM_PATH ?? "/usr/bin/chromium";
export const ARTEFACT_DIR = process.env.WEB_TEST_ARTEFACTS ?? "/tmp";

/** The only paths the editor serves, from the same list the build embeds; anything else is
    "not found" there too. The resource root "/" serves the first file. */
export const RESOURCES = Object.fromEntries(fs.readFileSync(path.join(webDir, "page-files.txt"), "utf8")
    .split("\n")
    .filter((line) => line.trim() !== "" && !line.startsWith("#"))
    .flatMap((line, index) => {
        const [servedPath, file, mimeType] = line.trim().split(/\s+/);
        const source = file.startsWith("juce/") ? path.join(juceScriptDir, file.slice(5)) : path.join(webDir, file);
        return index === 0 ? [["/", [source, mimeType]], [servedPath, [source, mimeType]]] : [[servedPath, [source, mimeType]]];
    }));

const BROWSER_ARGS = [
    "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
];

function startServer() {
    const requests = [];
    const server = http.createServer((req, res) => {
        const pathname = new URL(req.url, "http://127.0.0.1").pathname;
        requests.push(pathname);
        const entry = RESOURCES[pathname];
        if (!entry) {
            res.writeHead(404).end();
            return;
        }
        res.writeHead(200, { "Content-Type": entry[1], "Cache-Control": "no-store" });
        res.end(fs.readFileSync(entry[0]));
    });
    return new Promise((resolve) => {
        server.listen(0, "127.0.0.1", () => resolve({ server, requests, origin: `http://127.0.0.1:${server.address().port}` }));
    });
}

/** One server and one browser for a test file. */
export async function startSession() {
    const { server, requests, origin } = await startServer();
    const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), "zelvane-web-"));
    const context = await chromium.launchPersistentContext(userDataDir, {
        executablePath: CHROMIUM_PATH,
        headless: true,
        args: BROWSER_ARGS,
        // Chromium keeps certificate and font caches under HOME; keep them out of the user's.
        env: { ...process.env, HOME: userDataDir },
        viewport: { width: 800, height: 600 },
    });

    return {
        origin,
        requests,
        context,

        /**
         * Opens the page with a fresh fake native side. `setup(setupArg)` runs in the page before
         * any page script, after window.__fake exists, to seed presets, tuning or replies.
         */
        async open({ setup, setupArg, waitForPanel = true, route } = {}) {
            const page = await context.newPage();
            const consoleLines = [];
            page.on("console", (message) => consoleLines.push({ type: message.type(), text: message.text(), url: message.location().url }));
            page.on("pageerror", (error) => consoleLines.push({ type: "pageerror", text: String(error) }));
            if (route)
                await page.route(route.pattern, route.handler);
            await page.addInitScript({ path: path.join(here, "fake-native.js") });
            if (setup)
                await page.addInitScript(setup, setupArg);
            await page.goto(`${origin}/index.html`);
            if (waitForPanel)
                await page.waitForFunction(() => typeof window.updateHeldNotes === "function");
            await page.waitForFunction(() => document.getElementById("preset-name") !== null);
            // Let the relays' first reports arrive.
            await settle(page);
            return { page, consoleLines };
        },

        async close() {
            await context.close();
            await new Promise((resolve) => server.close(resolve));
            fs.rmSync(userDataDir, { recursive: true, force: true });
        },
    };
}

/** Opens a page of the session (options as for open), runs fn(page, consoleLines) on it and closes it. */
export async function withOpenPage(session, options, fn) {
    const { page, consoleLines } = await session.open(options);
    try {
        await fn(page, consoleLines);
    } finally {
        await page.close();
    }
}

/** Waits until the fake's queued replies (posted with setTimeout 0) have been delivered. */
export async function settle(page) {
    await page.evaluate(() => new Promise((resolve) => setTimeout(() => setTimeout(resolve, 0), 0)));
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
}

export async function calls(page, name) {
    return page.evaluate((n) => window.__fake.callsOf(n), name);
}

export async function clearCalls(page) {
    await page.evaluate(() => {
        window.__fake.calls.length = 0;
        window.__fake.relayWrites.length = 0;
        window.__fake.relayEvents.length = 0;
    });
}

/**
 * A slider relay's events as the host would see them: "start" and "end" for the drag start and
 * end, the value written for each value change.
 */
export async function relayGestures(page, id) {
    return page.evaluate((i) => window.__fake.relayEvents.filter((e) => e.id === i).map((e) => (
        e.eventType === "sliderDragStarted" ? "start" : e.eventType === "sliderDragEnded" ? "end" : e.value)), id);
}

/** Checks that the events form whole gestures: start, at least one value, end, and nothing else. */
export function assertWholeGestures(events, count, what) {
    const gestures = [];
    let current = null;
    for (const event of events) {
        if (event === "start") {
            assert.equal(current, null, `${what}: a drag started inside another: ${JSON.stringify(events)}`);
            current = [];
        } else if (event === "end") {
            assert.ok(current !== null, `${what}: a drag ended that never started: ${JSON.stringify(events)}`);
            gestures.push(current);
            current = null;
        } else {
            assert.ok(current !== null, `${what}: a value outside any drag: ${JSON.stringify(events)}`);
            current.push(event);
        }
    }
    assert.equal(current, null, `${what}: a drag never ended: ${JSON.stringify(events)}`);
    assert.equal(gestures.length, count, `${what}: ${JSON.stringify(events)}`);
    for (const values of gestures)
        assert.ok(values.length >= 1, `${what}: a gesture without a value: ${JSON.stringify(events)}`);
    return gestures;
}

export async function relayWrites(page, id) {
    return page.evaluate((i) => window.__fake.relayWrites.filter((w) => w.id === i).map((w) => w.value), id);
}

export async function text(page, selector) {
    return page.locator(selector).first().textContent();
}

/** Presses at a fraction of an element's width (and its vertical centre) and releases. */
export async function clickAt(page, selector, fraction) {
    await page.locator(selector).first().scrollIntoViewIfNeeded();
    const box = await page.locator(selector).first().boundingBox();
    await page.mouse.click(box.x + box.width * fraction, box.y + box.height / 2);
}

export async function waitForCalls(page, name, count) {
    await page.waitForFunction(([n, c]) => window.__fake.callsOf(n).length >= c, [name, count]);
    return calls(page, name);
}

/**
 * Ways a release can go unheard by the page, each [name, function for page.evaluate, its argument]:
 * the focus moves to another window, or the button comes up over one and the next move, a
 * "pointermove" or a "mousemove" as the control listens for, arrives with no button down.
 */
export function lostReleases(moveEvent) {
    return [
        ["the window loses the focus", () => window.dispatchEvent(new Event("blur")), undefined],
        ["a move comes with no button down", (type) => {
            const Kind = type === "pointermove" ? PointerEvent : MouseEvent;
            document.dispatchEvent(new Kind(type, { bubbles: true, clientX: 5, clientY: 5, buttons: 0 }));
        }, moveEvent],
    ];
}
