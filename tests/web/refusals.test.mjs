// What the plug-in refuses is said in the page: a damaged preset (from the list or the Load dialog),
// a damaged Scala or keyboard-mapping file, a generator value that is no finite number. The message
// lies over the page and leaves every control usable. Against the fake native side, which sends the
// refusal the way the editor does.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { calls, clearCalls, settle, startSession, text, withOpenPage } from "./support/harness.mjs";

let session;
before(async () => { session = await startSession(); });
after(async () => { await session.close(); });

function seed({ byCategory, refusals, replies }) {
    const fake = window.__fake;
    if (byCategory)
        fake.presets.byCategory = byCategory;
    Object.assign(fake.refusals, refusals || {});
    Object.assign(fake.replies, replies || {});
}

const withPage = (setupArg, fn) => withOpenPage(session, { setup: seed, setupArg }, fn);

const messageShown = (page) => page.isVisible("#problem-message");

/** Shows that the message takes no click: what lies under its centre gets it. */
async function assertClicksPassThrough(page) {
    const box = await page.locator("#problem-message").boundingBox();
    const under = await page.evaluate(([x, y]) => {
        const element = document.elementFromPoint(x, y);
        return element ? element.id || element.className : null;
    }, [box.x + box.width / 2, box.y + box.height / 2]);
    assert.notEqual(under, "problem-message", "the message takes clicks");
}

describe("refusals are said in the page", () => {
    const sources = [
        {
            what: "a damaged preset chosen from the list",
            setup: { byCategory: { User: ["Broken Bell"] }, replies: { loadPresetFromCategory: false },
                     refusals: { loadPresetFromCategory: 'Refused preset "Broken Bell": its file is missing or is not a valid preset' } },
            act: async (page) => {
                await page.click("#preset-name");
                await page.click("#preset-list .preset-item >> text=Broken Bell");
            },
        },
        {
            what: "a damaged preset file from the Load dialog",
            setup: { replies: { loadPresetFromFile: "Default" },
                     refusals: { loadPresetFromFile: 'Refused preset file "broken.json": it is not a valid preset' } },
            act: (page) => page.click("#preset-load"),
        },
        {
            what: "a damaged Scala file",
            setup: { replies: { loadScalaFile: undefined },
                     refusals: { loadScalaFile: 'Refused Scala file "bad.scl": line 3 is not a pitch' } },
            act: async (page) => {
                await page.click('.tab[data-tab="tuning"]');
                await page.click("#btn-load-scl");
            },
        },
        {
            what: "a damaged keyboard-mapping file",
            setup: { replies: { loadKBMFile: false },
                     refusals: { loadKBMFile: 'Refused keyboard mapping "bad.kbm": the map size is missing' } },
            act: async (page) => {
                await page.click('.tab[data-tab="tuning"]');
                await page.click("#btn-load-kbm");
            },
        },
    ];
    for (const c of sources) {
        test(`${c.what}: the reason is shown over the page, which stays usable`, async () => {
            await withPage(c.setup, async (page) => {
                assert.ok(!(await messageShown(page)));
                await c.act(page);
                await page.waitForSelector("#problem-message", { state: "visible" });
                const expected = Object.values(c.setup.refusals)[0];
                assert.equal(await text(page, "#problem-message"), expected);
                await assertClicksPassThrough(page);

                // The page goes on working while the message shows.
                await clearCalls(page);
                await page.click("#preset-next");
                await settle(page);
                assert.deepEqual(await calls(page, "selectNextPreset"), [[]]);
                assert.ok(await messageShown(page));
            });
        });
    }

    test("the message lies over the page: nothing moves when it shows", async () => {
        await withPage({ replies: { loadPresetFromFile: "Default" }, refusals: { loadPresetFromFile: "Refused preset file \"x.json\": it is not a valid preset" } }, async (page) => {
            const places = () => page.$$eval("header, nav, main, footer", (parts) => parts.map((p) => JSON.stringify(p.getBoundingClientRect())));
            const before = await places();
            await page.click("#preset-load");
            await page.waitForSelector("#problem-message", { state: "visible" });
            assert.deepEqual(await places(), before);
        });
    });

    test("a later refusal replaces the message", async () => {
        await withPage({ replies: { loadScalaFile: undefined, loadKBMFile: false },
                         refusals: { loadScalaFile: "first", loadKBMFile: "second" } }, async (page) => {
            await page.click('.tab[data-tab="tuning"]');
            await page.click("#btn-load-scl");
            await page.waitForFunction(() => document.getElementById("problem-message").textContent === "first");
            await page.click("#btn-load-kbm");
            await page.waitForFunction(() => document.getElementById("problem-message").textContent === "second");
        });
    });

    // A number field cannot hold "1e999" (its value becomes empty), so an infinite or missing
    // value reads as no number alike.
    const generatorCases = [
        { type: "rank2", field: "#gen-r2-period", value: "1e999", message: "Refused to generate the scale: Period (c) is not a finite number" },
        { type: "edo", field: "#gen-period", value: "-1e999", message: "Refused to generate the scale: Period (c) is not a finite number" },
        { type: "rank2", field: "#gen-generator", value: "", message: "Refused to generate the scale: Generator (c) is not a finite number" },
    ];
    for (const c of generatorCases) {
        test(`a generator ${c.field} typed as "${c.value}" is refused with its reason and generates nothing`, async () => {
            await withPage({}, async (page) => {
                await page.click('.tab[data-tab="tuning"]');
                await page.click("#generator-header");
                await page.selectOption("#generator-type", c.type);
                await page.fill(c.field, c.value);
                await clearCalls(page);
                await page.click("#btn-generate");
                await page.waitForSelector("#problem-message", { state: "visible" });
                assert.equal(await text(page, "#problem-message"), c.message);
                assert.deepEqual(await page.evaluate(() => window.__fake.calls.map((call) => call.name)), []);
                assert.equal(await text(page, "#scale-name-display"), "12-TET Standard");
            });
        });
    }
});
