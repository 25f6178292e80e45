// The tuning panel follows the engine: every change of the scale, its name or the tonic that the
// editor's timer reports is shown, whoever made it, and the page tells the editor when its panel
// is ready to hear the timer's reports. Against the fake native side.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { calls, clearCalls, settle, startSession, text, waitForCalls, withOpenPage } from "./support/harness.mjs";

let session;
before(async () => { session = await startSession(); });
after(async () => { await session.close(); });

// Exactly what the editor's timer evaluates after the engine's tuning changed; like the editor, the
// test does not wait for what the script starts.
const TUNING_CHANGED_TICK = "if(window.tuningStateChanged)window.tuningStateChanged();";
const tick = (page) => page.evaluate((script) => { window.eval(script); }, TUNING_CHANGED_TICK);

const SEVEN = [0, 200, 400, 500, 700, 900, 1100, 1200];
const PYTHAGOREAN = [0, 113.685, 203.91, 294.135, 407.82, 498.045, 611.73, 701.955, 815.64, 905.865, 996.09, 1109.775, 1200];

function seed({ tuning, hold }) {
    Object.assign(window.__fake.tuning, tuning || {});
    for (const name of hold || [])
        window.__fake.held.add(name);
}

const withPanel = (setupArg, fn) => withOpenPage(session, { setup: seed, setupArg }, async (page) => {
    await page.click('.tab[data-tab="tuning"]');
    await fn(page);
});

/** A change that reaches the engine by another road than the panel, then the timer's report of it. */
async function engineChangesElsewhere(page, tuning) {
    await page.evaluate((t) => Object.assign(window.__fake.tuning, t), tuning);
    await tick(page);
}

const intervalValues = (page) => page.$$eval(".interval-input", (inputs) => inputs.map((i) => i.value));

describe("the panel follows the engine", () => {
    const changes = [
        { road: "the host's temperament replaces a loaded scale", tuning: { intervals: PYTHAGOREAN, name: "Pythagorean" },
          name: "Pythagorean", count: "12", tonic: "C" },
        { road: "a restored state brings scale, name and tonic", tuning: { intervals: SEVEN, name: "Restored Seven", tonic: 7 },
          name: "Restored Seven", count: "7", tonic: "G" },
        { road: "another page call moves only the tonic", tuning: { tonic: 3 }, name: "Odd Seven", count: "7", tonic: "D#" },
    ];
    for (const c of changes) {
        test(`a change the panel did not make is shown: ${c.road}`, async () => {
            await withPanel({ tuning: { intervals: SEVEN, name: "Odd Seven" } }, async (page) => {
                await engineChangesElsewhere(page, c.tuning);
                await page.waitForFunction(([n, t]) => document.getElementById("scale-name-display").textContent === n
                                               && document.getElementById("tonic-name")?.textContent === t, [c.name, c.tonic]);
                assert.equal(await text(page, "#interval-count"), c.count);
                const shown = await intervalValues(page);
                const engine = await page.evaluate(() => window.__fake.tuning.intervals.map((v) => Number(v).toFixed(1)));
                assert.deepEqual(shown, engine);
            });
        });
    }

    test("an edit after the host's change lands in the scale the panel shows", async () => {
        await withPanel({ tuning: { intervals: SEVEN, name: "Odd Seven" } }, async (page) => {
            await engineChangesElsewhere(page, { intervals: PYTHAGOREAN, name: "Pythagorean" });
            await page.waitForFunction(() => document.getElementById("interval-count").textContent === "12");
            const row1 = page.locator('.interval-input[data-index="1"]');
            assert.equal(await row1.inputValue(), "113.7");
            await row1.fill("90.2");
            await row1.press("Enter");
            await waitForCalls(page, "setSingleInterval", 1);
            assert.deepEqual(await calls(page, "setSingleInterval"), [[1, 90.2]]);
            assert.equal(await page.evaluate(() => window.__fake.tuning.intervals[1]), 90.2);
        });
    });

    test("a report of what the panel shows already redraws nothing: a value being typed stays", async () => {
        await withPanel({}, async (page) => {
            const row3 = page.locator('.interval-input[data-index="3"]');
            await row3.click();
            await row3.fill("333");
            await row3.evaluate((input) => { input.dataset.marked = "yes"; });
            await clearCalls(page);
            await tick(page);
            await waitForCalls(page, "getTonicNote", 1);
            await settle(page);
            const state = await page.evaluate(() => {
                const input = document.querySelector('.interval-input[data-index="3"]');
                return { marked: input.dataset.marked, value: input.value, focused: document.activeElement === input };
            });
            assert.deepEqual(state, { marked: "yes", value: "333", focused: true });
        });
    });

    test("reports that come while the panel reads the engine give one more read, which shows the latest", async () => {
        await withPanel({}, async (page) => {
            await clearCalls(page);
            await page.evaluate(() => window.__fake.held.add("getTuningIntervals"));
            await tick(page);
            await waitForCalls(page, "getTuningIntervals", 1);
            await engineChangesElsewhere(page, { intervals: SEVEN, name: "First" });
            await engineChangesElsewhere(page, { intervals: PYTHAGOREAN, name: "Latest" });
            await page.evaluate(() => window.__fake.release("getTuningIntervals"));
            // The first read took the scale before the changes; the one more read shows the latest.
            await page.waitForFunction(() => document.getElementById("scale-name-display").textContent === "Latest"
                                           && document.querySelector('.interval-input[data-index="1"]')?.value === "113.7");
            await settle(page);
            assert.equal((await calls(page, "getTuningIntervals")).length, 2);
            assert.equal(await text(page, "#interval-count"), "12");
        });
    });
});

describe("the page tells the editor when its panel is ready", () => {
    test("once, after every function the editor's timer calls exists", async () => {
        await withPanel({}, async (page) => {
            const events = await page.evaluate(() => window.__fake.pageEvents);
            assert.deepEqual(events, [{
                eventId: "tuningPanelReady",
                payload: {},
                timerFunctions: ["updateMeterLevels", "tuningNoteOn", "tuningNoteOff", "updateHeldNotes", "tuningStateChanged"],
            }]);
        });
    });

    test("not before the panel has read the engine", async () => {
        await withOpenPage(session, { setup: seed, setupArg: { hold: ["getTonicNote"] }, waitForPanel: false }, async (page) => {
            await waitForCalls(page, "getTonicNote", 1);
            await settle(page);
            assert.deepEqual(await page.evaluate(() => window.__fake.pageEvents), []);
            await page.evaluate(() => window.__fake.release("getTonicNote"));
            await page.waitForFunction(() => window.__fake.pageEvents.length === 1);
        });
    });
});
