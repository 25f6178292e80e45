// The tuning panel: interval list, tonic, views, sounding notes, library, generators, files,
// octave stretch and the reference-pitch knob, against the fake native side.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { assertWholeGestures, calls, clearCalls, lostReleases, relayGestures, relayWrites, settle, startSession, text, waitForCalls } from "./support/harness.mjs";

let session;
before(async () => { session = await startSession(); });
after(async () => { await session.close(); });

function seed({ tuning, replies, hold, params, ranges }) {
    const fake = window.__fake;
    for (const [id, range] of Object.entries(ranges || {}))
        Object.assign(fake.sliders[id], range);
    Object.assign(fake.tuning, tuning || {});
    Object.assign(fake.values, params || {});
    Object.assign(fake.replies, replies || {});
    for (const name of hold || [])
        fake.held.add(name);
}

async function withPanel(setupArg, fn, { waitForPanel = true } = {}) {
    const { page, consoleLines } = await session.open({ setup: seed, setupArg, waitForPanel });
    try {
        await page.click('.tab[data-tab="tuning"]');
        await fn(page, consoleLines);
    } finally {
        await page.close();
    }
}

const intervalValues = (page) => page.$$eval(".interval-input", (inputs) => inputs.map((i) => i.value));
const intervalLabels = (page) => page.$$eval(".interval-label", (labels) => labels.map((l) => l.textContent));
const spoke = (page, degree) => page.$eval(`#pitch-circle line[data-degree="${degree}"]`,
                                           (l) => ({ x: Number(l.getAttribute("x2")), y: Number(l.getAttribute("y2")), stroke: l.getAttribute("stroke") }));
const highlighted = (page) => page.$$eval('#pitch-circle line[stroke="#C0392B"]', (lines) => lines.map((l) => Number(l.dataset.degree)));
// The rows of a degree table, its blocks of columns (when it is laid out as several) joined side by side again.
const rowsOf = (page, selector) => page.$$eval(selector, (tables) => {
    const blocks = tables.map((t) => [...t.rows].map((r) => [...r.children].map((c) => c.textContent)));
    return blocks[0].map((row, i) => [...row, ...blocks.slice(1).flatMap((block) => block[i].slice(1))]);
});

const SEVEN = [0, 200, 400, 500, 700, 900, 1100, 1200];

