// The instrument tab, layout and start-up of the editor page, in Chromium against the fake native side.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { ARTEFACT_DIR, RESOURCES, assertWholeGestures, clearCalls, clickAt, lostReleases, relayGestures, relayWrites, settle, startSession, text } from "./support/harness.mjs";

let session;
before(async () => { session = await startSession(); });
after(async () => { await session.close(); });

const valueOf = (id) => `.value-text[data-value="${id}"]`;
const trackOf = (id) => `.slider-track[data-param="${id}"]`;

async function withPage(fn, options) {
    const { page, consoleLines } = await session.open(options);
    try {
        await fn(page, consoleLines);
    } finally {
        await page.close();
    }
}

/** Presses on a track at the first fraction of its width, moves through the others and, unless told not to, lets go. */
async function dragAcross(page, id, [from, ...through], { release = true } = {}) {
    const box = await page.locator(trackOf(id)).boundingBox();
    const y = box.y + box.height / 2;
    await page.mouse.move(box.x + box.width * from, y);
    await page.mouse.down();
    for (const fraction of through)
        await page.mouse.move(box.x + box.width * fraction, y, { steps: 4 });
    if (release)
        await page.mouse.up();
}

/** Where the thumb's centre sits along its track, as a fraction of the track. */
async function thumbFraction(page, id) {
    const track = await page.locator(trackOf(id)).boundingBox();
    const thumb = await page.locator(`${trackOf(id)} .slider-thumb`).boundingBox();
    return (thumb.x + thumb.width / 2 - (track.x + 1)) / (track.width - 2);
}

describe("slider texts", () => {
    test("every control shows its relay's default in the page's own wording", async () => {
        const defaults = [
            ["damping", "70%", 0.7], ["overtoneBrightness", "50%", 0.5], ["acousticBrightness", "70%", 0.7],
            ["material", "Bronze", 0], ["inharmonicity", "50%", 0.5], ["airAbsorption", "0%", 0],
            ["airAbsorptionTime", "2.0 s", 0.438086], ["bloomSpeed", "213 ms", 0.5], ["bloomAmount", "0%", 0],
            ["shimmer", "20%", 0.2], ["bloomSpeedLow", "133 ms", 0.5], ["bloomSpeedMid", "213 ms", 0.5],
            ["bloomSpeedHigh", "425 ms", 0.5], ["unisonCount", "1", 0], ["unisonDetune", "10ct", 0.2],
            ["stereoSpread", "50%", 0.5], ["strikePosition", "50%", 0.5], ["partialTuning", "0ct", 0.5],
            ["pitchEnvTime", "50ms", 0.480384], ["strikeTime", "30ms", 0.263158], ["brilliance", "50%", 0.5],
            ["bodyTime", "1.5s", 0.285714], ["humSustain", "50%", 0.5], ["lpFilterCutoff", "20.0 kHz", 1],
            ["reverbMix", "30%", 0.3], ["humanize", "30%", 0.3], ["outputGain", "0dB", 0.666667],
        ];
        await withPage(async (page) => {
            for (const [id, expected, v] of defaults) {
                assert.equal(await text(page, valueOf(id)), expected, id);
                if (id.startsWith("bloom") && id !== "bloomSpeed" && id !== "bloomAmount")
                    continue; // the fine box is closed, so its thumbs have no size
                assert.ok(Math.abs(await thumbFraction(page, id) - v) < 0.01, `${id} thumb`);
            }
        });
    });

    test("a value reported by the host redraws the text, halves rounded up", async () => {
        const cases = [
            ["airAbsorptionTime", 0.1, "100 ms"], ["airAbsorptionTime", 0.9, "900 ms"],
            ["airAbsorptionTime", 1.0, "1.0 s"], ["airAbsorptionTime", 10, "10.0 s"],
            ["bloomSpeed", 0, "25 ms"], ["bloomSpeed", 1, "400 ms"],
            ["bloomSpeedLow", 0, "15 ms"], ["bloomSpeedLow", 1, "250 ms"],
            ["bloomSpeedHigh", 0, "50 ms"], ["bloomSpeedHigh", 1, "800 ms"],
            ["unisonCount", 4, "4"], ["unisonCount", 2, "2"], ["unisonDetune", 50, "50ct"],
            ["partialTuning", -100, "-100ct"], ["partialTuning", 100, "100ct"], ["partialTuning", -12.5, "-12ct"],
            ["pitchEnvTime", 5, "5ms"], ["pitchEnvTime", 200, "200ms"],
            ["strikeTime", 5, "5ms"], ["strikeTime", 100, "100ms"],
            ["bodyTime", 100, "100ms"], ["bodyTime", 999, "999ms"], ["bodyTime", 1000, "1.0s"], ["bodyTime", 5000, "5.0s"],
            ["lpFilterCutoff", 200, "200 Hz"], ["lpFilterCutoff", 999, "999 Hz"], ["lpFilterCutoff", 1000, "1.0 kHz"],
            ["outputGain", 12, "12dB"], ["outputGain", -24, "-24dB"],
            ["brilliance", 100, "100%"], ["humSustain", 0, "0%"], ["damping", 0.33, "33%"],
        ];
        await withPage(async (page) => {
            for (const [id, real, expected] of cases) {
                await page.evaluate(([i, r]) => window.__fake.setParam(i, r), [id, real]);
                await settle(page);
                assert.equal(await text(page, valueOf(id)), expected, `${id} = ${real}`);
            }
        });
    });

    test("Material follows the material choice and names it", async () => {
        const names = ["Bronze", "Brass", "Steel", "Aluminum", "Cast Iron"];
        await withPage(async (page) => {
            for (const [index, name] of names.entries()) {
                await page.evaluate((i) => window.__fake.setChoice("material", i), index);
                await settle(page);
                assert.equal(await text(page, valueOf("material")), name);
                assert.ok(Math.abs(await thumbFraction(page, "material") - index / 4) < 0.01);
            }
        });
    });
});

