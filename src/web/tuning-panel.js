/*
 * quorvex tuning module 2.0.0
 * Tuning panel of the Zelvane editor: interval list and tonic, five views of the scale,
 * the built-in tuning library, scale generators, Scala / keyboard-mapping files,
 * HTML export, octave stretch and the reference-pitch knob.
 */

const SVG_NS = "http://www.w3.org/2000/svg";

const KNOB_HZ_PER_PIXEL = 0.5;

const NAMED_INTERVALS = [
    [100, "m2"], [200, "M2"], [300, "m3"], [400, "M3"], [500, "P4"], [600, "TT"],
    [700, "P5"], [800, "m6"], [900, "M6"], [1000, "m7"], [1100, "M7"], [1200, "P8"],
];

const GENERATOR_INPUTS = {
    edo: [
        { label: "Divisions", id: "gen-divisions", value: 19, min: 5, max: 53 },
        { label: "Period (c)", id: "gen-period", value: 1200, min: 100, max: 2400, step: 1 },
    ],
    harmonic: [
        { label: "Start Harmonic", id: "gen-start", value: 8, min: 1, max: 32 },
        { label: "End Harmonic", id: "gen-end", value: 16, min: 2, max: 64 },
    ],
    rank2: [
        { label: "Generator (c)", id: "gen-generator", value: 696.6, min: 1, max: 1199, step: 0.1 },
        { label: "Period (c)", id: "gen-r2-period", value: 1200, min: 100, max: 2400 },
        { label: "Notes", id: "gen-count", value: 12, min: 3, max: 31 },
    ],
};

function svgElement(tag, attributes) {
    const element = document.createElementNS(SVG_NS, tag);
    for (const [name, value] of Object.entries(attributes))
        element.setAttribute(name, String(value));
    return element;
}

function htmlElement(tag, className, text) {
    const element = document.createElement(tag);
    if (className)
        element.className = className;
    if (text !== undefined)
        element.textContent = text;
    return element;
}

/** Cents from one degree to another, folded into one period. */
function foldedDifference(from, to, period) {
    const difference = to - from;
    return difference < 0 ? difference + period : difference;
}

/** A value in a slider relay's own range as the relay's normalised value (0..1). */
function normalisedFor(state, value) {
    const { start, end, skew } = state.properties;
    return Math.pow((value - start) / (end - start), skew);
}

/**
 * The range of the host parameter behind a slider relay (start, end, skew), once the relay has
 * reported it; until then JUCE's slider state holds placeholder properties with no parameter index.
 */
function reportedRange(state) {
    const { start, end, skew, parameterIndex } = state.properties;
    return parameterIndex >= 0 ? { start, end, skew } : null;
}

/** The value the host parameter holds, once its relay has reported its range and a value in it. */
function reportedValue(state) {
    const range = reportedRange(state);
    const value = state.getScaledValue();
    return range !== null && value >= range.start && value <= range.end ? value : null;
}

function sameValues(a, b) {
    return a.length === b.length && a.every((value, i) => value === b[i]);
}

export class TuningPanel {
    constructor(container, juce) {
        this.container = container;
        this.juce = juce;
        this.intervals = [];
        this.scaleName = "12-TET Standard";
        this.tonic = 0;
        this.currentVizMode = "circle";
        this.embeddedTunings = [];
        this.libraryFilter = "all";
        this.generatorType = "edo";
        this.heldNotesMidi = [];
        this.heldNotesFreqs = [];
        this.activeScaleDegrees = new Set();
        // The degree each sounding note marked at its note-on, which its note-off clears.
        this.noteDegrees = new Map();
        this.noteNames = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"];
        this.spokeElements = [];
        // The width each table view was last laid out for.
        this.tableWidths = new Map();
        this.refPitch = 440;
        this.knobDrag = null;
        // Whether a stretch edit (a drag, or a key held on the slider) is under way as one host gesture.
        this.stretchGesture = false;
        this.stretchKeyDown = false;
        // Whether followEngine is reading the engine, and whether it must read it once more.
        this.following = false;
        this.followAgain = false;
    }

    /** Number of scale degrees; the period is not a degree. */
    get count() {
        return this.intervals.length - 1;
    }

    /** The period in cents, 1200 when the scale has none. */
    get period() {
        const last = this.intervals[this.intervals.length - 1];
        return last ? last : 1200;
    }

    native(name) {
        return this.juce.getNativeFunction(name);
    }

    element(id) {
        return this.container.querySelector(`#${id}`);
    }