describe("start and interval list", () => {
    test("before the first reply the header counts 12 notes and lists nothing", async () => {
        await withPanel({ hold: ["getTuningIntervals"] }, async (page) => {
            await waitForCalls(page, "getTuningIntervals", 1);
            assert.equal((await text(page, "#interval-list")).trim(), "Intervals (12 notes)");
            assert.deepEqual(await intervalValues(page), []);
            assert.equal(await page.evaluate(() => typeof window.tuningNoteOn), "undefined");
            await page.evaluate(() => window.__fake.release("getTuningIntervals"));
            await page.waitForFunction(() => typeof window.tuningNoteOn === "function");
            assert.equal((await intervalValues(page)).length, 13);
        }, { waitForPanel: false });
    });

    test("the panel reads scale, name and tonic in order and shows them with the stretch parameter", async () => {
        await withPanel({ tuning: { tonic: 2, name: "Odd Seven", intervals: SEVEN }, params: { tuning_octaveStretch: 1.1 } }, async (page) => {
            const order = await page.evaluate(() => window.__fake.calls.map((c) => c.name).filter((n) => /^get(Tuning|Tonic|Octave)/.test(n)));
            assert.deepEqual(order, ["getTuningIntervals", "getTuningName", "getTonicNote"]);
            assert.equal(await text(page, "#interval-count"), "7");
            assert.equal(await text(page, "#tonic-name"), "D");
            assert.equal(await text(page, "#scale-name-display"), "Odd Seven");
            assert.equal(await text(page, "#octave-stretch-value"), "1.10");
            assert.deepEqual(await intervalValues(page), ["0.0", "200.0", "400.0", "500.0", "700.0", "900.0", "1100.0", "1200.0"]);
            assert.deepEqual(await intervalLabels(page), ["0", "1", "2", "3", "4", "5", "6", "7"]);
            const period = await page.$eval(".interval-row:last-child", (r) => ({ octave: r.classList.contains("octave"), readOnly: r.querySelector("input").readOnly }));
            assert.deepEqual(period, { octave: true, readOnly: true });
            assert.equal(await page.$$eval(".interval-input:not([readonly])", (i) => i.length), 7);
        });
    });

    test("a 12-note scale is labelled by note names from the tonic, the period with the tonic's name", async () => {
        await withPanel({ tuning: { tonic: 9 } }, async (page) => {
            const labels = await intervalLabels(page);
            assert.deepEqual(labels.slice(0, 4), ["A", "A#", "B", "C"]);
            assert.equal(labels[12], "A");
        });
    });

    test("editing a degree sends it and moves its spoke at once", async () => {
        await withPanel({}, async (page) => {
            const before = await spoke(page, 7);
            await clearCalls(page);
            await page.fill('.interval-input[data-index="7"]', "701.96");
            await page.press('.interval-input[data-index="7"]', "Enter");
            await waitForCalls(page, "setSingleInterval", 1);
            await settle(page);
            assert.deepEqual(await calls(page, "setSingleInterval"), [[7, 701.96]]);
            const after = await spoke(page, 7);
            const angle = (701.96 / 1200) * 2 * Math.PI - Math.PI / 2;
            assert.ok(Math.abs(after.x - (160 + 125 * Math.cos(angle))) < 1e-6);
            assert.ok(Math.abs(after.y - (160 + 125 * Math.sin(angle))) < 1e-6);
            assert.notEqual(after.y, before.y);
        });
    });

    // Texts that are no pitch: a word, nothing, and numbers too large to be finite.
    for (const typed of ["major third", "", "Infinity", "-Infinity", "1e999"]) {
        test(`"${typed}" typed into a degree is put back with two decimals and nothing is sent`, async () => {
            await withPanel({}, async (page, consoleLines) => {
                const before = await spoke(page, 4);
                await clearCalls(page);
                await page.fill('.interval-input[data-index="4"]', typed);
                await page.press('.interval-input[data-index="4"]', "Enter");
                await settle(page);
                assert.equal(await page.inputValue('.interval-input[data-index="4"]'), "400.00");
                assert.deepEqual(await calls(page, "setSingleInterval"), []);
                assert.deepEqual(await spoke(page, 4), before);
                assert.deepEqual(consoleLines.filter((l) => l.type === "error" || l.type === "pageerror")
                                             .filter((l) => !l.text.includes("404")), []);
            });
        });
    }

    // Where scrollbars overlay the content, as in the editor's web view on Linux, the interval
    // list's scrollbar is drawn up to 13 px wide along its right edge and catches clicks up to
    // 21 px from it.
    const DRAWN_LANE = 13;
    const CLICK_LANE = 21;
    for (const [name, intervals] of [["12 notes", undefined], ["19 notes", [...Array.from({ length: 19 }, (_, i) => (i * 1200) / 19), 1200]]]) {
        test(`the tonic buttons and the units lie clear of the interval list's scrollbar, ${name}`, async () => {
            await withPanel({ tuning: intervals ? { intervals } : {} }, async (page) => {
                // Each element's right edge and the right edge of the nearest box that scrolls it.
                const places = await page.$$eval("#tonic-down, #tonic-up, .interval-unit, .interval-input", (elements) => elements.map((e) => {
                    let scroller = e.parentElement;
                    while (scroller && !(["auto", "scroll"].includes(getComputedStyle(scroller).overflowY) && scroller.scrollHeight > scroller.clientHeight))
                        scroller = scroller.parentElement;
                    const edge = scroller ? scroller.getBoundingClientRect().right - scroller.clientLeft : null;
                    return { what: e.id || e.className, right: e.getBoundingClientRect().right, edge,
                             scrollbar: scroller ? scroller.offsetWidth - scroller.clientWidth - 2 * scroller.clientLeft : 0 };
                }));
                assert.ok(places.some((p) => p.edge !== null), "the list is long enough to scroll");
                for (const { what, right, edge, scrollbar } of places) {
                    if (edge === null)
                        continue;
                    const lane = Math.max(scrollbar, what === "interval-unit" ? DRAWN_LANE : CLICK_LANE);
                    assert.ok(right <= edge - lane + 0.01, `${what} reaches ${right}, the scrollbar's lane starts at ${edge - lane}`);
                }

                // A real mouse on any point of the "►" face steps the tonic.
                const points = [[0.5, 0.5], [0.15, 0.5], [0.85, 0.5], [0.5, 0.15], [0.5, 0.85], [0.9, 0.2], [0.9, 0.8], [0.1, 0.9]];
                for (const [i, [fx, fy]] of points.entries()) {
                    const face = await page.locator("#tonic-up").boundingBox();
                    const x = face.x + face.width * fx;
                    const y = face.y + face.height * fy;
                    assert.equal(await page.evaluate(([px, py]) => document.elementFromPoint(px, py)?.id, [x, y]), "tonic-up");
                    await page.mouse.click(x, y);
                    await waitForCalls(page, "setTonicNote", i + 1);
                    await settle(page);
                    assert.equal(await text(page, "#tonic-name"), ["C#", "D", "D#", "E", "F", "F#", "G", "G#"][i]);
                }
            });
        });
    }

    const tonicCases = [[11, "#tonic-up", 0, "C"], [0, "#tonic-down", 11, "B"], [4, "#tonic-up", 5, "F"], [4, "#tonic-down", 3, "D#"]];
    for (const [start, button, expected, name] of tonicCases) {
        test(`tonic ${start} with ${button} becomes ${expected}`, async () => {
            await withPanel({ tuning: { tonic: start } }, async (page) => {
                await page.click(button);
                await waitForCalls(page, "setTonicNote", 1);
                await settle(page);
                assert.deepEqual(await calls(page, "setTonicNote"), [[expected]]);
                assert.equal(await text(page, "#tonic-name"), name);
                assert.equal((await intervalLabels(page))[0], name);
            });
        });
    }
});