describe("slider input", () => {
    test("a press sets the value under the pointer and moves the relay", async () => {
        const cases = [
            ["damping", 0.25, 0.25, "25%"],
            ["reverbMix", 0.8, 0.8, "80%"],
            ["bodyTime", 0.5, 2550, "2.5s"],
            ["outputGain", 1 / 3, -12, "-12dB"],
        ];
        await withPage(async (page) => {
            for (const [id, fraction, expectedReal, expectedText] of cases) {
                await clearCalls(page);
                await clickAt(page, trackOf(id), fraction);
                await settle(page);
                const writes = await relayWrites(page, id);
                assert.equal(writes.length, 1, id);
                const span = id === "bodyTime" ? 4900 : id === "outputGain" ? 36 : 1;
                assert.ok(Math.abs(writes[0] - expectedReal) <= span * 0.006, `${id}: ${writes[0]}`);
                assert.equal(await text(page, valueOf(id)), expectedText, id);
            }
        });
    });

    test("dragging past either end of a track gives 0 or 1", async () => {
        await withPage(async (page) => {
            const box = await page.locator(trackOf("shimmer")).boundingBox();
            const y = box.y + box.height / 2;
            await page.mouse.move(box.x + box.width / 2, y);
            await page.mouse.down();
            await page.mouse.move(box.x - 200, y + 60, { steps: 4 });
            await settle(page);
            assert.equal(await text(page, valueOf("shimmer")), "0%");
            assert.equal((await relayWrites(page, "shimmer")).at(-1), 0);
            await page.mouse.move(box.x + box.width + 300, y - 40, { steps: 4 });
            await page.mouse.up();
            await settle(page);
            assert.equal(await text(page, valueOf("shimmer")), "100%");
            assert.equal((await relayWrites(page, "shimmer")).at(-1), 1);

            // After the release, moving the pointer changes nothing.
            const count = (await relayWrites(page, "shimmer")).length;
            await page.mouse.move(box.x + 10, y);
            await settle(page);
            assert.equal((await relayWrites(page, "shimmer")).length, count);
        });
    });

    for (const [name, loseRelease, arg] of lostReleases("pointermove")) {
        test(`a slider drag ends when ${name}`, async () => {
            await withPage(async (page) => {
                const box = await page.locator(trackOf("shimmer")).boundingBox();
                const y = box.y + box.height / 2;
                await page.mouse.move(box.x + box.width / 2, y);
                await page.mouse.down();
                await page.mouse.move(box.x + box.width * 0.75, y, { steps: 2 });
                await settle(page);
                assert.equal(await text(page, valueOf("shimmer")), "75%");
                const count = (await relayWrites(page, "shimmer")).length;

                await page.evaluate(loseRelease, arg);
                await page.mouse.move(box.x + box.width * 0.25, y, { steps: 3 });
                await settle(page);
                assert.equal(await text(page, valueOf("shimmer")), "75%");
                assert.equal((await relayWrites(page, "shimmer")).length, count);
                await page.mouse.up();
            });
        });
    }

    test("Material picks the nearest material and writes its choice", async () => {
        const cases = [
            [0.5, "Steel", 0.5], [0.95, "Cast Iron", 1], [0.13, "Brass", 0.25],
            [0.88, "Cast Iron", 1], [0.87, "Aluminum", 0.75], [0.05, "Bronze", 0],
        ];
        await withPage(async (page) => {
            for (const [fraction, name, written] of cases) {
                await clickAt(page, trackOf("material"), fraction);
                await settle(page);
                assert.equal(await text(page, valueOf("material")), name, `at ${fraction}`);
                assert.equal((await relayWrites(page, "material")).at(-1), written, `at ${fraction}`);
            }
        });
    });
});