    /**
     * Runs work that calls the native side and logs its failure after the given message. A panel
     * given no framework module has no native side and skips the work.
     */
    async attempt(failureMessage, work) {
        if (!this.juce)
            return;
        try {
            await work();
        } catch (error) {
            console.error(failureMessage, error);
        }
    }

    // ------------------------------------------------------------ set-up

    async init() {
        this.render();
        this.attachEventListeners();
        await this.loadInitialState();
    }

    render() {
        this.container.innerHTML = `
<div class="tuning-panel">
  <div class="tuning-intervals-column" id="tuning-intervals-column">
    <div id="interval-list">
      <div class="interval-header">Intervals (<span id="interval-count">12</span> notes)</div>
    </div>
  </div>
  <div class="tuning-center-column" id="tuning-center-column">
    <div class="viz-buttons">
      <button class="viz-btn active" data-mode="circle">Circle</button>
      <button class="viz-btn" data-mode="polar">Polar</button>
      <button class="viz-btn" data-mode="matrix">Matrix</button>
      <button class="viz-btn" data-mode="truekeys">True Keys</button>
      <button class="viz-btn" data-mode="rotation">Rotation</button>
    </div>
    <div id="viz-container">
      <div class="viz-view active" id="circle-view">
        <svg id="pitch-circle" viewBox="0 0 320 320">
          <circle cx="160" cy="160" r="150" fill="none" stroke="#8B7355" stroke-width="1.5"></circle>
          <circle cx="160" cy="160" r="125" fill="rgba(235, 217, 199, 0.3)" stroke="#8B7355" stroke-width="0.5"></circle>
          <g id="pitch-circle-degrees"></g>
          <circle cx="160" cy="160" r="5" fill="#3C2F2F"></circle>
        </svg>
        <div class="viz-caption">Scale Intervals</div>
      </div>
      <div class="viz-view" id="polar-view"><canvas id="polar-canvas" width="300" height="300"></canvas></div>
      <div class="viz-view" id="matrix-view"></div>
      <div class="viz-view" id="truekeys-view"><div class="truekeys-hint">Hold 2+ notes to see intervals</div></div>
      <div class="viz-view" id="rotation-view"></div>
    </div>
  </div>
  <div class="tuning-controls-panel" id="tuning-controls-panel">
    <div class="collapsible" id="library-section">
      <div class="collapsible-header" id="library-header"><span>Tuning Library</span><span class="toggle-arrow" id="library-toggle">&#9660;</span></div>
      <div class="collapsible-content" id="library-content">
        <select id="library-filter">
          <option value="all">All Categories</option>
          <option value="Historical">Historical</option>
          <option value="Just Intonation">Just Intonation</option>
          <option value="Equal Divisions">Equal Divisions</option>
          <option value="Non-Octave">Non-Octave</option>
          <option value="World">World</option>
        </select>
        <div id="library-list"></div>
      </div>
    </div>
    <div class="ref-pitch">
      <div class="ref-pitch-knob" id="ref-pitch-knob"><div class="ref-pitch-indicator" id="ref-pitch-indicator"></div></div>
      <div class="ref-pitch-text">
        <div class="ref-pitch-label">A4 REF</div>
        <div class="ref-pitch-value" id="ref-pitch-value">440.0 Hz</div>
      </div>
    </div>
    <div class="scale-name-display" id="scale-name-display">12-TET Standard</div>
    <div class="stretch-row">
      <label class="stretch-label" for="octave-stretch">Stretch</label>
      <input type="range" id="octave-stretch" step="0.01" value="1.0">
      <span id="octave-stretch-value">1.00</span>
    </div>
    <div class="file-buttons">
      <button class="file-btn" id="btn-load-scl">Load .SCL</button>
      <button class="file-btn" id="btn-load-kbm">Load .KBM</button>
      <button class="file-btn" id="btn-save-scl">Save .SCL</button>
      <button class="file-btn" id="btn-save-kbm">Save .KBM</button>
      <button class="file-btn export-btn" id="btn-export-html">Export HTML</button>
    </div>
    <div class="collapsible" id="generator-section">
      <div class="collapsible-header" id="generator-header"><span>Generate Scale</span><span class="toggle-arrow" id="generator-toggle">&#9660;</span></div>
      <div class="collapsible-content" id="generator-content">
        <select id="generator-type">
          <option value="edo">EDO (Equal Division)</option>
          <option value="harmonic">Harmonic Series</option>
          <option value="rank2">Rank-2 Temperament</option>
        </select>
        <div id="generator-inputs"></div>
        <button class="generate-btn" id="btn-generate">Generate</button>
      </div>
    </div>
  </div>
</div>`;
        this.setGeneratorType("edo");
    }

