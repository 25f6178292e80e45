// The footer keyboard: mouse, touch-free pointer use and the computer keyboard all end in sendMidiNote.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { calls, clearCalls, settle, startSession } from "./support/harness.mjs";

let session;
before(async () => { session = await startSession(); });
after(async () => { await session.close(); });

async function withPage(fn) {
    const { page, consoleLines } = await session.open();
    try {
        await clearCalls(page);
        await fn(page, consoleLines);
    } finally {
        await page.close();
    }
}

const notes = async (page) => (await calls(page, "sendMidiNote"));

describe("keyboard strip", () => {
    test("two octaves from C3: 14 white keys with letters, 10 black keys", async () => {
        await withPage(async (page) => {
            const white = await page.$$eval(".white-key", (keys) => keys.map((k) => [k.textContent, Number(k.dataset.note)]));
            assert.deepEqual(white, [
                ["C3", 48], ["D", 50], ["E", 52], ["F", 53], ["G", 55], ["A", 57], ["B", 59],
                ["C4", 60], ["D", 62], ["E", 64], ["F", 65], ["G", 67], ["A", 69], ["B", 71],
            ]);
            const black = await page.$$eval(".black-key", (keys) => keys.map((k) => Number(k.dataset.note)));
            assert.deepEqual(black, [49, 51, 54, 56, 58, 61, 63, 66, 68, 70]);

            // Each black key sits centred on the right edge of the white key below its left half.
            const whiteBoxes = await page.$$eval(".white-key", (keys) => keys.map((k) => k.getBoundingClientRect().right));
            const blackBoxes = await page.$$eval(".black-key", (keys) => keys.map((k) => {
                const r = k.getBoundingClientRect();
                return { centre: (r.left + r.right) / 2, width: r.width, height: r.height };
            }));
            const whiteIndexOf = [0, 1, 3, 4, 5, 7, 8, 10, 11, 12];
            blackBoxes.forEach((b, i) => {
                assert.ok(Math.abs(b.centre - whiteBoxes[whiteIndexOf[i]]) <= 1, `black key ${i}`);
                assert.deepEqual([b.width, b.height], [12, 24]);
            });
        });
    });

    test("pressing and releasing a key plays and stops its note", async () => {
        const cases = [[".white-key[data-note='48']", 48], [".white-key[data-note='71']", 71],
                       [".black-key[data-note='61']", 61], [".black-key[data-note='49']", 49]];
        await withPage(async (page) => {
            for (const [selector, note] of cases) {
                await clearCalls(page);
                const box = await page.locator(selector).boundingBox();
                await page.mouse.move(box.x + box.width / 2, box.y + box.height - 4);
                await page.mouse.down();
                await settle(page);
                assert.ok(await page.$eval(selector, (k) => k.classList.contains("pressed")));
                await page.mouse.up();
                await settle(page);
                assert.deepEqual(await notes(page), [[note, 0.8, true], [note, 0, false]], selector);
                assert.ok(!(await page.$eval(selector, (k) => k.classList.contains("pressed"))));
            }
        });
    });

    test("leaving a held key stops its note", async () => {
        await withPage(async (page) => {
            const box = await page.locator(".white-key[data-note='52']").boundingBox();
            await page.mouse.move(box.x + box.width / 2, box.y + box.height - 4);
            await page.mouse.down();
            await page.mouse.move(box.x + box.width / 2, box.y - 40, { steps: 3 });
            await settle(page);
            assert.deepEqual(await notes(page), [[52, 0.8, true], [52, 0, false]]);
            await page.mouse.up();
            await settle(page);
            assert.equal((await notes(page)).length, 2);
        });
    });

    test("a cancelled touch stops its note", async () => {
        await withPage(async (page) => {
            await page.$eval(".black-key[data-note='54']", (key) => {
                key.dispatchEvent(new Event("touchstart", { cancelable: true }));
                key.dispatchEvent(new Event("touchcancel", { cancelable: true }));
            });
            await settle(page);
            assert.deepEqual(await notes(page), [[54, 0.8, true], [54, 0, false]]);
        });
    });

    test("losing the focus stops every held note; the keys play again afterwards", async () => {
        await withPage(async (page) => {
            const box = await page.locator(".white-key[data-note='60']").boundingBox();
            await page.mouse.move(box.x + box.width / 2, box.y + box.height - 4);
            await page.mouse.down();
            await page.keyboard.down("z");
            await settle(page);
            await page.evaluate(() => window.dispatchEvent(new Event("blur")));
            await settle(page);
            const sent = await notes(page);
            assert.deepEqual(sent.slice(0, 2), [[60, 0.8, true], [48, 0.8, true]]);
            assert.deepEqual(sent.slice(2).sort((a, b) => a[0] - b[0]), [[48, 0, false], [60, 0, false]]);
            assert.deepEqual(await page.$$eval(".pressed", (keys) => keys.length), 0);

            // The releases that come later send nothing; a fresh press plays again.
            await page.mouse.up();
            await page.keyboard.up("z");
            await page.keyboard.down("z");
            await page.keyboard.up("z");
            await settle(page);
            assert.deepEqual((await notes(page)).slice(4), [[48, 0.8, true], [48, 0, false]]);
        });
    });

    test("a blur of a text field inside the page holds on to the notes", async () => {
        await withPage(async (page) => {
            await page.click('.tab[data-tab="tuning"]');
            await clearCalls(page);
            await page.keyboard.down("x");
            await page.$eval('.interval-input[data-index="3"]', (input) => { input.focus(); input.blur(); });
            await settle(page);
            assert.deepEqual(await notes(page), [[50, 0.8, true]]);
            await page.keyboard.up("x");
            await settle(page);
            assert.deepEqual(await notes(page), [[50, 0.8, true], [50, 0, false]]);
        });
    });
});