describe("button groups and toggles", () => {
    test("a button group marks the chosen button and writes its index", async () => {
        const cases = [["strikeNoiseChar", 2], ["strikeNoiseChar", 1], ["velocityCurve", 1], ["velocityCurve", 2]];
        await withPage(async (page) => {
            for (const [id, index] of cases) {
                await page.click(`.button-group[data-choice="${id}"] button[data-index="${index}"]`);
                await settle(page);
                assert.equal((await relayWrites(page, id)).at(-1), index / 2);
                const chosen = await page.$$eval(`.button-group[data-choice="${id}"] button.chosen`, (b) => b.map((x) => x.textContent));
                assert.equal(chosen.length, 1);
            }
            // The host moves a choice: the mark follows.
            await page.evaluate(() => window.__fake.setChoice("velocityCurve", 0));
            await settle(page);
            assert.deepEqual(await page.$$eval('.button-group[data-choice="velocityCurve"] button.chosen', (b) => b.map((x) => x.textContent)), ["Linear"]);
        });
    });

    test("toggles flip their relay and show a check mark", async () => {
        await withPage(async (page) => {
            for (const id of ["lpFilterEnabled", "highFidelity", "bloomFineEnabled"]) {
                const toggle = `.toggle[data-toggle="${id}"]`;
                assert.equal(await text(page, `${toggle} .toggle-box`), "");
                await page.click(toggle);
                await settle(page);
                assert.equal((await relayWrites(page, id)).at(-1), 1);
                assert.equal(await text(page, `${toggle} .toggle-box`), "\u2713");
                await page.click(toggle);
                await settle(page);
                assert.equal((await relayWrites(page, id)).at(-1), 0);
                assert.equal(await text(page, `${toggle} .toggle-box`), "");

                await page.evaluate((i) => window.__fake.setParam(i, 1), id);
                await settle(page);
                assert.equal(await text(page, `${toggle} .toggle-box`), "\u2713", `${id} from host`);
            }
        });
    });

    test("High Fidelity explains itself on hover", async () => {
        await withPage(async (page) => {
            assert.equal(await page.getAttribute('.toggle[data-toggle="highFidelity"]', "title"),
                         "Disables voice culling for maximum sustain fidelity. May cause CPU overload with long-decay presets and dense polyphony.");
        });
    });

    test("bloom fine control opens the fine box and locks the main bloom controls", async () => {
        await withPage(async (page) => {
            assert.ok(await page.isVisible("#bloom-fine-toggle"));
            assert.ok(!(await page.isVisible("#bloom-fine-content")));

            await page.click("#bloom-fine-toggle");
            await settle(page);
            assert.ok(await page.isVisible("#bloom-fine-content"));
            assert.ok(await page.isVisible("text=Per-band control - main sliders disabled when active"));
            assert.equal(await page.$eval("#bloom-speed-control", (e) => getComputedStyle(e).opacity), "0.4");

            await clearCalls(page);
            await clickAt(page, trackOf("bloomSpeed"), 0.9);
            await clickAt(page, trackOf("bloomAmount"), 0.9);
            await settle(page);
            assert.deepEqual(await relayWrites(page, "bloomSpeed"), []);
            assert.deepEqual(await relayWrites(page, "bloomAmount"), []);

            // The fine sliders themselves work while the box is open.
            await clickAt(page, trackOf("bloomAmountMid"), 0.5);
            await settle(page);
            assert.equal(await text(page, valueOf("bloomAmountMid")), "50%");

            // The host turns fine control off: the main controls come back without a click.
            await page.evaluate(() => window.__fake.setParam("bloomFineEnabled", 0));
            await settle(page);
            assert.ok(!(await page.isVisible("#bloom-fine-content")));
            assert.equal(await page.$eval("#bloom-speed-control", (e) => getComputedStyle(e).opacity), "1");
            await clickAt(page, trackOf("bloomSpeed"), 0.9);
            await settle(page);
            assert.equal((await relayWrites(page, "bloomSpeed")).length, 1);
        });
    });
});