    attachEventListeners() {
        for (const button of this.container.querySelectorAll(".viz-btn"))
            button.addEventListener("click", () => this.setVizMode(button.dataset.mode));

        this.element("library-header").addEventListener("click", () => this.toggleLibrary());
        this.element("library-filter").addEventListener("change", (event) => this.filterLibrary(event.target.value));
        this.element("generator-header").addEventListener("click", () => this.toggleGenerator());
        this.element("generator-type").addEventListener("change", (event) => this.setGeneratorType(event.target.value));
        this.element("btn-generate").addEventListener("click", () => this.generate());

        this.element("btn-load-scl").addEventListener("click", () => this.loadSCL());
        this.element("btn-load-kbm").addEventListener("click", () => this.loadKBM());
        this.element("btn-save-scl").addEventListener("click", () => this.saveSCL());
        this.element("btn-save-kbm").addEventListener("click", () => this.saveKBM());
        this.element("btn-export-html").addEventListener("click", () => this.exportHTML());

        this.attachOctaveStretch();
        this.watchTableWidths();

        this.setupRefPitchKnob();
    }

    loadInitialState() {
        return this.attempt("[TuningPanel] Failed to load initial state:", async () => {
            this.intervals = JSON.parse(await this.native("getTuningIntervals")());
            this.scaleName = await this.native("getTuningName")();
            this.tonic = Number(await this.native("getTonicNote")());
            this.showOctaveStretch();

            this.updateIntervalList();
            this.updateVisualization();
            this.updateScaleNameDisplay();
        });
    }

    async refreshState() {
        await this.loadInitialState();
    }

    /**
     * Shows the engine's scale, name and tonic when they differ from what the panel shows. The
     * editor calls it after every change of the tuning, whoever made it (the host's temperament, a
     * restored state, a preset, this panel), so that an edit never lands in a scale nobody sees.
     * What the panel made itself reads back as it shows it, and nothing is redrawn: a value being
     * typed stays. Calls made while one runs are folded into one more run after it.
     */
    async followEngine() {
        if (this.following) {
            this.followAgain = true;
            return;
        }
        this.following = true;
        try {
            do {
                this.followAgain = false;
                await this.attempt("[TuningPanel] Failed to follow the tuning:", () => this.readEngineIfChanged());
            } while (this.followAgain);
        } finally {
            this.following = false;
        }
    }

    async readEngineIfChanged() {
        const intervals = JSON.parse(await this.native("getTuningIntervals")());
        const scaleName = await this.native("getTuningName")();
        const tonic = Number(await this.native("getTonicNote")());
        if (sameValues(intervals, this.intervals) && scaleName === this.scaleName && tonic === this.tonic)
            return;
        this.intervals = intervals;
        this.scaleName = scaleName;
        this.tonic = tonic;
        this.updateIntervalList();
        this.updateVisualization();
        this.updateScaleNameDisplay();
    }

    /** Shows a short text in the page, naming what was refused and why. */
    reportProblem(message) {
        this.container.dispatchEvent(new CustomEvent("problem", { bubbles: true, detail: message }));
    }

    // ------------------------------------------------------------ interval list and tonic

    updateIntervalList() {
        const list = this.element("interval-list");
        const count = this.count;
        list.replaceChildren();

        const header = htmlElement("div", "interval-header", "Intervals (");
        const countElement = htmlElement("span", "", String(count));
        countElement.id = "interval-count";
        header.append(countElement, " notes)");
        list.appendChild(header);

        const tonicRow = htmlElement("div", "tonic-selector");
        const down = htmlElement("button", "tonic-btn", "\u25C4");
        down.id = "tonic-down";
        const up = htmlElement("button", "tonic-btn", "\u25BA");
        up.id = "tonic-up";
        const tonicName = htmlElement("span", "tonic-name", this.noteNames[this.tonic] ?? "");
        tonicName.id = "tonic-name";
        tonicRow.append(htmlElement("span", "tonic-label", "Tonic"), down, tonicName, up);
        down.addEventListener("click", () => this.decrementTonic());
        up.addEventListener("click", () => this.incrementTonic());
        list.appendChild(tonicRow);

        // Only the degrees scroll: where scrollbars overlay the content, as in the editor's web
        // view on Linux, the scrollbar catches clicks well beyond what it draws, and the tonic
        // buttons at the column's right edge would be under it.
        const rows = htmlElement("div", "interval-rows");
        rows.id = "interval-rows";
        list.appendChild(rows);

        this.intervals.forEach((cents, index) => {
            const isPeriod = index === this.intervals.length - 1;
            const row = htmlElement("div", isPeriod ? "interval-row octave" : "interval-row");
            const input = document.createElement("input");
            input.type = "text";
            input.className = "interval-input";
            input.dataset.index = String(index);
            input.value = Number(cents).toFixed(1);
            if (isPeriod)
                input.readOnly = true;
            else
                input.addEventListener("change", (event) => this.handleIntervalChange(event));
            input.addEventListener("keydown", (event) => {
                if (event.key === "Enter")
                    input.blur();
            });
            row.append(htmlElement("span", "interval-label", this.getNoteLabel(index, count)),
                       input,
                       htmlElement("span", "interval-unit", "c"));
            rows.appendChild(row);
        });
    }