describe("computer keys", () => {
    const mapped = [["z", 48], ["s", 49], ["x", 50], ["m", 59], ["q", 60], ["2", 61], ["e", 64], ["5", 66], ["7", 70], ["u", 71]];

    test("mapped keys play their notes and stop on release", async () => {
        await withPage(async (page) => {
            for (const [key, note] of mapped) {
                await clearCalls(page);
                await page.keyboard.down(key);
                await page.keyboard.up(key);
                await settle(page);
                assert.deepEqual(await notes(page), [[note, 0.8, true], [note, 0, false]], `key ${key}`);
            }
        });
    });

    test("keys outside the map play nothing", async () => {
        await withPage(async (page) => {
            for (const key of ["i", "o", "p", "a", "1", "Space", "ArrowUp"]) {
                await page.keyboard.down(key);
                await page.keyboard.up(key);
            }
            await settle(page);
            assert.deepEqual(await notes(page), []);
        });
    });

    // Key sequences and the notes they send. A key let go under Shift is spelt as Shift makes it
    // ("Z" for z, "@" for 2) while the physical key is the one pressed.
    const sequences = [
        { name: "upper-case letters play the same note",
          steps: [["down", "Shift"], ["down", "Q"], ["up", "Q"], ["up", "Shift"]],
          sent: [[60, 0.8, true], [60, 0, false]] },
        { name: "auto-repeat never restarts a note",
          steps: [["down", "w"], ["down", "w"], ["down", "w"], ["up", "w"]],
          sent: [[62, 0.8, true], [62, 0, false]] },
        { name: "a letter let go with Shift down stops its note and plays again on its next press",
          steps: [["down", "z"], ["down", "Shift"], ["up", "Z"], ["up", "Shift"], ["down", "z"], ["up", "z"]],
          sent: [[48, 0.8, true], [48, 0, false], [48, 0.8, true], [48, 0, false]] },
        { name: "a digit let go with Shift down stops its note",
          steps: [["down", "2"], ["down", "Shift"], ["up", "@"], ["up", "Shift"]],
          sent: [[61, 0.8, true], [61, 0, false]] },
    ];
    for (const c of sequences) {
        test(c.name, async () => {
            await withPage(async (page) => {
                for (const [direction, key] of c.steps)
                    await page.keyboard[direction](key);
                await settle(page);
                assert.deepEqual(await notes(page), c.sent);
            });
        });
    }

    test("a click anywhere stops a note held from the computer keyboard", async () => {
        await withPage(async (page) => {
            await page.keyboard.down("c");
            await page.keyboard.down("v");
            await page.mouse.click(400, 300);
            await settle(page);
            const sent = await notes(page);
            assert.deepEqual(sent.slice(0, 2), [[52, 0.8, true], [53, 0.8, true]]);
            assert.deepEqual(sent.slice(2).sort((a, b) => a[0] - b[0]), [[52, 0, false], [53, 0, false]]);

            // The later key release sends nothing more.
            await page.keyboard.up("c");
            await page.keyboard.up("v");
            await settle(page);
            assert.equal((await notes(page)).length, 4);
        });
    });

    test("key events without key text, as autofill sends them, play nothing and throw nothing", async () => {
        await withPage(async (page, consoleLines) => {
            await page.keyboard.down("c");
            await clearCalls(page);
            await page.evaluate(() => {
                for (const type of ["keydown", "keyup"])
                    document.body.dispatchEvent(new Event(type, { bubbles: true }));
            });
            await settle(page);
            assert.deepEqual(await notes(page), []);
            assert.deepEqual(consoleLines.filter((l) => l.type === "pageerror"), []);
            await page.keyboard.up("c");
            await settle(page);
            assert.deepEqual(await notes(page), [[52, 0, false]]);
        });
    });

    test("typing into a text field of the tuning panel plays nothing", async () => {
        await withPage(async (page) => {
            await page.click('.tab[data-tab="tuning"]');
            await page.click('.interval-input[data-index="3"]');
            await page.keyboard.type("zsx");
            await settle(page);
            assert.deepEqual(await notes(page), []);
        });
    });
});