describe("host gestures", () => {
    test("a slider drag or click is one gesture: its start before the first value, its end after the last", async () => {
        await withPage(async (page) => {
            await clearCalls(page);
            await dragAcross(page, "damping", [0.2, 0.5, 0.9]);
            await settle(page);
            const [drag] = assertWholeGestures(await relayGestures(page, "damping"), 1, "drag");
            assert.ok(drag.length >= 4, JSON.stringify(drag));
            assert.ok(Math.abs(drag.at(-1) - 0.9) < 0.02, JSON.stringify(drag));

            await clearCalls(page);
            await clickAt(page, trackOf("damping"), 0.3);
            await settle(page);
            assert.deepEqual(assertWholeGestures(await relayGestures(page, "damping"), 1, "click").length, 1);
        });
    });

    test("a press on a thumb grabs it: no value and no gesture until the pointer moves", async () => {
        // Points of the thumb's face as fractions of its box, the parts above and below the track included.
        const points = [[0.5, 0.5], [0.1, 0.5], [0.9, 0.5], [0.5, 0.1], [0.5, 0.9], [0.15, 0.15], [0.85, 0.85]];
        await withPage(async (page) => {
            for (const id of ["damping", "humanize", "bodyTime", "outputGain"]) {
                const shown = await text(page, valueOf(id));
                const at = await thumbFraction(page, id);
                await clearCalls(page);
                for (const [fx, fy] of points) {
                    const thumb = await page.locator(`${trackOf(id)} .slider-thumb`).boundingBox();
                    await page.mouse.move(thumb.x + thumb.width * fx, thumb.y + thumb.height * fy);
                    await page.mouse.down();
                    await page.mouse.up();
                }
                await settle(page);
                assert.deepEqual(await relayGestures(page, id), [], id);
                assert.equal(await text(page, valueOf(id)), shown, id);
                assert.ok(Math.abs(await thumbFraction(page, id) - at) < 1e-9, id);
            }

            // Moving a grabbed thumb moves the value by the distance moved, not to the pointer.
            const track = await page.locator(trackOf("damping")).boundingBox();
            const thumb = await page.locator(`${trackOf("damping")} .slider-thumb`).boundingBox();
            const y = thumb.y + thumb.height / 2;
            await clearCalls(page);
            await page.mouse.move(thumb.x + 2, y);
            await page.mouse.down();
            await page.mouse.move(thumb.x + 2 - track.width * 0.2, y, { steps: 4 });
            await page.mouse.up();
            await settle(page);
            const [drag] = assertWholeGestures(await relayGestures(page, "damping"), 1, "grabbed thumb");
            assert.ok(Math.abs(drag.at(-1) - 0.5) < 0.011, JSON.stringify(drag));
        });
    });

    test("one drag of Material across several materials is one host gesture, ending on the last", async () => {
        await withPage(async (page) => {
            await clearCalls(page);
            await dragAcross(page, "material", [0.02, 0.3, 0.55], { release: false });
            await settle(page);
            // The text follows the pointer while the button is down.
            assert.equal(await text(page, valueOf("material")), "Steel");
            await page.mouse.up();
            await settle(page);
            const [gesture] = assertWholeGestures(await relayGestures(page, "material"), 1, "Bronze to Steel");
            assert.deepEqual(gesture, [0.5]);
            assert.equal(await text(page, valueOf("material")), "Steel");

            // A drag that comes back to the material it started on changes nothing.
            await clearCalls(page);
            await dragAcross(page, "material", [0.45, 0.9, 0.45]);
            await settle(page);
            assert.deepEqual(await relayGestures(page, "material"), []);
        });
    });

    for (const [name, loseRelease, arg] of lostReleases("pointermove")) {
        test(`a slider drag whose release goes unheard still ends its gesture when ${name}`, async () => {
            await withPage(async (page) => {
                const box = await page.locator(trackOf("shimmer")).boundingBox();
                const y = box.y + box.height / 2;
                await clearCalls(page);
                await page.mouse.move(box.x + box.width / 2, y);
                await page.mouse.down();
                await page.mouse.move(box.x + box.width * 0.75, y, { steps: 2 });
                await page.evaluate(loseRelease, arg);
                await settle(page);
                assertWholeGestures(await relayGestures(page, "shimmer"), 1, name);
                await page.mouse.up();
                await settle(page);
                assertWholeGestures(await relayGestures(page, "shimmer"), 1, `${name}, then the button comes up`);
            });
        });
    }

    test("a toggle click is one gesture around its one value", async () => {
        await withPage(async (page) => {
            for (const id of ["lpFilterEnabled", "highFidelity", "bloomFineEnabled"]) {
                await clearCalls(page);
                await page.click(`.toggle[data-toggle="${id}"]`);
                await page.click(`.toggle[data-toggle="${id}"]`);
                await settle(page);
                assert.deepEqual(await relayGestures(page, id), ["start", 1, "end", "start", 0, "end"], id);
            }
        });
    });
});