    async handleIntervalChange(event) {
        const input = event.target;
        const index = parseInt(input.dataset.index, 10);
        const cents = parseFloat(input.value);

        // "Infinity" or "1e999" read as numbers but are no pitch, and would reach the engine as no value.
        if (!Number.isFinite(cents)) {
            input.value = Number(this.intervals[index]).toFixed(2);
            return;
        }

        try {
            await this.native("setSingleInterval")(index, cents);
            this.intervals[index] = cents;
            this.updateVisualization();
        } catch (error) {
            console.error("[TuningPanel] Failed to set interval:", error);
        }
    }

    incrementTonic() {
        this.tonic = (this.tonic + 1) % 12;
        return this.setTonic();
    }

    decrementTonic() {
        this.tonic = (this.tonic + 11) % 12;
        return this.setTonic();
    }

    async setTonic() {
        try {
            await this.native("setTonicNote")(this.tonic);
            this.updateIntervalList();
            this.updateVisualization();
        } catch (error) {
            console.error("[TuningPanel] Failed to set tonic:", error);
        }
    }

    // ------------------------------------------------------------ views

    setVizMode(mode) {
        this.currentVizMode = mode;
        for (const button of this.container.querySelectorAll(".viz-btn"))
            button.classList.toggle("active", button.dataset.mode === mode);
        for (const view of this.container.querySelectorAll(".viz-view"))
            view.classList.toggle("active", view.id === `${mode}-view`);
        this.updateVisualization();
    }

    updateVisualization() {
        switch (this.currentVizMode) {
            case "circle": this.drawPitchCircle(); break;
            case "polar": this.drawPolarPlot(); break;
            case "matrix": this.drawIntervalMatrix(); break;
            case "truekeys": this.drawTrueKeys(); break;
            case "rotation": this.drawRotationTable(); break;
            default: break;
        }
    }

    /** Screen angle of a pitch: degree 0 points up, angles grow clockwise. */
    angleOf(cents) {
        return (cents / this.period) * 2 * Math.PI - Math.PI / 2;
    }

    drawPitchCircle() {
        const group = this.element("pitch-circle-degrees");
        if (!group)
            return;
        group.replaceChildren();
        this.spokeElements = [];

        const count = this.count;
        for (let degree = 0; degree < count; ++degree) {
            const angle = this.angleOf(this.intervals[degree]);
            const x = 160 + 125 * Math.cos(angle);
            const y = 160 + 125 * Math.sin(angle);
            const spoke = svgElement("line", { x1: 160, y1: 160, x2: x, y2: y, "data-degree": degree });
            const dot = svgElement("circle", { cx: x, cy: y, "data-degree": degree });
            const label = svgElement("text", {
                x: 160 + 141 * Math.cos(angle),
                y: 160 + 141 * Math.sin(angle),
                "text-anchor": "middle",
                "dominant-baseline": "central",
                "font-size": 11,
                fill: "#5C4033",
            });
            label.textContent = this.getNoteLabel(degree, count);
            group.append(spoke, dot, label);
            this.spokeElements.push({ spoke, dot, degree });
        }
        this.paintSpokes();
    }

    paintSpokes() {
        for (const { spoke, dot, degree } of this.spokeElements) {
            const sounding = this.activeScaleDegrees.has(degree);
            spoke.setAttribute("stroke", sounding ? "#C0392B" : "#5C4033");
            spoke.setAttribute("stroke-width", sounding ? "2.5" : "1.5");
            dot.setAttribute("fill", sounding ? "#C0392B" : "#8B7355");
            dot.setAttribute("r", sounding ? "6" : "5");
        }
    }