describe("views", () => {
    test("the view buttons show one view at a time", async () => {
        await withPanel({}, async (page) => {
            for (const mode of ["polar", "matrix", "truekeys", "rotation", "circle"]) {
                await page.click(`.viz-btn[data-mode="${mode}"]`);
                const active = await page.$$eval(".viz-view.active", (v) => v.map((x) => x.id));
                assert.deepEqual(active, [`${mode}-view`]);
                assert.deepEqual(await page.$$eval(".viz-btn.active", (b) => b.map((x) => x.dataset.mode)), [mode]);
                assert.equal(await page.isVisible(`#${mode}-view`), true);
            }
        });
    });

    test("the circle draws one spoke per degree, degree 0 straight up", async () => {
        await withPanel({ tuning: { intervals: SEVEN } }, async (page) => {
            assert.equal(await page.$$eval("#pitch-circle line", (l) => l.length), 7);
            const up = await spoke(page, 0);
            assert.ok(Math.abs(up.x - 160) < 1e-9 && Math.abs(up.y - 35) < 1e-9);
            const fourth = await spoke(page, 3); // 500 cents: a little past half way round clockwise
            assert.ok(fourth.x > 160 && fourth.y > 160);
        });
    });

    test("the polar plot puts degrees on a spiral from the centre", async () => {
        await withPanel({}, async (page) => {
            await page.click('.viz-btn[data-mode="polar"]');
            const pixel = (x, y) => page.$eval("#polar-canvas", (c, [px, py]) => [...c.getContext("2d").getImageData(px, py, 1, 1).data], [x, y]);
            // Degree 3 (300 cents) points right at a quarter of the radius; degree 6 points down at half.
            assert.deepEqual(await pixel(150 + 35, 150), [0x8B, 0x73, 0x55, 255]);
            assert.deepEqual(await pixel(150, 150 + 70), [0x8B, 0x73, 0x55, 255]);
            assert.deepEqual((await pixel(150 - 40, 150 - 40))[3], 0);
        });
    });

    test("the matrix holds every interval between degrees, folded into the period", async () => {
        await withPanel({ tuning: { intervals: [0, 250, 700, 1200] } }, async (page) => {
            await page.click('.viz-btn[data-mode="matrix"]');
            assert.deepEqual(await rowsOf(page, ".matrix-table"), [
                ["", "0", "1", "2"],
                ["0", "0.0", "250.0", "700.0"],
                ["1", "950.0", "0.0", "450.0"],
                ["2", "500.0", "750.0", "0.0"],
            ]);
        });
    });

    // Degree 0 sounds on the tonic, so the tonic's own mode is the one that starts on degree 0.
    test("the rotation table lists every mode and marks the tonic's", async () => {
        await withPanel({ tuning: { intervals: [0, 250, 700, 1200], tonic: 1 } }, async (page) => {
            await page.click('.viz-btn[data-mode="rotation"]');
            assert.deepEqual(await rowsOf(page, ".rotation-table"), [
                ["Mode", "0", "1", "2"],
                ["0", "0.0", "250.0", "700.0"],
                ["1", "0.0", "450.0", "950.0"],
                ["2", "0.0", "500.0", "750.0"],
            ]);
            assert.deepEqual(await page.$$eval(".rotation-table tr.current-tonic th", (t) => t.map((x) => x.textContent)), ["0"]);
        });
    });

    test("with twelve degrees the rotation rows carry note names", async () => {
        await withPanel({}, async (page) => {
            await page.click('.viz-btn[data-mode="rotation"]');
            const rows = await rowsOf(page, ".rotation-table");
            assert.deepEqual(rows.slice(1).map((r) => r[0]), ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]);
            assert.equal(rows[8][6], "500.0"); // from G, five steps up lands on C
        });
    });
});

describe("views at the editor's size", () => {
    // A 12-note scale whose modes all differ, so that each row of the rotation table tells which
    // degree its mode starts on.
    const UNEVEN = [0, 90.2, 203.9, 294.1, 407.8, 498, 588.3, 702, 792.2, 905.9, 996.1, 1109.8, 1200];
    const NOTE_NAMES = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"];
    const fold = (cents) => (cents < 0 ? cents + 1200 : cents);
    const modeRow = (intervals, start) => intervals.slice(0, -1).map((_, i) => fold(intervals[(start + i) % 12] - intervals[start]).toFixed(1));

    for (const tonic of [0, 8, 3]) {
        test(`rotation rows are named by the note their mode starts on, tonic ${NOTE_NAMES[tonic]}`, async () => {
            await withPanel({ tuning: { intervals: UNEVEN, tonic } }, async (page) => {
                await page.click('.viz-btn[data-mode="rotation"]');
                const rows = (await rowsOf(page, ".rotation-table")).slice(1);
                assert.equal(rows.length, 12);
                for (const [label, ...cells] of rows) {
                    const start = [...Array(12).keys()].find((d) => modeRow(UNEVEN, d).join() === cells.join());
                    assert.ok(start !== undefined, `row ${label}: ${cells.join(" ")}`);
                    assert.equal(label, NOTE_NAMES[(tonic + start) % 12], `the row labelled ${label} holds the mode on degree ${start}`);
                }
                const marked = await page.$$eval(".rotation-table tr.current-tonic", (r) => r.map((x) => [...x.children].map((c) => c.textContent)));
                assert.ok(marked.length >= 1);
                for (const row of marked)
                    assert.equal(row[0], NOTE_NAMES[tonic]);
                assert.deepEqual(rows.find((r) => r[0] === NOTE_NAMES[tonic]).slice(1), modeRow(UNEVEN, 0));
            });
        });
    }

    const fitCases = [
        { name: "12 notes, tonic G#", tuning: { intervals: UNEVEN, tonic: 8 }, wholeInView: true },
        { name: "7 notes", tuning: { intervals: SEVEN }, wholeInView: true },
        { name: "19-EDO", tuning: { intervals: [...Array.from({ length: 19 }, (_, i) => (i * 1200) / 19), 1200] }, wholeInView: false },
    ];
    for (const c of fitCases) {
        for (const mode of ["matrix", "rotation"]) {
            test(`${mode}: every cell readable without sideways scrolling, ${c.name}`, async () => {
                await withPanel({ tuning: c.tuning }, async (page) => {
                    await page.click(`.viz-btn[data-mode="${mode}"]`);
                    await settle(page);
                    const layout = await page.$eval(`#${mode}-view`, (view) => {
                        const tab = document.getElementById("tab-content");
                        const visible = tab.getBoundingClientRect();
                        const inner = { left: visible.left + tab.clientLeft, right: visible.left + tab.clientLeft + tab.clientWidth,
                                        top: visible.top + tab.clientTop, bottom: visible.top + tab.clientTop + tab.clientHeight };
                        const box = view.getBoundingClientRect();
                        const cells = [...view.querySelectorAll("th, td")].map((cell) => {
                            const r = cell.getBoundingClientRect();
                            return { text: cell.textContent, left: r.left, right: r.right, top: r.top, bottom: r.bottom,
                                     size: parseFloat(getComputedStyle(cell).fontSize), clipped: cell.scrollWidth > cell.clientWidth };
                        });
                        // Every element between the cells and the page that could scroll them sideways.
                        const sideways = [];
                        for (let e = view; e && e !== tab.parentElement; e = e.parentElement) {
                            if (e.scrollWidth > e.clientWidth && getComputedStyle(e).overflowX !== "visible")
                                sideways.push(e.id || e.className);
                        }
                        return { inner, box: { left: box.left, right: box.right }, cells, sideways };
                    });
                    assert.deepEqual(layout.sideways, []);
                    assert.ok(layout.cells.length > 0);
                    for (const cell of layout.cells) {
                        const where = `"${cell.text}" at ${Math.round(cell.left)},${Math.round(cell.top)}`;
                        assert.ok(cell.left >= layout.box.left - 0.5 && cell.right <= layout.box.right + 0.5, `${where} outside its view`);
                        assert.ok(cell.size >= 8, `${where} in ${cell.size}px`);
                        assert.ok(!cell.clipped, `${where} clipped`);
                        if (c.wholeInView) {
                            assert.ok(cell.left >= layout.inner.left && cell.right <= layout.inner.right
                                      && cell.top >= layout.inner.top && cell.bottom <= layout.inner.bottom, `${where} outside the visible area`);
                        }
                    }

                    // Laid out in blocks or not, the table holds every interval once.
                    const count = c.tuning.intervals.length - 1;
                    const rows = await rowsOf(page, `.${mode}-table`);
                    assert.equal(rows.length, count + 1);
                    for (const row of rows)
                        assert.equal(row.length, count + 1);
                    const { intervals } = c.tuning;
                    const period = intervals[count];
                    const expected = (i, j) => (mode === "matrix" ? intervals[j] - intervals[i] : intervals[(i + j) % count] - intervals[i]);
                    for (let i = 0; i < count; ++i) {
                        for (let j = 0; j < count; ++j) {
                            const cents = expected(i, j);
                            assert.equal(rows[i + 1][j + 1], (cents < 0 ? cents + period : cents).toFixed(1), `row ${i}, column ${j}`);
                        }
                    }
                });
            });
        }
    }
    test("the tables are laid out again when their view's width changes, also while the tab is hidden", async () => {
        await withPanel({ tuning: { intervals: UNEVEN } }, async (page) => {
            const layout = (mode) => page.$eval(`#${mode}-view`, (view) => {
                const box = view.getBoundingClientRect();
                const tables = [...view.querySelectorAll("table")].map((t) => t.getBoundingClientRect());
                return { width: box.width, blocks: tables.length, fits: tables.every((t) => t.left >= box.left - 0.5 && t.right <= box.right + 0.5) };
            });
            await page.click('.viz-btn[data-mode="matrix"]');
            const wide = await layout("matrix");
            assert.ok(wide.fits, JSON.stringify(wide));

            // A narrower view while the page shows it...
            const narrower = await page.addStyleTag({ content: "#tuning-container .tuning-panel { grid-template-columns: 160px 1fr 300px; }" });
            await page.waitForFunction((w) => document.getElementById("matrix-view").getBoundingClientRect().width < w - 50, wide.width);
            await settle(page);
            const narrow = await layout("matrix");
            assert.ok(narrow.fits && narrow.blocks > wide.blocks, JSON.stringify([wide, narrow]));

            // ...and a wider one while the tab is hidden.
            await page.click('.tab[data-tab="instrument"]');
            await narrower.evaluate((style) => style.remove());
            await page.click('.tab[data-tab="tuning"]');
            await settle(page);
            assert.deepEqual(await layout("matrix"), wide);
        });
    });
});