describe("long-decay warning", () => {
    const cases = [
        { name: "default sound, 6.15 s", params: {}, shown: false },
        { name: "steel body 3000 ms, 24.6 s", params: { bodyTime: 3000 }, material: 2, shown: true, text: "~25s" },
        { name: "exactly 10 s", params: { bodyTime: 5000, damping: 0 }, shown: false },
        { name: "just over 10 s", params: { bodyTime: 5000, damping: 0.01 }, shown: true, text: "~10s" },
        { name: "cast iron, full hum", params: { bodyTime: 2000, humSustain: 100 }, material: 4, shown: true, text: "~18s" },
        { name: "aluminum keeps it short", params: { bodyTime: 4000 }, material: 3, shown: false },
    ];

    for (const c of cases) {
        test(`banner: ${c.name}`, async () => {
            await withPage(async (page) => {
                for (const [id, real] of Object.entries(c.params))
                    await page.evaluate(([i, r]) => window.__fake.setParam(i, r), [id, real]);
                if (c.material !== undefined)
                    await page.evaluate((m) => window.__fake.setChoice("material", m), c.material);
                await settle(page);
                assert.equal(await page.isVisible("#cpu-warning"), c.shown);
                if (c.shown) {
                    assert.equal(await text(page, "#decay-estimate"), c.text);
                    assert.match(await text(page, "#cpu-warning"),
                                 /Estimated bell decay: ~\d+s\. Long decays with polyphony may cause high CPU usage, distortion, or stuttering\./);
                }
            });
        });
    }

    test("banner hides again when the decay shortens", async () => {
        await withPage(async (page) => {
            assert.equal(await text(page, "#decay-estimate"), "--");
            await page.evaluate(() => { window.__fake.setParam("bodyTime", 3000); window.__fake.setChoice("material", 2); });
            await settle(page);
            assert.ok(await page.isVisible("#cpu-warning"));
            await page.evaluate(() => window.__fake.setParam("damping", 0));
            await page.evaluate(() => window.__fake.setParam("humSustain", 0));
            await settle(page);
            assert.ok(!(await page.isVisible("#cpu-warning")));
        });
    });
    test("the banner's coming and going moves no other element", async () => {
        await withPage(async (page) => {
            // Every element but the banner and the thumbs (which move with the values that raise the banner).
            const boxes = () => page.$$eval("#instrument-tab *:not(#cpu-warning):not(#cpu-warning *):not(.slider-thumb)", (elements) => elements
                .map((e) => e.getBoundingClientRect()).map((r) => [r.x, r.y, r.width, r.height].map(Math.round).join(",")));
            const hidden = await boxes();
            await page.evaluate(() => { window.__fake.setParam("bodyTime", 3000); window.__fake.setChoice("material", 2); });
            await settle(page);
            assert.ok(await page.isVisible("#cpu-warning"));
            assert.deepEqual(await boxes(), hidden);

            // It covers no control: it ends above the first row's labels, below the tab bar.
            const banner = await page.locator("#cpu-warning").boundingBox();
            const tabBar = await page.locator(".tab-bar").boundingBox();
            const firstLabel = await page.locator(".control-label").first().boundingBox();
            assert.ok(banner.y >= tabBar.y + tabBar.height, JSON.stringify(banner));
            assert.ok(banner.y + banner.height <= firstLabel.y, JSON.stringify([banner, firstLabel]));

            await page.evaluate(() => window.__fake.setParam("bodyTime", 1000));
            await settle(page);
            assert.ok(!(await page.isVisible("#cpu-warning")));
            assert.deepEqual(await boxes(), hidden);
        });
    });
});