    drawPolarPlot() {
        const canvas = this.element("polar-canvas");
        const context = canvas?.getContext("2d");
        if (!context)
            return;
        context.clearRect(0, 0, 300, 300);

        context.strokeStyle = "#d4c9b5";
        context.lineWidth = 0.5;
        for (const radius of [35, 70, 105, 140]) {
            context.beginPath();
            context.arc(150, 150, radius, 0, 2 * Math.PI);
            context.stroke();
        }

        context.fillStyle = "#8B7355";
        for (let degree = 0; degree < this.count; ++degree) {
            const cents = this.intervals[degree];
            const angle = this.angleOf(cents);
            const distance = (cents / this.period) * 140;
            context.beginPath();
            context.arc(150 + distance * Math.cos(angle), 150 + distance * Math.sin(angle), 4, 0, 2 * Math.PI);
            context.fill();
        }
    }

    drawIntervalMatrix() {
        const count = this.count;
        this.drawDegreeTable(this.element("matrix-view"), "matrix-table", {
            corner: "",
            rowLabel: (i) => this.getNoteLabel(i, count),
            cell: (i, j) => foldedDifference(this.intervals[i], this.intervals[j], this.period),
        });
    }

    drawTrueKeys() {
        const view = this.element("truekeys-view");
        if (!view)
            return;

        if (this.heldNotesMidi.length < 2) {
            view.replaceChildren(htmlElement("div", "truekeys-hint", "Hold 2+ notes to see intervals"));
            return;
        }

        const held = this.heldNotesMidi.map((midi, i) => ({ midi, freq: this.heldNotesFreqs[i] }))
                                       .sort((a, b) => a.midi - b.midi);
        const centsBetween = (lower, upper) => 1200 * Math.log2(upper.freq / lower.freq);
        const rows = [];

        for (let i = 0; i + 1 < held.length; ++i) {
            const lower = held[i];
            const upper = held[i + 1];
            const cents = centsBetween(lower, upper);
            const row = htmlElement("div", "truekeys-row");
            row.append(htmlElement("span", "truekeys-pair",
                                   `${this.midiToNoteName(lower.midi)} \u2192 ${this.midiToNoteName(upper.midi)} ${this.identifyInterval(cents)}`),
                       htmlElement("span", "truekeys-cents", `${cents.toFixed(1)}\u00A2`));
            rows.push(row);
        }

        if (held.length >= 3) {
            const span = centsBetween(held[0], held[held.length - 1]);
            const total = htmlElement("div", "truekeys-row total");
            total.append(htmlElement("span", "truekeys-pair", "Total span"),
                         htmlElement("span", "truekeys-cents", `${span.toFixed(1)}\u00A2`));
            rows.push(total);
        }

        view.replaceChildren(...rows);
    }

    // Each row is the mode that starts on degree m, named by the note it starts on; degree 0 is
    // the tonic, so the tonic's own mode is the first row.
    drawRotationTable() {
        const count = this.count;
        this.drawDegreeTable(this.element("rotation-view"), "rotation-table", {
            corner: "Mode",
            rowLabel: (mode) => this.getNoteLabel(mode, count),
            rowClass: (mode) => (mode === 0 ? "current-tonic" : ""),
            cell: (mode, i) => foldedDifference(this.intervals[mode], this.intervals[(mode + i) % count], this.period),
        });
    }

    /**
     * A table with one row and one column per degree, headed by the degree labels. When it is
     * wider than its view, its columns are dealt out into blocks stacked one under the other, each
     * with the row labels, so that every cell stays readable without sideways scrolling.
     */
    drawDegreeTable(view, className, { corner, rowLabel, rowClass, cell }) {
        if (!view)
            return;
        const count = this.count;
        const columns = Array.from({ length: Math.max(count, 0) }, (_, j) => j);
        const build = (blockColumns) => {
            const table = htmlElement("table", className);
            const headerRow = document.createElement("tr");
            headerRow.appendChild(htmlElement("th", "", corner));
            for (const j of blockColumns)
                headerRow.appendChild(htmlElement("th", "", this.getNoteLabel(j, count)));
            table.appendChild(headerRow);
            for (let i = 0; i < count; ++i) {
                const row = document.createElement("tr");
                const name = rowClass ? rowClass(i) : "";
                if (name)
                    row.className = name;
                row.appendChild(htmlElement("th", "", rowLabel(i)));
                for (const j of blockColumns)
                    row.appendChild(htmlElement("td", "", cell(i, j).toFixed(1)));
                table.appendChild(row);
            }
            return table;
        };

        const whole = build(columns);
        view.replaceChildren(whole);
        this.tableWidths.set(view, view.clientWidth);
        // A hidden view has no width to fit; it is laid out again once it shows (watchTableWidths).
        const room = view.clientWidth;
        if (room === 0 || whole.offsetWidth <= room)
            return;

        const headerCells = [...whole.rows[0].cells];
        const labelWidth = headerCells[0].offsetWidth;
        const widest = Math.max(...headerCells.slice(1).map((c) => c.offsetWidth));
        let perBlock = Math.max(1, Math.floor((room - labelWidth) / widest));
        for (;;) {
            const blockCount = Math.ceil(count / perBlock);
            const even = Math.ceil(count / blockCount);
            const blocks = Array.from({ length: blockCount }, (_, b) => columns.slice(b * even, (b + 1) * even));
            const tables = blocks.map(build);
            view.replaceChildren(...tables);
            if (perBlock === 1 || tables.every((t) => t.offsetWidth <= room))
                return;
            perBlock -= 1;
        }
    }