describe("sounding notes", () => {
    const highlightCases = [
        { name: "12 degrees, tonic C", tuning: {}, notes: [60], degrees: [0] },
        { name: "12 degrees, tonic D", tuning: { tonic: 2 }, notes: [60], degrees: [10] },
        { name: "7 degrees, tonic C", tuning: { intervals: SEVEN }, notes: [60], degrees: [4] },
        { name: "7 degrees, low note", tuning: { intervals: SEVEN }, notes: [1], degrees: [1] },
        { name: "chord", tuning: {}, notes: [60, 64, 67], degrees: [0, 4, 7] },
    ];
    for (const c of highlightCases) {
        test(`tuningNoteOn highlights the sounding degree: ${c.name}`, async () => {
            await withPanel({ tuning: c.tuning }, async (page) => {
                await page.evaluate((n) => n.forEach((x) => window.tuningNoteOn(x)), c.notes);
                assert.deepEqual((await highlighted(page)).sort((a, b) => a - b), c.degrees);
                await page.evaluate((n) => n.forEach((x) => window.tuningNoteOff(x)), c.notes);
                assert.deepEqual(await highlighted(page), []);
            });
        });
    }

    test("releasing one of two notes on the same degree clears the degree", async () => {
        await withPanel({}, async (page) => {
            await page.evaluate(() => { window.tuningNoteOn(60); window.tuningNoteOn(72); window.tuningNoteOff(72); });
            assert.deepEqual(await highlighted(page), []);
        });
    });

    const loadLibraryEntry = async (page, id) => {
        if (!(await page.isVisible(`.library-item[data-id="${id}"]`))) {
            await page.click("#library-header");
            await page.waitForSelector(`.library-item[data-id="${id}"]`);
        }
        await page.click(`.library-item[data-id="${id}"]`);
        await settle(page);
    };
    const changesWhileHeld = [
        ["the tonic moves up", (page) => page.click("#tonic-up"), async () => {}],
        ["the tonic moves down", (page) => page.click("#tonic-down"), async () => {}],
        // Degree 7 has no spoke on a five-degree circle; back on twelve degrees it would show.
        ["a five-degree scale loads", (page) => loadLibraryEntry(page, "world/slendro"),
         (page) => loadLibraryEntry(page, "historical/pythagorean")],
    ];
    for (const [change, act, afterwards] of changesWhileHeld) {
        test(`a note's release clears the mark its press set, after ${change}`, async () => {
            await withPanel({}, async (page) => {
                await page.evaluate(() => { window.tuningNoteOn(64); window.tuningNoteOn(67); });
                assert.deepEqual((await highlighted(page)).sort((a, b) => a - b), [4, 7]);
                await act(page);
                await settle(page);
                await page.evaluate(() => window.tuningNoteOff(64));
                if (change.startsWith("the tonic"))
                    assert.deepEqual(await highlighted(page), [7]);
                await page.evaluate(() => window.tuningNoteOff(67));
                await afterwards(page);
                assert.deepEqual(await highlighted(page), []);
            });
        });
    }

    test("True Keys names the intervals between held notes from their frequencies", async () => {
        await withPanel({}, async (page) => {
            await page.click('.viz-btn[data-mode="truekeys"]');
            const rows = () => page.$$eval("#truekeys-view .truekeys-row", (r) => r.map((x) => [...x.children].map((c) => c.textContent)));
            const hint = "Hold 2+ notes to see intervals";

            await page.evaluate(() => window.updateHeldNotes([60], [261.6256]));
            assert.equal(await text(page, "#truekeys-view"), hint);

            await page.evaluate(() => window.updateHeldNotes([67, 60], [391.9954, 261.6256]));
            assert.deepEqual(await rows(), [["C4 \u2192 G4 (P5)", "700.0\u00A2"]]);

            await page.evaluate(() => window.updateHeldNotes([60, 64, 67], [261.6256, 327.032, 391.9954]));
            assert.deepEqual(await rows(), [
                ["C4 \u2192 E4 (M3)", "386.3\u00A2"],
                ["E4 \u2192 G4 (m3)", "313.7\u00A2"],
                ["Total span", "700.0\u00A2"],
            ]);
            assert.equal(await page.$$eval(".truekeys-row.total", (r) => r.length), 1);

            await page.evaluate(() => window.updateHeldNotes([60, 61], [261.6256, 261.6256 * Math.pow(2, 50 / 1200)]));
            assert.deepEqual(await rows(), [["C4 \u2192 C#4 ", "50.0\u00A2"]]);

            await page.evaluate(() => window.updateHeldNotes());
            assert.equal(await text(page, "#truekeys-view"), hint);
        });
    });

    test("a repeated report of the same held notes leaves the True Keys rows in place", async () => {
        await withPanel({}, async (page) => {
            await page.click('.viz-btn[data-mode="truekeys"]');
            await page.evaluate(() => {
                window.updateHeldNotes([60, 67], [261.6256, 391.9954]);
                window.firstRow = document.querySelector("#truekeys-view .truekeys-row");
                window.updateHeldNotes([60, 67], [261.6256, 391.9954]);
            });
            assert.ok(await page.evaluate(() => document.querySelector("#truekeys-view .truekeys-row") === window.firstRow));

            // A bend moves a frequency under the same notes: that is news.
            await page.evaluate(() => window.updateHeldNotes([60, 67], [261.6256, 392.5]));
            assert.ok(await page.evaluate(() => document.querySelector("#truekeys-view .truekeys-row") !== window.firstRow));
            assert.equal(await text(page, "#truekeys-view .truekeys-cents"), "702.2\u00A2");
        });
    });
});

