// The header's preset browser: start-up name, the categorised list, stepping, save and load.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { calls, clearCalls, settle, startSession, text } from "./support/harness.mjs";

let session;
before(async () => { session = await startSession(); });
after(async () => { await session.close(); });

const LIBRARY = {
    Ambient: ["Glass Fog"],
    Experimental: ["Odd Metal"],
    Empty: [],
    Orchestral: ["Tubular Bells", "Celesta Bright"],
    User: ["My Bell", "Another"],
    World: ["Gamelan Gong"],
    Cinematic: ["Dark Toll"],
    Abstract: ["Sine Rain"],
};

function seed({ byCategory, current, replies }) {
    const fake = window.__fake;
    if (byCategory)
        fake.presets.byCategory = byCategory;
    if (current !== undefined)
        fake.presets.current = current;
    Object.assign(fake.replies, replies || {});
}

async function withPage(setupArg, fn) {
    const { page, consoleLines } = await session.open({ setup: seed, setupArg });
    try {
        await fn(page, consoleLines);
    } finally {
        await page.close();
    }
}

const listShown = (page) => page.isVisible("#preset-list");
const listRows = (page) => page.$$eval("#preset-list > div", (rows) => rows.map((r) => [r.className, r.textContent]));

async function openList(page) {
    await page.click("#preset-name");
    await page.waitForSelector("#preset-list.open");
}

describe("start-up", () => {
    const cases = [["Tubular Bells", "Tubular Bells"], ["", "Default"]];
    for (const [reply, shown] of cases) {
        test(`the current preset "${reply}" shows as "${shown}"`, async () => {
            await withPage({ current: reply }, async (page, consoleLines) => {
                assert.equal(await text(page, "#preset-name"), shown);
                assert.deepEqual(await calls(page, "getCurrentPreset"), [[]]);
                const logs = consoleLines.map((l) => l.text);
                assert.ok(logs.includes("Zelvane preset browser initialized"));
                assert.ok(logs.some((l) => l.startsWith("[Presets] Initialized with preset:")));
            });
        });
    }
});

describe("preset list", () => {
    test("categories follow the house order, others after them alphabetically, empty ones left out", async () => {
        await withPage({ byCategory: LIBRARY, current: "My Bell" }, async (page) => {
            await clearCalls(page);
            await openList(page);
            assert.deepEqual((await calls(page, "getPresetListWithCategories")).length, 1);
            assert.deepEqual((await calls(page, "getCurrentPreset")).length, 1);
            assert.deepEqual(await listRows(page), [
                ["preset-category", "Orchestral"], ["preset-item", "Tubular Bells"], ["preset-item", "Celesta Bright"],
                ["preset-category", "World"], ["preset-item", "Gamelan Gong"],
                ["preset-category", "Ambient"], ["preset-item", "Glass Fog"],
                ["preset-category", "Cinematic"], ["preset-item", "Dark Toll"],
                ["preset-category", "User"], ["preset-item current", "My Bell"], ["preset-item", "Another"],
                ["preset-category", "Abstract"], ["preset-item", "Sine Rain"],
                ["preset-category", "Experimental"], ["preset-item", "Odd Metal"],
            ]);
            const box = await page.locator("#preset-list").boundingBox();
            const name = await page.locator("#preset-name").boundingBox();
            assert.equal(Math.round(box.width), 240);
            assert.ok(box.height <= 320);
            assert.equal(Math.round(name.x - box.x), 50);
        });
    });

    test("clicking an entry loads it by category and name and closes the list", async () => {
        await withPage({ byCategory: LIBRARY }, async (page) => {
            await openList(page);
            await page.click("#preset-list .preset-item >> text=Gamelan Gong");
            await settle(page);
            assert.deepEqual(await calls(page, "loadPresetFromCategory"), [["World", "Gamelan Gong"]]);
            assert.equal(await text(page, "#preset-name"), "Gamelan Gong");
            assert.ok(!(await listShown(page)));
        });
    });

    test("an entry that fails to load leaves the playing preset's name, not its own", async () => {
        await withPage({ byCategory: LIBRARY, current: "My Bell" }, async (page) => {
            await openList(page);
            // The preset goes after the list was read: the native load replies false.
            await page.evaluate(() => { window.__fake.presets.byCategory.World = []; });
            await page.click("#preset-list .preset-item >> text=Gamelan Gong");
            await settle(page);
            assert.deepEqual(await calls(page, "loadPresetFromCategory"), [["World", "Gamelan Gong"]]);
            assert.equal(await text(page, "#preset-name"), "My Bell");
            assert.ok(!(await listShown(page)));
        });
    });

    test("the name toggles the list; outside clicks close it; arrows, Save and Load do not", async () => {
        await withPage({ byCategory: LIBRARY, replies: { savePresetWithDialog: "", loadPresetFromFile: "" } }, async (page) => {
            await openList(page);
            await page.click("#preset-name");
            await settle(page);
            assert.ok(!(await listShown(page)));

            for (const button of ["#preset-save", "#preset-load"]) {
                await openList(page);
                await page.click(button);
                await settle(page);
                assert.ok(await listShown(page), `${button} kept it open`);
                await page.mouse.click(30, 300);
                await settle(page);
                assert.ok(!(await listShown(page)), "outside click closed it");
            }

            await openList(page);
            await page.click("#preset-next");
            await settle(page);
            assert.ok(await listShown(page));
            await page.click(".preset-category >> nth=0");
            await settle(page);
            assert.ok(await listShown(page), "a click inside the list keeps it");
            await page.click(".title");
            await settle(page);
            assert.ok(!(await listShown(page)));
        });
    });

    test("each opening rebuilds the list from fresh replies", async () => {
        await withPage({ byCategory: { User: ["One"] } }, async (page) => {
            await openList(page);
            await page.click("#preset-name");
            await page.evaluate(() => { window.__fake.presets.byCategory = { Sacred: ["Chapel"], User: ["One", "Two"] }; });
            await openList(page);
            assert.deepEqual(await listRows(page), [
                ["preset-category", "Sacred"], ["preset-item", "Chapel"],
                ["preset-category", "User"], ["preset-item", "One"], ["preset-item", "Two"],
            ]);
        });
    });
});