    /** Lays the tables out again when their view's width changes, as it does when the tab first shows. */
    watchTableWidths() {
        if (typeof ResizeObserver !== "function")
            return;
        const observer = new ResizeObserver((entries) => {
            for (const { target } of entries) {
                if (target.clientWidth === this.tableWidths.get(target))
                    continue;
                if (target.id === `${this.currentVizMode}-view`)
                    this.updateVisualization();
            }
        });
        for (const id of ["matrix-view", "rotation-view"])
            observer.observe(this.element(id));
    }

    // ------------------------------------------------------------ sounding notes

    updateHeldNotes(notes, freqs) {
        notes = notes ?? [];
        freqs = freqs ?? [];
        // The editor reports on every timer tick, and most ticks bring what the view already shows.
        if (sameValues(notes, this.heldNotesMidi) && sameValues(freqs, this.heldNotesFreqs))
            return;
        this.heldNotesMidi = notes;
        this.heldNotesFreqs = freqs;
        if (this.currentVizMode === "truekeys")
            this.drawTrueKeys();
    }

    degreeOfNote(midiNote) {
        const count = this.count;
        return (((midiNote - this.tonic) % count) + count) % count;
    }

    noteOn(midiNote) {
        if (this.count <= 0)
            return;
        const degree = this.degreeOfNote(midiNote);
        this.noteDegrees.set(midiNote, degree);
        this.activeScaleDegrees.add(degree);
        this.updateSpokeHighlights();
    }

    // The tonic or the scale may have changed while the note sounded; the note clears the mark
    // it set, not the degree it would mark now.
    noteOff(midiNote) {
        if (!this.noteDegrees.has(midiNote))
            return;
        this.activeScaleDegrees.delete(this.noteDegrees.get(midiNote));
        this.noteDegrees.delete(midiNote);
        this.updateSpokeHighlights();
    }

    updateSpokeHighlights() {
        if (this.currentVizMode === "circle")
            this.paintSpokes();
    }

    // ------------------------------------------------------------ library

    toggleLibrary() {
        const content = this.element("library-content");
        const opened = content.classList.toggle("expanded");
        this.element("library-toggle").classList.toggle("expanded", opened);
        if (opened && this.embeddedTunings.length === 0)
            this.loadEmbeddedTunings();
    }

    loadEmbeddedTunings() {
        return this.attempt("[TuningPanel] Failed to load embedded tunings:", async () => {
            this.embeddedTunings = JSON.parse(await this.native("getEmbeddedTuningList")());
            this.renderLibraryList();
        });
    }

    filterLibrary(category) {
        this.libraryFilter = category;
        this.renderLibraryList();
    }

    renderLibraryList() {
        const list = this.element("library-list");
        const shown = this.embeddedTunings.filter((t) => this.libraryFilter === "all" || t.category === this.libraryFilter);
        list.replaceChildren(...shown.map((tuning) => {
            const item = htmlElement("div", "library-item");
            item.dataset.id = tuning.id;
            item.append(htmlElement("span", "library-item-name", tuning.name),
                        htmlElement("span", "library-item-count", `${tuning.noteCount} notes`));
            item.addEventListener("click", () => this.loadEmbeddedTuning(tuning.id));
            return item;
        }));
    }

    loadEmbeddedTuning(id) {
        return this.attempt("[TuningPanel] Failed to load embedded tuning:", async () => {
            if (await this.native("loadEmbeddedTuning")(id))
                await this.refreshState();
        });
    }

    // ------------------------------------------------------------ generators

    toggleGenerator() {
        const opened = this.element("generator-content").classList.toggle("expanded");
        this.element("generator-toggle").classList.toggle("expanded", opened);
    }