describe("library", () => {
    test("the list is fetched once, on the first opening", async () => {
        await withPanel({}, async (page) => {
            assert.deepEqual(await calls(page, "getEmbeddedTuningList"), []);
            await page.click("#library-header");
            await page.waitForSelector(".library-item");
            await page.click("#library-header");
            await page.click("#library-header");
            await settle(page);
            assert.equal((await calls(page, "getEmbeddedTuningList")).length, 1);
            const items = await page.$$eval(".library-item", (i) => i.map((x) => [x.dataset.id, x.textContent]));
            assert.equal(items.length, 5);
            assert.deepEqual(items[3], ["world/slendro", "Gamelan Slendro5 notes"]);
        });
    });

    const filterCases = [["World", ["world/slendro", "world/pelog"]], ["Historical", ["historical/pythagorean"]], ["Non-Octave", []]];
    for (const [category, ids] of filterCases) {
        test(`filtering by ${category} shows only that category`, async () => {
            await withPanel({}, async (page) => {
                await page.click("#library-header");
                await page.waitForSelector(".library-item");
                await page.selectOption("#library-filter", category);
                assert.deepEqual(await page.$$eval(".library-item", (i) => i.map((x) => x.dataset.id)), ids);
                await page.selectOption("#library-filter", "all");
                assert.equal(await page.$$eval(".library-item", (i) => i.length), 5);
            });
        });
    }

    test("choosing an entry loads it and refreshes the panel", async () => {
        await withPanel({}, async (page) => {
            await page.click("#library-header");
            await page.click('.library-item[data-id="world/slendro"]');
            await page.waitForFunction(() => document.getElementById("scale-name-display").textContent === "Gamelan Slendro");
            assert.deepEqual(await calls(page, "loadEmbeddedTuning"), [["world/slendro"]]);
            assert.equal(await text(page, "#interval-count"), "5");
            assert.deepEqual(await intervalValues(page), ["0.0", "240.0", "480.0", "720.0", "960.0", "1200.0"]);
        });
    });

    test("a refused entry leaves the panel as it was", async () => {
        await withPanel({ replies: { loadEmbeddedTuning: false } }, async (page) => {
            await page.click("#library-header");
            await clearCalls(page);
            await page.click('.library-item[data-id="world/pelog"]');
            await waitForCalls(page, "loadEmbeddedTuning", 1);
            await settle(page);
            assert.deepEqual(await calls(page, "getTuningIntervals"), []);
            assert.equal(await text(page, "#scale-name-display"), "12-TET Standard");
        });
    });
});