describe("stepping, save and load", () => {
    const cases = [
        { button: "#preset-next", fn: "selectNextPreset", reply: "Celesta Bright", shown: "Celesta Bright" },
        { button: "#preset-prev", fn: "selectPreviousPreset", reply: "Dark Toll", shown: "Dark Toll" },
        { button: "#preset-next", fn: "selectNextPreset", reply: "", shown: "Default" },
        { button: "#preset-prev", fn: "selectPreviousPreset", reply: "", shown: "Default" },
        { button: "#preset-save", fn: "savePresetWithDialog", reply: "Night Bell", shown: "Night Bell" },
        { button: "#preset-save", fn: "savePresetWithDialog", reply: "", shown: "Tubular Bells" },
        { button: "#preset-load", fn: "loadPresetFromFile", reply: "From Disk", shown: "From Disk" },
        { button: "#preset-load", fn: "loadPresetFromFile", reply: "", shown: "Tubular Bells" },
    ];
    for (const c of cases) {
        test(`${c.fn} replying "${c.reply}" shows "${c.shown}"`, async () => {
            await withPage({ current: "Tubular Bells", replies: { [c.fn]: c.reply } }, async (page) => {
                await page.click(c.button);
                await settle(page);
                assert.deepEqual(await calls(page, c.fn), [[]]);
                assert.equal(await text(page, "#preset-name"), c.shown);
            });
        });
    }
});

describe("header layout", () => {
    test("the arrows, Save and Load keep their places whatever the name's length", async () => {
        const names = ["Bell", "Cathedral Bourdon With A Very Long Name Indeed", "", "Gong"];
        const byCategory = { Orchestral: names.filter((n) => n !== "") };
        await withPage({ byCategory, current: "Bell" }, async (page) => {
            const places = () => page.$$eval(["#preset-prev", "#preset-name", "#preset-next", "#preset-save", "#preset-load"].join(", "),
                                              (elements) => elements.map((e) => {
                                                  const r = e.getBoundingClientRect();
                                                  return [e.id, Math.round(r.x), Math.round(r.width)];
                                              }));
            const first = await places();
            const prev = await page.locator("#preset-prev").boundingBox();
            const prevCentre = { x: prev.x + prev.width / 2, y: prev.y + prev.height / 2 };

            for (const name of names.slice(1)) {
                await page.evaluate((n) => { window.__fake.replies.selectNextPreset = n; }, name);
                await page.click("#preset-next");
                await settle(page);
                assert.equal(await text(page, "#preset-name"), name || "Default");
                assert.deepEqual(await places(), first, `after "${name}"`);

                // A click where the "◀" was steps back and opens no list.
                await clearCalls(page);
                await page.mouse.click(prevCentre.x, prevCentre.y);
                await settle(page);
                assert.deepEqual(await calls(page, "selectPreviousPreset"), [[]], `after "${name}"`);
                assert.equal(await listShown(page), false, `after "${name}"`);
            }
        });
    });
});