    setGeneratorType(type) {
        const fields = GENERATOR_INPUTS[type];
        if (!fields)
            return;
        this.generatorType = type;
        const inputs = this.element("generator-inputs");
        inputs.replaceChildren(...fields.map((field) => {
            const row = htmlElement("div", "generator-field");
            const label = htmlElement("label", "", field.label);
            label.htmlFor = field.id;
            const input = document.createElement("input");
            input.type = "number";
            input.id = field.id;
            input.value = String(field.value);
            input.min = String(field.min);
            input.max = String(field.max);
            if (field.step !== undefined)
                input.step = String(field.step);
            row.append(label, input);
            return row;
        }));
    }

    readInteger(id) {
        return parseInt(this.element(id).value, 10);
    }

    readNumber(id) {
        return parseFloat(this.element(id).value);
    }

    /** The chosen generator's native function, its arguments as typed and the name of its scale. */
    generatorRequest() {
        if (this.generatorType === "edo") {
            const divisions = this.readInteger("gen-divisions");
            const period = this.readNumber("gen-period");
            let name = `${divisions}-EDO`;
            if (Math.abs(period - 1200) > 0.1)
                name += ` (${period.toFixed(0)}c)`;
            return { functionName: "generateEDO", args: [divisions, period], name };
        }
        if (this.generatorType === "harmonic") {
            const start = this.readInteger("gen-start");
            const end = this.readInteger("gen-end");
            return { functionName: "generateHarmonicSeries", args: [start, end], name: `Harmonics ${start}-${end}` };
        }
        const generator = this.readNumber("gen-generator");
        const period = this.readNumber("gen-r2-period");
        const count = this.readInteger("gen-count");
        return { functionName: "generateRank2", args: [generator, period, count],
                 name: `Rank-2 (${generator.toFixed(1)}c, ${count} notes)` };
    }

    generate() {
        return this.attempt("[TuningPanel] Generate failed:", async () => {
            const { functionName, args, name } = this.generatorRequest();
            // An empty field reads as no number, and "1e999" as an infinite one; sent on, either
            // would reach the generator as no value and the scale would be named after "NaN".
            const unusable = args.findIndex((value) => !Number.isFinite(value));
            if (unusable >= 0) {
                const field = GENERATOR_INPUTS[this.generatorType][unusable].label;
                this.reportProblem(`Refused to generate the scale: ${field} is not a finite number`);
                return;
            }
            const scaleText = await this.native(functionName)(...args);
            if (await this.native("applyGeneratedScale")(scaleText, name))
                await this.refreshState();
        });
    }

    // ------------------------------------------------------------ files

    loadSCL() {
        return this.attempt("[TuningPanel] Load SCL failed:", async () => {
            if (await this.native("loadScalaFile")())
                await this.refreshState();
        });
    }

    loadKBM() {
        return this.attempt("[TuningPanel] Load KBM failed:", () => this.native("loadKBMFile")());
    }

    saveSCL() {
        return this.attempt("[TuningPanel] Save SCL failed:", () => this.native("saveScalaFile")());
    }

    saveKBM() {
        return this.attempt("[TuningPanel] Save KBM failed:", () => this.native("saveKBMFile")());
    }

    exportHTML() {
        return this.attempt("[TuningPanel] Export HTML failed:", () => this.native("exportTuningHTML")());
    }

    // ------------------------------------------------------------ stretch and reference pitch

    // The stretch slider and the knob move the host parameters "tuning_octaveStretch" and
    // "tuning_masterTune" through their relays, which the engine follows, so what the page sets is
    // what the host automates and saves. Each drag, click or held key is one host gesture.

    stretchState() {
        return this.juce.getSliderState("tuning_octaveStretch");
    }

    attachOctaveStretch() {
        const slider = this.element("octave-stretch");
        slider.addEventListener("input", (event) => this.setOctaveStretch(event.target.value));

        // A pointer edit ends with its release ("change" follows it); a key edit ends when the key
        // comes up, so a held arrow key is one gesture however often it repeats.
        const endGesture = () => this.endOctaveStretchGesture();
        slider.addEventListener("change", () => {
            if (!this.stretchKeyDown)
                endGesture();
        });
        slider.addEventListener("pointerup", endGesture);
        slider.addEventListener("keydown", () => { this.stretchKeyDown = true; });
        slider.addEventListener("keyup", () => {
            this.stretchKeyDown = false;
            endGesture();
        });
        slider.addEventListener("blur", () => {
            this.stretchKeyDown = false;
            endGesture();
        });
        window.addEventListener("blur", (event) => {
            if (event.target === window) {
                this.stretchKeyDown = false;
                endGesture();
            }
        });

        if (this.juce) {
            const state = this.stretchState();
            state.propertiesChangedEvent.addListener(() => this.showOctaveStretchRange());
            state.valueChangedEvent.addListener(() => {
                if (!this.stretchGesture)
                    this.showOctaveStretch();
            });
            this.showOctaveStretchRange();
        }
    }