describe("generators", () => {
    const cases = [
        { type: "edo", inputs: {}, fn: "generateEDO", args: [19, 1200], name: "19-EDO" },
        { type: "edo", inputs: { "#gen-divisions": "19", "#gen-period": "1902" }, fn: "generateEDO", args: [19, 1902], name: "19-EDO (1902c)" },
        { type: "edo", inputs: { "#gen-divisions": "31", "#gen-period": "1200.05" }, fn: "generateEDO", args: [31, 1200.05], name: "31-EDO" },
        { type: "harmonic", inputs: {}, fn: "generateHarmonicSeries", args: [8, 16], name: "Harmonics 8-16" },
        { type: "harmonic", inputs: { "#gen-start": "4", "#gen-end": "7" }, fn: "generateHarmonicSeries", args: [4, 7], name: "Harmonics 4-7" },
        { type: "rank2", inputs: {}, fn: "generateRank2", args: [696.6, 1200, 12], name: "Rank-2 (696.6c, 12 notes)" },
        { type: "rank2", inputs: { "#gen-generator": "702", "#gen-count": "7" }, fn: "generateRank2", args: [702, 1200, 7], name: "Rank-2 (702.0c, 7 notes)" },
    ];
    for (const c of cases) {
        test(`${c.fn}(${c.args.join(", ")}) is applied as "${c.name}"`, async () => {
            await withPanel({}, async (page) => {
                await page.click("#generator-header");
                await page.selectOption("#generator-type", c.type);
                for (const [selector, value] of Object.entries(c.inputs))
                    await page.fill(selector, value);
                await clearCalls(page);
                await page.click("#btn-generate");
                await page.waitForFunction((n) => document.getElementById("scale-name-display").textContent === n, c.name);
                assert.deepEqual(await calls(page, c.fn), [c.args]);
                const applied = await calls(page, "applyGeneratedScale");
                assert.equal(applied.length, 1);
                assert.equal(applied[0][1], c.name);
                assert.match(applied[0][0], /^\[0\.000000,.*\]$/);
                assert.equal((await calls(page, "getTuningIntervals")).length, 1);
            });
        });
    }

    const emptyFieldCases = [
        { type: "edo", field: "#gen-divisions", fn: "generateEDO" },
        { type: "edo", field: "#gen-period", fn: "generateEDO" },
        { type: "harmonic", field: "#gen-end", fn: "generateHarmonicSeries" },
        { type: "rank2", field: "#gen-generator", fn: "generateRank2" },
        { type: "rank2", field: "#gen-count", fn: "generateRank2" },
    ];
    for (const c of emptyFieldCases) {
        test(`an empty ${c.field} generates nothing and leaves the tuning as it was`, async () => {
            await withPanel({}, async (page) => {
                await page.click("#generator-header");
                await page.selectOption("#generator-type", c.type);
                await page.fill(c.field, "");
                await clearCalls(page);
                await page.click("#btn-generate");
                await settle(page);
                await settle(page);
                assert.deepEqual(await calls(page, c.fn), []);
                assert.deepEqual(await calls(page, "applyGeneratedScale"), []);
                assert.equal(await text(page, "#scale-name-display"), "12-TET Standard");
                assert.equal((await intervalValues(page)).length, 13);
            });
        });
    }

    test("each generator type shows its own inputs with their start values", async () => {
        const expected = {
            edo: [["gen-divisions", "19", "5", "53"], ["gen-period", "1200", "100", "2400"]],
            harmonic: [["gen-start", "8", "1", "32"], ["gen-end", "16", "2", "64"]],
            rank2: [["gen-generator", "696.6", "1", "1199"], ["gen-r2-period", "1200", "100", "2400"], ["gen-count", "12", "3", "31"]],
        };
        await withPanel({}, async (page) => {
            for (const [type, fields] of Object.entries(expected)) {
                await page.selectOption("#generator-type", type);
                assert.deepEqual(await page.$$eval("#generator-inputs input", (i) => i.map((x) => [x.id, x.value, x.min, x.max])), fields);
            }
        });
    });
});

