// A stand-in for the plug-in's native side, installed into the page before any page script runs.
// It speaks the same protocol as JUCE's WebBrowserComponent: the page's JUCE script posts
// {eventId, payload} text through window.__JUCE__.postMessage, and replies arrive through
// window.__JUCE__.backend.emitByBackend (asynchronously, as evaluateJavascript delivers them).
// Tests read and steer it through window.__fake.
(() => {
    const PCT = (def) => ({ start: 0, end: 1, interval: 0.01, skew: 1, def });
    const BOOL = { start: 0, end: 1, interval: 1, skew: 1, def: 0 };

    const SLIDERS = {
        strikePosition: PCT(0.5),
        malletHardness: PCT(0.5),
        damping: PCT(0.7),
        overtoneBrightness: PCT(0.5),
        acousticBrightness: PCT(0.7),
        airAbsorption: PCT(0),
        airAbsorptionTime: { start: 0.1, end: 10, interval: 0.1, skew: 0.5, def: 2.0 },
        inharmonicity: PCT(0.5),
        bloomSpeed: PCT(0.5),
        bloomAmount: PCT(0),
        bloomFineEnabled: BOOL,
        bloomSpeedLow: PCT(0.5),
        bloomSpeedMid: PCT(0.5),
        bloomSpeedHigh: PCT(0.5),
        bloomAmountLow: PCT(0),
        bloomAmountMid: PCT(0),
        bloomAmountHigh: PCT(0),
        shimmer: PCT(0.2),
        unisonCount: { start: 1, end: 4, interval: 1, skew: 1, def: 1 },
        unisonDetune: { start: 0, end: 50, interval: 0.1, skew: 1, def: 10 },
        octaveBlendSub: PCT(0),
        octaveBlendOct: PCT(0),
        stereoSpread: PCT(0.5),
        partialTuning: { start: -100, end: 100, interval: 0.1, skew: 1, def: 0 },
        pitchEnvelope: PCT(0),
        pitchEnvTime: { start: 5, end: 200, interval: 1, skew: 0.5, def: 50 },
        nonlinearEffects: PCT(0),
        attackLevel: PCT(0.5),
        humanize: PCT(0.3),
        lpFilterEnabled: BOOL,
        lpFilterCutoff: { start: 200, end: 20000, interval: 1, skew: 0.3, def: 20000 },
        highFidelity: BOOL,
        reverbMix: PCT(0.3),
        outputGain: { start: -24, end: 12, interval: 0.1, skew: 1, def: 0 },
        strikeTime: { start: 5, end: 100, interval: 0.1, skew: 1, def: 30 },
        brilliance: { start: 0, end: 100, interval: 0.1, skew: 1, def: 50 },
        bodyTime: { start: 100, end: 5000, interval: 1, skew: 1, def: 1500 },
        humSustain: { start: 0, end: 100, interval: 0.1, skew: 1, def: 50 },
        tuning_masterTune: { start: 400, end: 480, interval: 0.1, skew: 1, def: 440 },
        tuning_octaveStretch: { start: 0.95, end: 1.25, interval: 0.001, skew: 1, def: 1.0 },
        tuning_pitchBendRange: { start: 1, end: 48, interval: 1, skew: 1, def: 2 },
    };

    const COMBOS = {
        material: ["Bronze", "Brass", "Steel", "Aluminum", "Cast Iron"],
        strikeNoiseChar: ["Click", "Thud", "Ping"],
        velocityCurve: ["Linear", "Exponential", "Logarithmic"],
        tuning_temperamentPreset: ["Equal 12-TET", "Pythagorean", "Zarlino", "Meantone (1/4)", "Werckmeister III",
                                   "Kirnberger III", "Vallotti", "Well Tempered", "Just Intonation", "Bohlen-Pierce", "Custom"],
    };

    const FUNCTIONS = [
        "sendMidiNote", "getPresetList", "getPresetListWithCategories", "getCurrentPreset", "loadPreset",
        "loadPresetFromCategory", "savePreset", "selectNextPreset", "selectPreviousPreset", "savePresetWithDialog",
        "loadPresetFromFile", "getTuningIntervals", "setTuningIntervals", "getTuningName", "setSingleInterval",
        "setSingleIntervalEncoded", "setTonicNote", "getTonicNote", "getOctaveStretch", "setOctaveStretch",
        "getMasterTune", "setMasterTune", "setTemperamentPreset", "getTemperamentPreset", "loadScalaFile",
        "saveScalaFile", "loadKBMFile", "saveKBMFile", "generateEDO", "generateHarmonicSeries", "generateRank2",
        "applyGeneratedScale", "getEmbeddedTuningList", "getEmbeddedTuningCategories", "loadEmbeddedTuning",
        "exportTuningHTML",
    ];

    // The page functions that the editor's timer calls.
    const TIMER_FUNCTIONS = ["updateMeterLevels", "tuningNoteOn", "tuningNoteOff", "updateHeldNotes", "tuningStateChanged"];

    const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
    const snap = (p, real) => clamp(p.start + p.interval * Math.floor((real - p.start) / p.interval + 0.5), p.start, p.end);
    const normalise = (p, real) => Math.pow((real - p.start) / (p.end - p.start), p.skew);
    const scaleText = (list) => `[${list.map((v) => Number(v).toFixed(6)).join(",")}]`;

    const fake = {
        sliders: SLIDERS,
        combos: COMBOS,
        values: {},
        calls: [],
        relayWrites: [],
        // Every slider-relay event the page sends, in order: drag starts, values and drag ends.
        relayEvents: [],
        unknownRelays: [],
        replies: {},
        // Per native function, the text the native side reports when it refuses the call: it is sent
        // to the page as the "showProblem" event before the reply, as the editor sends it.
        refusals: {},
        // Events the page sends that are neither native calls nor relay events, each with whether the
        // page's functions for the editor's timer existed when it was sent.
        pageEvents: [],
        held: new Set(),
        heldCalls: [],
        tuning: {
            intervals: Array.from({ length: 13 }, (_, i) => i * 100),
            name: "12-TET Standard",
            tonic: 0,
            stretch: 1.0,
            masterTune: 440,
            library: [
                { id: "historical/pythagorean", name: "Pythagorean", category: "Historical", cents: [0, 90.2, 203.9, 294.1, 407.8, 498, 588.3, 702, 792.2, 905.9, 996.1, 1109.8], period: 1200 },
                { id: "just/ptolemy", name: "Ptolemy Intense Diatonic", category: "Just Intonation", cents: [0, 203.9, 386.3, 498, 702, 884.4, 1088.3], period: 1200 },
                { id: "edo/19", name: "19-EDO", category: "Equal Divisions", cents: Array.from({ length: 19 }, (_, i) => (i * 1200) / 19), period: 1200 },
                { id: "world/slendro", name: "Gamelan Slendro", category: "World", cents: [0, 240, 480, 720, 960], period: 1200 },
                { id: "world/pelog", name: "Gamelan Pelog", category: "World", cents: [0, 120, 270, 540, 670, 785, 950], period: 1200 },
            ],
        },
        presets: {
            current: "Default",
            byCategory: {},
            dialogReply: "",
        },

        /** Sends an event to the page the way the native side does. */
        emit(eventId, payload) {
            setTimeout(() => window.__JUCE__.backend.emitByBackend(eventId, JSON.stringify(payload)), 0);
        },

        /** A host-side change of a slider parameter (automation, preset load). */
        setParam(id, real) {
            const p = SLIDERS[id];
            fake.values[id] = snap(p, real);
            fake.emit(`__juce__slider${id}`, { eventType: "valueChanged", value: fake.values[id] });
        },

        /** A host-side change of a choice parameter. */
        setChoice(id, index) {
            const n = COMBOS[id].length;
            fake.values[id] = index / (n - 1);
            fake.emit(`__juce__comboBox${id}`, { eventType: "valueChanged", value: fake.values[id] });
        },

        /** Replies to every held call of a native function. */
        release(name) {
            const waiting = fake.heldCalls.filter((c) => c.name === name);
            fake.heldCalls = fake.heldCalls.filter((c) => c.name !== name);
            fake.held.delete(name);
            for (const call of waiting)
                fake.complete(call.resultId, call.result);
        },

        complete(resultId, result) {
            // JUCE writes a void reply as JSON null.
            fake.emit("__juce__complete", { promiseId: resultId, result: result === undefined ? null : result });
        },

        callsOf(name) {
            return fake.calls.filter((c) => c.name === name).map((c) => c.params);
        },
    };

    for (const [id, p] of Object.entries(SLIDERS))
        fake.values[id] = p.def;
    for (const id of Object.keys(COMBOS))
        fake.values[id] = 0;

    const stepPreset = (direction) => {
        const names = Object.values(fake.presets.byCategory).flat();
        if (names.length === 0)
            return fake.presets.current;
        const i = names.indexOf(fake.presets.current);
        const k = direction > 0 ? (i >= 0 ? (i + 1) % names.length : 0)
                                : (names.length - 1 + Math.max(i, 0)) % names.length;
        fake.presets.current = names[k];
        return names[k];
    };

    const handlers = {
        sendMidiNote: () => undefined,
        getCurrentPreset: () => fake.presets.current,
        getPresetListWithCategories: () => fake.presets.byCategory,
        loadPresetFromCategory: (category, name) => {
            const found = (fake.presets.byCategory[category] || []).includes(name);
            if (found)
                fake.presets.current = name;
            return found;
        },
        selectNextPreset: () => stepPreset(1),
        selectPreviousPreset: () => stepPreset(-1),
        savePresetWithDialog: () => {
            if (fake.presets.dialogReply)
                fake.presets.current = fake.presets.dialogReply;
            return fake.presets.dialogReply;
        },
        loadPresetFromFile: () => {
            if (fake.presets.dialogReply)
                fake.presets.current = fake.presets.dialogReply;
            return fake.presets.dialogReply;
        },
        getTuningIntervals: () => scaleText(fake.tuning.intervals),
        getTuningName: () => fake.tuning.name,
        getTonicNote: () => fake.tuning.tonic,
        getOctaveStretch: () => Math.fround(fake.tuning.stretch),
        setSingleInterval: (index, cents) => {
            if (index >= 0 && index < fake.tuning.intervals.length)
                fake.tuning.intervals[index] = cents;
            return true;
        },
        setTonicNote: (tonic) => {
            fake.tuning.tonic = clamp(Math.trunc(tonic), 0, 11);
            return true;
        },
        setOctaveStretch: (s) => {
            fake.tuning.stretch = clamp(s, 0.95, 1.25);
            return true;
        },
        setMasterTune: (hz) => {
            fake.tuning.masterTune = clamp(hz, 400, 480);
            return true;
        },
        generateEDO: (divisions, period) => {
            const n = clamp(divisions, 5, 72);
            return scaleText([...Array.from({ length: n }, (_, i) => (i * period) / n), period]);
        },
        generateHarmonicSeries: (start, end) => {
            const list = [];
            for (let h = start; h < 2 * start && h <= end; ++h)
                list.push(1200 * Math.log2(h / start));
            return scaleText([...list, 1200]);
        },
        generateRank2: (generator, period, count) => {
            const list = Array.from({ length: count }, (_, i) => (i * generator) % period).sort((a, b) => a - b);
            return scaleText([...list, period]);
        },
        applyGeneratedScale: (text, name) => {
            let parsed;
            try { parsed = JSON.parse(text); } catch { return false; }
            if (!Array.isArray(parsed))
                return false;
            fake.tuning.intervals = parsed[0] === 0 ? parsed : [0, ...parsed];
            fake.tuning.name = name;
            return true;
        },
        getEmbeddedTuningList: () => JSON.stringify(fake.tuning.library.map((t) => (
            { id: t.id, name: t.name, category: t.category, noteCount: t.cents.length }))),
        loadEmbeddedTuning: (id) => {
            const entry = fake.tuning.library.find((t) => t.id === id);
            if (!entry)
                return false;
            fake.tuning.intervals = [...entry.cents, entry.period];
            fake.tuning.name = entry.name;
            return true;
        },
        loadScalaFile: () => undefined,
        saveScalaFile: () => true,
        loadKBMFile: () => true,
        saveKBMFile: () => true,
        exportTuningHTML: () => true,
    };

    function handleInvoke({ name, params, resultId }) {
        fake.calls.push({ name, params });
        if (Object.prototype.hasOwnProperty.call(fake.refusals, name))
            fake.emit("showProblem", fake.refusals[name]);
        let result;
        if (Object.prototype.hasOwnProperty.call(fake.replies, name))
            result = fake.replies[name];
        else if (handlers[name])
            result = handlers[name](...params);

        if (fake.held.has(name))
            fake.heldCalls.push({ name, resultId, result });
        else
            fake.complete(resultId, result);
    }

    function handleSlider(id, payload) {
        const p = SLIDERS[id];
        if (!p) {
            fake.unknownRelays.push(id);
            return;
        }
        if (payload.eventType === "requestInitialUpdate") {
            fake.emit(`__juce__slider${id}`, {
                eventType: "propertiesChanged", start: p.start, end: p.end, skew: p.skew, name: id, label: "",
                numSteps: Math.floor((p.end - p.start) / p.interval) + 1, interval: p.interval, parameterIndex: 0,
            });
            fake.emit(`__juce__slider${id}`, { eventType: "valueChanged", value: fake.values[id] });
        } else if (payload.eventType === "sliderDragStarted" || payload.eventType === "sliderDragEnded") {
            fake.relayEvents.push({ id, eventType: payload.eventType });
        } else if (payload.eventType === "valueChanged") {
            fake.relayEvents.push({ id, eventType: payload.eventType, value: payload.value });
            fake.relayWrites.push({ id, value: payload.value });
            const snapped = snap(p, payload.value);
            if (Math.abs(normalise(p, snapped) - normalise(p, fake.values[id])) > 1e-7) {
                fake.values[id] = snapped;
                fake.emit(`__juce__slider${id}`, { eventType: "valueChanged", value: snapped });
            }
        }
    }

    function handleComboBox(id, payload) {
        const choices = COMBOS[id];
        if (!choices) {
            fake.unknownRelays.push(id);
            return;
        }
        if (payload.eventType === "requestInitialUpdate") {
            fake.emit(`__juce__comboBox${id}`, { eventType: "propertiesChanged", name: id, parameterIndex: 0, choices });
            fake.emit(`__juce__comboBox${id}`, { eventType: "valueChanged", value: fake.values[id] });
        } else if (payload.eventType === "valueChanged") {
            // The editor's combo-box attachment hands each value written to the host as a whole
            // gesture of its own.
            fake.relayEvents.push({ id, eventType: "sliderDragStarted" },
                                  { id, eventType: payload.eventType, value: payload.value },
                                  { id, eventType: "sliderDragEnded" });
            fake.relayWrites.push({ id, value: payload.value });
            const index = Math.round(payload.value * (choices.length - 1));
            const value = index / (choices.length - 1);
            if (value !== fake.values[id]) {
                fake.values[id] = value;
                fake.emit(`__juce__comboBox${id}`, { eventType: "valueChanged", value });
            }
        }
    }

    window.__fake = fake;
    window.__JUCE__ = {
        initialisationData: {
            __juce__platform: ["linux"],
            __juce__functions: FUNCTIONS,
            __juce__registeredGlobalEventIds: [],
            __juce__sliders: Object.keys(SLIDERS),
            __juce__toggles: [],
            __juce__comboBoxes: Object.keys(COMBOS),
        },
        postMessage(text) {
            const { eventId, payload } = JSON.parse(text);
            if (eventId === "__juce__invoke")
                handleInvoke(payload);
            else if (eventId.startsWith("__juce__slider"))
                handleSlider(eventId.slice("__juce__slider".length), payload);
            else if (eventId.startsWith("__juce__comboBox"))
                handleComboBox(eventId.slice("__juce__comboBox".length), payload);
            else
                fake.pageEvents.push({ eventId, payload, timerFunctions: TIMER_FUNCTIONS.filter((n) => typeof window[n] === "function") });
        },
    };
})();