    /** Gives the stretch slider the host parameter's range, once its relay has reported it. */
    showOctaveStretchRange() {
        const range = reportedRange(this.stretchState());
        if (range === null)
            return;
        const slider = this.element("octave-stretch");
        slider.min = String(range.start);
        slider.max = String(range.end);
        this.showOctaveStretch();
    }

    /** Shows the host parameter's stretch, once its relay has reported it. */
    showOctaveStretch() {
        if (!this.juce)
            return;
        const stretch = reportedValue(this.stretchState());
        if (stretch === null)
            return;
        this.element("octave-stretch").value = String(stretch);
        this.element("octave-stretch-value").textContent = stretch.toFixed(2);
    }

    endOctaveStretchGesture() {
        if (!this.stretchGesture)
            return;
        this.stretchGesture = false;
        this.stretchState().sliderDragEnded();
        this.showOctaveStretch();
    }

    setOctaveStretch(value) {
        return this.attempt("[TuningPanel] Set octave stretch failed:", () => {
            const stretch = parseFloat(value);
            this.element("octave-stretch-value").textContent = stretch.toFixed(2);
            const state = this.stretchState();
            if (!this.stretchGesture) {
                this.stretchGesture = true;
                state.sliderDragStarted();
            }
            state.setNormalisedValue(normalisedFor(state, stretch));
        });
    }

    setupRefPitchKnob() {
        const knob = this.element("ref-pitch-knob");
        const indicator = this.element("ref-pitch-indicator");
        const valueText = this.element("ref-pitch-value");

        const state = this.juce ? this.juce.getSliderState("tuning_masterTune") : null;
        // The knob turns through 270 degrees over the host parameter's range, once its relay has reported it.
        const range = () => (state ? reportedRange(state) : null);

        const show = () => {
            const knobRange = range();
            if (knobRange !== null) {
                const { start, end } = knobRange;
                indicator.style.transform = `rotate(${((this.refPitch - start) / (end - start)) * 270 - 135}deg)`;
            }
            valueText.textContent = `${this.refPitch.toFixed(1)} Hz`;
        };

        // The knob shows the host parameter whenever the host moves it; during a drag the drag
        // owns the display, and the parameter's value shows again when it ends.
        const followHost = () => {
            const hz = state ? reportedValue(state) : null;
            if (this.knobDrag || hz === null)
                return;
            this.refPitch = hz;
            show();
        };

        knob.addEventListener("mousedown", (event) => {
            event.preventDefault();
            this.knobDrag = { startY: event.pageY, startValue: this.refPitch };
            document.body.style.cursor = "ns-resize";
            state?.sliderDragStarted();
        });

        // A release the page never hears of (over another window, after the focus went elsewhere)
        // shows as a move with no button down or as a lost focus; either ends the drag, so the
        // knob never follows a pointer that is no longer pressed.
        const endDrag = () => {
            if (!this.knobDrag)
                return;
            this.knobDrag = null;
            document.body.style.cursor = "";
            state?.sliderDragEnded();
            followHost();
        };

        document.addEventListener("mousemove", (event) => {
            if (!this.knobDrag)
                return;
            if (event.buttons === 0) {
                endDrag();
                return;
            }
            const knobRange = range();
            if (knobRange === null)
                return;
            const raised = this.knobDrag.startValue + (this.knobDrag.startY - event.pageY) * KNOB_HZ_PER_PIXEL;
            this.refPitch = Math.min(knobRange.end, Math.max(knobRange.start, raised));
            show();
            state?.setNormalisedValue(normalisedFor(state, this.refPitch));
        });

        document.addEventListener("mouseup", endDrag);
        window.addEventListener("blur", (event) => {
            if (event.target === window)
                endDrag();
        });

        state?.valueChangedEvent.addListener(followHost);
        state?.propertiesChangedEvent.addListener(followHost);
        show();
        followHost();
    }

    // ------------------------------------------------------------ labels

    updateScaleNameDisplay() {
        this.element("scale-name-display").textContent = this.scaleName;
    }

    getNoteLabel(index, scaleSize) {
        if (scaleSize === 12)
            return this.noteNames[(this.tonic + index) % 12];
        return String(index);
    }

    midiToNoteName(midi) {
        return `${this.noteNames[midi % 12]}${Math.floor(midi / 12) - 1}`;
    }

    identifyInterval(cents) {
        const match = NAMED_INTERVALS.find(([target]) => Math.abs(cents - target) < 15);
        return match ? `(${match[1]})` : "";
    }
}

export default TuningPanel;