describe("files, stretch and reference pitch", () => {
    const fileCases = [
        { button: "#btn-load-scl", fn: "loadScalaFile", reply: "Werckmeister from file", refreshes: true },
        { button: "#btn-load-scl", fn: "loadScalaFile", reply: undefined, refreshes: false },
        { button: "#btn-load-kbm", fn: "loadKBMFile", reply: true, refreshes: false },
        { button: "#btn-save-scl", fn: "saveScalaFile", reply: true, refreshes: false },
        { button: "#btn-save-kbm", fn: "saveKBMFile", reply: true, refreshes: false },
        { button: "#btn-export-html", fn: "exportTuningHTML", reply: true, refreshes: false },
    ];
    for (const c of fileCases) {
        test(`${c.button} calls ${c.fn}${c.refreshes ? " and refreshes" : ""}`, async () => {
            const replies = c.reply === undefined ? {} : { [c.fn]: c.reply };
            await withPanel({ replies }, async (page) => {
                await clearCalls(page);
                await page.click(c.button);
                await waitForCalls(page, c.fn, 1);
                await settle(page);
                await settle(page);
                assert.deepEqual(await calls(page, c.fn), [[]]);
                assert.equal((await calls(page, "getTuningIntervals")).length, c.refreshes ? 1 : 0);
            });
        });
    }

    const setStretchInput = (page, value, type) => page.$eval("#octave-stretch", (s, [v, t]) => {
        s.value = v;
        s.dispatchEvent(new Event(t, { bubbles: true }));
    }, [value, type]);

    const knobTurn = (page) => page.$eval("#ref-pitch-indicator", (i) => i.style.transform);

    /** Host-side changes of slider parameters (automation, preset load), delivered to the page. */
    const hostSets = async (page, values) => {
        await page.evaluate((v) => Object.entries(v).forEach(([id, real]) => window.__fake.setParam(id, real)), values);
        await settle(page);
    };

    test("the stretch slider moves the host parameter, each edit one gesture, labelled with two decimals", async () => {
        await withPanel({}, async (page) => {
            await clearCalls(page);
            for (const value of ["1.1", "0.95", "1.25"]) {
                await setStretchInput(page, value, "input");
                assert.equal(await text(page, "#octave-stretch-value"), Number(value).toFixed(2));
            }
            await setStretchInput(page, "1.25", "change");   // the pointer comes up
            await settle(page);
            const gesture = (await relayGestures(page, "tuning_octaveStretch")).map((e) => (typeof e === "number" ? e.toFixed(3) : e));
            assert.deepEqual(gesture, ["start", "1.100", "0.950", "1.250", "end"]);
            assert.deepEqual(await calls(page, "setOctaveStretch"), []);
            assert.equal((await page.evaluate(() => window.__fake.values.tuning_octaveStretch)).toFixed(3), "1.250");

            // From the keyboard: each press is a whole gesture; a held key is one.
            await clearCalls(page);
            await page.focus("#octave-stretch");
            await page.keyboard.press("ArrowLeft");
            await page.keyboard.press("ArrowLeft");
            await page.keyboard.down("ArrowLeft");
            await page.keyboard.down("ArrowLeft");   // the key repeats
            await page.keyboard.up("ArrowLeft");
            await settle(page);
            const gestures = assertWholeGestures(await relayGestures(page, "tuning_octaveStretch"), 3, "keys");
            assert.deepEqual(gestures.flat().map((v) => v.toFixed(2)), ["1.24", "1.23", "1.22", "1.21"]);
            assert.equal(await text(page, "#octave-stretch-value"), "1.21");

            // With the pointer.
            await clearCalls(page);
            const box = await page.locator("#octave-stretch").boundingBox();
            await page.mouse.move(box.x + box.width * 0.5, box.y + box.height / 2);
            await page.mouse.down();
            await page.mouse.move(box.x + box.width * 0.3, box.y + box.height / 2, { steps: 4 });
            await page.mouse.up();
            await settle(page);
            assertWholeGestures(await relayGestures(page, "tuning_octaveStretch"), 1, "pointer");
        });
    });

    test("stretch and knob show the host parameters at page open and follow the host", async () => {
        await withPanel({ params: { tuning_octaveStretch: 1.05, tuning_masterTune: 432 } }, async (page) => {
            assert.equal(await text(page, "#octave-stretch-value"), "1.05");
            assert.equal(await page.$eval("#octave-stretch", (s) => s.value), "1.05");
            assert.equal(await text(page, "#ref-pitch-value"), "432.0 Hz");
            assert.equal(await page.$eval("#ref-pitch-indicator", (i) => i.style.transform), "rotate(-27deg)");

            await hostSets(page, { tuning_octaveStretch: 1.2, tuning_masterTune: 470.5 });
            assert.equal(await text(page, "#octave-stretch-value"), "1.20");
            assert.equal(await page.$eval("#octave-stretch", (s) => s.value), "1.2");
            assert.equal(await text(page, "#ref-pitch-value"), "470.5 Hz");

            // A knob drag starts from what the host set.
            const knob = await page.locator("#ref-pitch-knob").boundingBox();
            await page.mouse.move(knob.x + knob.width / 2, knob.y + knob.height / 2);
            await page.mouse.down();
            await page.mouse.move(knob.x + knob.width / 2, knob.y + knob.height / 2 - 10, { steps: 2 });
            await page.mouse.up();
            await settle(page);
            assert.equal(await text(page, "#ref-pitch-value"), "475.5 Hz");
        });
    });

    test("stretch slider and knob take their ranges from the host parameters' relays", async () => {
        const ranges = { tuning_octaveStretch: { start: 0.9, end: 1.5 }, tuning_masterTune: { start: 380, end: 500 } };
        await withPanel({ ranges, params: { tuning_octaveStretch: 1.4, tuning_masterTune: 410 } }, async (page) => {
            const slider = () => page.$eval("#octave-stretch", (s) => [s.min, s.max, s.value]);
            assert.deepEqual(await slider(), ["0.9", "1.5", "1.4"]);
            assert.equal(await text(page, "#octave-stretch-value"), "1.40");
            assert.equal(await text(page, "#ref-pitch-value"), "410.0 Hz");
            assert.equal(await knobTurn(page), "rotate(-67.5deg)");

            // Host values outside the usual ranges show as they are.
            await hostSets(page, { tuning_octaveStretch: 0.92, tuning_masterTune: 495 });
            assert.equal(await text(page, "#octave-stretch-value"), "0.92");
            assert.equal(await text(page, "#ref-pitch-value"), "495.0 Hz");
            assert.equal(await knobTurn(page), "rotate(123.75deg)");

            // The slider's top end is the parameter's, written through the relay's range.
            await clearCalls(page);
            await setStretchInput(page, "1.5", "input");
            await setStretchInput(page, "1.5", "change");
            await settle(page);
            const gesture = (await relayGestures(page, "tuning_octaveStretch")).map((e) => (typeof e === "number" ? e.toFixed(3) : e));
            assert.deepEqual(gesture, ["start", "1.500", "end"]);

            // The knob stops at the parameter's ends and turns through 270 degrees between them.
            const knob = await page.locator("#ref-pitch-knob").boundingBox();
            const x = knob.x + knob.width / 2;
            const y = knob.y + knob.height / 2;
            for (const [pixelsUp, hz, turn] of [[100, 500, "rotate(135deg)"], [-300, 380, "rotate(-135deg)"]]) {
                await page.mouse.move(x, y);
                await page.mouse.down();
                await page.mouse.move(x, y - pixelsUp, { steps: 4 });
                await page.mouse.up();
                await settle(page);
                assert.equal((await relayWrites(page, "tuning_masterTune")).at(-1), hz);
                assert.equal(await text(page, "#ref-pitch-value"), `${hz}.0 Hz`);
                assert.equal(await knobTurn(page), turn);
            }
        });
    });

    test("dragging the knob up raises the reference pitch parameter by half a hertz per pixel, up to 480", async () => {
        await withPanel({}, async (page) => {
            const knob = await page.locator("#ref-pitch-knob").boundingBox();
            const x = knob.x + knob.width / 2;
            const y = knob.y + knob.height / 2;
            assert.equal(await text(page, "#ref-pitch-value"), "440.0 Hz");
            await clearCalls(page);

            await page.mouse.move(x, y);
            await page.mouse.down();
            assert.equal(await page.evaluate(() => document.body.style.cursor), "ns-resize");
            await page.mouse.move(x + 30, y - 40, { steps: 4 });
            await page.mouse.up();
            await settle(page);
            assert.equal((await relayWrites(page, "tuning_masterTune")).at(-1), 460);
            assert.equal(await text(page, "#ref-pitch-value"), "460.0 Hz");
            assert.equal(await page.$eval("#ref-pitch-indicator", (i) => i.style.transform), "rotate(67.5deg)");
            assert.equal(await page.evaluate(() => document.body.style.cursor), "");

            // A second drag starts from 460 and stops at the top of the range.
            await page.mouse.move(x, y);
            await page.mouse.down();
            await page.mouse.move(x, y - 100, { steps: 5 });
            await page.mouse.up();
            await settle(page);
            assert.equal((await relayWrites(page, "tuning_masterTune")).at(-1), 480);
            assert.equal(await text(page, "#ref-pitch-value"), "480.0 Hz");

            // Moving after the release sends nothing.
            const count = (await relayWrites(page, "tuning_masterTune")).length;
            await page.mouse.move(x, y + 200);
            await settle(page);
            assert.equal((await relayWrites(page, "tuning_masterTune")).length, count);

            // Down to the bottom of the range.
            await page.mouse.move(x, y);
            await page.mouse.down();
            await page.mouse.move(x, y + 300, { steps: 3 });
            await page.mouse.up();
            await settle(page);
            assert.equal((await relayWrites(page, "tuning_masterTune")).at(-1), 400);
            assert.equal(await page.$eval("#ref-pitch-indicator", (i) => i.style.transform), "rotate(-135deg)");

            // Three drags, three whole gestures; the engine is never written behind the parameter.
            assertWholeGestures(await relayGestures(page, "tuning_masterTune"), 3, "knob");
            assert.deepEqual(await calls(page, "setMasterTune"), []);
        });
    });

    for (const [name, loseRelease, arg] of lostReleases("mousemove")) {
        test(`a knob drag ends when ${name}`, async () => {
            await withPanel({}, async (page) => {
                const knob = await page.locator("#ref-pitch-knob").boundingBox();
                const x = knob.x + knob.width / 2;
                const y = knob.y + knob.height / 2;
                await clearCalls(page);
                await page.mouse.move(x, y);
                await page.mouse.down();
                await page.mouse.move(x, y - 20, { steps: 2 });
                await settle(page);
                assert.equal(await text(page, "#ref-pitch-value"), "450.0 Hz");
                const count = (await relayWrites(page, "tuning_masterTune")).length;

                await page.evaluate(loseRelease, arg);
                assert.equal(await page.evaluate(() => document.body.style.cursor), "");
                await page.mouse.move(x, y - 60, { steps: 3 });
                await settle(page);
                assert.equal(await text(page, "#ref-pitch-value"), "450.0 Hz");
                assert.equal((await relayWrites(page, "tuning_masterTune")).length, count);
                assertWholeGestures(await relayGestures(page, "tuning_masterTune"), 1, name);
                await page.mouse.up();
            });
        });
    }

    test("a scale reply that is not JSON is logged and the panel keeps its start state", async () => {
        await withPanel({ replies: { getTuningIntervals: "not a scale" } }, async (page, consoleLines) => {
            assert.ok(consoleLines.some((l) => l.type === "error" && l.text.startsWith("[TuningPanel] Failed to load initial state:")));
            assert.equal(await text(page, "#interval-count"), "12");
            assert.deepEqual(await calls(page, "getTuningName"), []);
        });
    });

    test("the panel calls only tuning functions it is meant to", async () => {
        await withPanel({}, async (page) => {
            const names = await page.evaluate(() => [...new Set(window.__fake.calls.map((c) => c.name))]);
            for (const forbidden of ["getMasterTune", "getTemperamentPreset", "setTemperamentPreset", "setTuningIntervals"])
                assert.ok(!names.includes(forbidden), forbidden);
        });
    });

    test("a panel given no framework module draws itself, skips native calls and logs failed edits", async () => {
        await withPanel({}, async (page, consoleLines) => {
            await clearCalls(page);
            const result = await page.evaluate(async () => {
                const module = await import("/js/tuning-panel.js");
                const host = document.createElement("div");
                document.body.appendChild(host);
                const panel = new module.default(host, null);
                await panel.init();
                await panel.generate();
                await panel.loadSCL();
                await panel.setOctaveStretch("1.2");
                await panel.incrementTonic();
                return {
                    sameClass: module.default === module.TuningPanel,
                    header: host.querySelector("#interval-count").textContent,
                    name: host.querySelector("#scale-name-display").textContent,
                    stretch: host.querySelector("#octave-stretch-value").textContent,
                    knob: host.querySelector("#ref-pitch-value").textContent,
                    generatorInputs: host.querySelectorAll("#generator-inputs input").length,
                };
            });
            assert.deepEqual(result, { sameClass: true, header: "12", name: "12-TET Standard", stretch: "1.00", knob: "440.0 Hz", generatorInputs: 2 });
            assert.deepEqual(await page.evaluate(() => window.__fake.calls.length), 0);
            assert.ok(consoleLines.some((l) => l.type === "error" && l.text.startsWith("[TuningPanel] Failed to set tonic:")));
        });
    });
});