describe("page functions and layout", () => {
    test("updateMeterLevels fills the two bars", async () => {
        await withPage(async (page) => {
            const widths = async () => page.$$eval(".meter-fill", (fills) => fills.map((f) => f.style.width));
            assert.deepEqual(await widths(), ["", ""]);
            for (const [left, right] of [[42, 87], [0, 100], [99, 3]]) {
                await page.evaluate(([l, r]) => window.updateMeterLevels(l, r), [left, right]);
                assert.deepEqual(await widths(), [`${left}%`, `${right}%`]);
            }
            assert.equal(await page.$$eval(".meter-fill.active", (f) => f.length), 2);
        });
    });

    test("regions have their sizes and the page asks only for served resources", async () => {
        await withPage(async (page) => {
            assert.equal(await page.title(), "Zelvane");
            const box = async (selector) => page.locator(selector).first().boundingBox();
            const container = await box("#container");
            assert.deepEqual([container.width, container.height], [800, 600]);
            const inner = { x: container.x + 3, y: container.y + 3 };

            const regions = [
                [".header", 0, 50], [".tab-bar", 50, 40], ["#tab-content", 90, 594 - 145], [".footer", 594 - 55, 55],
            ];
            for (const [selector, top, height] of regions) {
                const b = await box(selector);
                assert.equal(Math.round(b.y - inner.y), top, `${selector} top`);
                assert.equal(Math.round(b.height), height, `${selector} height`);
                assert.equal(Math.round(b.width), 794, `${selector} width`);
            }

            const keyboard = await box("#keyboard");
            assert.ok(keyboard.width <= 380 && keyboard.height === 38);
            assert.equal(await text(page, ".title"), "Zelvane");
            assert.equal(await text(page, ".version"), "v3.2.1");
            assert.equal(await text(page, ".maker"), "Velmarin Audio");
            assert.deepEqual(await page.$$eval(".tab", (t) => t.map((x) => x.textContent)), ["Instrument", "Tuning"]);
            assert.deepEqual(await page.$$eval(".section-title", (t) => t.map((x) => x.textContent)),
                             ["Synthesis", "Ensemble", "Onsets", "Advanced", "Multi-Stage Envelope", "Filter", "Performance", "Output"]);
            assert.ok(await page.isVisible("#envelope-section"));

            const snail = await page.$eval("#snail", (img) => ({ w: img.naturalWidth, h: img.naturalHeight, alt: img.alt, opacity: getComputedStyle(img).opacity, events: getComputedStyle(img).pointerEvents }));
            assert.deepEqual(snail, { w: 472, h: 876, alt: "Snail", opacity: "0.25", events: "none" });

            const asked = session.requests.filter((p) => p !== "/favicon.ico");
            for (const p of asked)
                assert.ok(p in RESOURCES, `unexpected request ${p}`);
            for (const p of ["/js/juce/index.js", "/js/juce/check_native_interop.js", "/img/snail.png", "/js/tuning-panel.js", "/css/tuning-panel.css"])
                assert.ok(asked.includes(p), `never asked for ${p}`);
            assert.deepEqual(await page.evaluate(() => window.__fake.unknownRelays), []);
        });
    });

    test("tabs switch content and move the snail aside", async () => {
        await withPage(async (page) => {
            assert.ok(await page.isVisible("#instrument-tab"));
            assert.ok(!(await page.isVisible("#tuning-tab")));
            const before = await page.locator("#snail").boundingBox();

            await page.click('.tab[data-tab="tuning"]');
            await page.waitForTimeout(500);
            assert.ok(await page.isVisible("#tuning-tab"));
            assert.ok(!(await page.isVisible("#instrument-tab")));
            assert.equal(await page.$eval("#snail", (img) => getComputedStyle(img).opacity), "0.18");
            const aside = await page.locator("#snail").boundingBox();
            assert.equal(Math.round(aside.x - before.x), 50);

            await page.click('.tab[data-tab="instrument"]');
            await page.waitForTimeout(500);
            assert.ok(await page.isVisible("#instrument-tab"));
            assert.equal(await page.$eval("#snail", (img) => getComputedStyle(img).opacity), "0.25");
        });
    });

    test("a tuning panel that cannot load leaves the instrument tab working", async () => {
        const route = { pattern: "**/js/tuning-panel.js", handler: (r) => r.fulfill({ status: 404, body: "" }) };
        await withPage(async (page, consoleLines) => {
            await page.waitForFunction(() => true);
            await settle(page);
            await page.waitForTimeout(200);
            assert.ok(consoleLines.some((l) => l.type === "error" && l.text.startsWith("[Tuning] Failed to initialize panel:")));
            assert.equal(await page.evaluate(() => [typeof window.tuningNoteOn, typeof window.tuningNoteOff, typeof window.updateHeldNotes].join()),
                         "undefined,undefined,undefined");
            assert.equal(typeof (await page.evaluate(() => typeof window.updateMeterLevels)), "string");
            await clickAt(page, trackOf("damping"), 0.1);
            await settle(page);
            assert.equal(await text(page, valueOf("damping")), "10%");
        }, { waitForPanel: false, route });
    });

    test("playing with every control, view and panel section writes no error or warning", async () => {
        await withPage(async (page, consoleLines) => {
            // Instrument tab, header and footer.
            for (const id of ["damping", "material", "bodyTime", "outputGain"])
                await clickAt(page, trackOf(id), 0.6);
            await page.click('.button-group[data-choice="velocityCurve"] button[data-index="2"]');
            for (const id of ["bloomFineEnabled", "lpFilterEnabled", "highFidelity", "bloomFineEnabled"])
                await page.click(`.toggle[data-toggle="${id}"]`);
            await page.evaluate(() => {
                window.__fake.presets.byCategory = { Sacred: ["Cathedral"], Experimental: ["Glass"] };
                window.__fake.setParam("humSustain", 100);
                window.__fake.setChoice("material", 4);
                window.updateMeterLevels(70, 30);
            });
            await page.click("#preset-name");
            await page.click('.preset-item[data-name="Glass"]');
            await page.click("#preset-next");
            await page.click("#preset-prev");
            await clickAt(page, ".white-key[data-note='60']", 0.5);
            await page.keyboard.press("z");

            // Tuning tab: every view with notes sounding, tonic, a degree, library, generators,
            // files, stretch and knob.
            await page.click('.tab[data-tab="tuning"]');
            await page.evaluate(() => { window.tuningNoteOn(60); window.updateHeldNotes([60, 64, 67], [261.63, 329.63, 392]); });
            for (const mode of ["polar", "matrix", "truekeys", "rotation", "circle"])
                await page.click(`.viz-btn[data-mode="${mode}"]`);
            await page.evaluate(() => { window.tuningNoteOff(60); window.updateHeldNotes([], []); });
            await page.click("#tonic-up");
            await settle(page);
            await page.fill('.interval-input[data-index="5"]', "498");
            await page.press('.interval-input[data-index="5"]', "Enter");
            await page.click("#library-header");
            await page.click('.library-item[data-id="world/pelog"]');
            await page.waitForFunction(() => document.getElementById("scale-name-display").textContent === "Gamelan Pelog");
            await page.click("#generator-header");
            for (const type of ["harmonic", "rank2", "edo"]) {
                await page.selectOption("#generator-type", type);
                await page.click("#btn-generate");
                await settle(page);
            }
            for (const button of ["#btn-load-scl", "#btn-load-kbm", "#btn-save-scl", "#btn-save-kbm", "#btn-export-html"])
                await page.click(button);
            await page.$eval("#octave-stretch", (s) => { s.value = "1.05"; s.dispatchEvent(new Event("input", { bubbles: true })); });
            const knob = await page.locator("#ref-pitch-knob").boundingBox();
            await page.mouse.move(knob.x + knob.width / 2, knob.y + knob.height / 2);
            await page.mouse.down();
            await page.mouse.move(knob.x + knob.width / 2, knob.y - 30, { steps: 3 });
            await page.mouse.up();
            await page.click('.tab[data-tab="instrument"]');
            await settle(page);
            await settle(page);

            // The browser's own request for /favicon.ico goes unanswered, as it does in the editor.
            const complaints = consoleLines.filter((l) => ["error", "warning", "pageerror"].includes(l.type))
                                           .filter((l) => !(l.url ?? "").endsWith("/favicon.ico"));
            assert.deepEqual(complaints, []);
        });
    });

    test("screenshots of both tabs", async () => {
        await withPage(async (page) => {
            fs.mkdirSync(ARTEFACT_DIR, { recursive: true });
            await page.evaluate(() => window.updateMeterLevels(64, 58));
            await page.evaluate(() => { window.__fake.setParam("bodyTime", 3000); window.__fake.setChoice("material", 2); });
            await settle(page);
            const instrumentShot = path.join(ARTEFACT_DIR, "zelvane-page-instrument.png");
            await page.screenshot({ path: instrumentShot });
            await page.click('.tab[data-tab="tuning"]');
            await page.evaluate(() => { window.tuningNoteOn(60); window.tuningNoteOn(67); });
            await page.waitForTimeout(500);
            const tuningShot = path.join(ARTEFACT_DIR, "zelvane-page-tuning.png");
            await page.screenshot({ path: tuningShot });
            assert.ok(fs.statSync(instrumentShot).size > 10000);
            assert.ok(fs.statSync(tuningShot).size > 10000);
        });
    });
});
