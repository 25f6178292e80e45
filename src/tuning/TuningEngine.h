#pragma once

// Tuning state of one plug-in instance: reference pitch, octave stretch, tonic, scale and
// keyboard mapping, precomputed into a 128-note frequency table.
//
//     TuningEngine engine;
//     engine.loadTemperamentPreset (8);               // Just Intonation
//     double hz = engine.getFrequencyForNote (64);     // lock-free, safe on the audio thread
//
// Threading: every value is private. The lock-free reads (frequencies, the reference pitch, the
// stretch, the bend range, tonic, note count, temperament, mode) never wait, so the audio thread
// may call them; the scale, the rotated scale, the keyboard mapping and the name are guarded by
// an internal lock, and their getters (and getSnapshot, which copies them together) take it
// briefly. Reading a frequency never waits on that lock.
//
// Tests reach the internals through TuningEngineTestAccess (tests/support).

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace zelvane
{

/** A scale in cents: 0 first, the period (usually 1200) last; note count = size - 1. */
using ScaleIntervals = std::vector<double>;

/** Scales with more degrees are refused, whichever way they come (scale file, preset, plug-in
    state, the page, generators, the library). The largest in the Scala archive has 579; a scale
    is stored, written and rotated value by value, and one of 100,000 degrees would make every
    save and restore of the plug-in stall. */
constexpr int maxScaleDegrees = 4096;

/** Scale names longer than this are refused with their scale: the name travels in every state and
    preset, whose size is limited. Scala's descriptions are a line of text. */
constexpr int maxScaleNameLength = 1024;

/** The reference pitch's default, and the pitch at which a mapping's reference frequency
    sounds unchanged. */
constexpr double defaultReferenceFrequency = 440.0;

/** Which scale degree each MIDI key plays, and which key sounds at which frequency. The rules
    are Scala's, so a mapping file sounds the same here as there. */
struct KeyboardMapping
{
    int mapSize = 12;       // keys per pattern repetition; 0 = linear (key k plays degree k - middleNote)
    int firstNote = 0;      // lowest retuned MIDI note
    int lastNote = 127;     // highest retuned MIDI note
    int middleNote = 60;    // key 0 of the pattern
    int referenceNote = 69; // sounds at referenceFrequency x masterTune / 440
    double referenceFrequency = defaultReferenceFrequency;
    int octaveDegree = 12;                                             // degree one pattern repetition moves by; 0 = the scale's period
    std::vector<int> mapping { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }; // -1 = unmapped key; degrees
                                                                       // past the scale count on into later periods
    bool loaded = false;                                               // true while a keyboard mapping is in force
};

/** Pitch source. No operation leaves scale mode; the other two values only change the
    shown name (getScaleName). */
enum class TuningMode : int
{
    standard = 0,
    scale = 1,
    mtsEsp = 2
};

/** What a tuning display or the saved state reads from the engine, copied in one step under the
    engine's lock, so its parts always belong together. */
struct TuningSnapshot
{
    ScaleIntervals scale;            // unrotated: 0 first, the period last
    juce::String name;               // the shown name, as getScaleName gives it
    int noteCount = 0;               // degrees of the scale
    int tonic = 0;                   // 0..11
    KeyboardMapping keyboardMapping; // loaded is false while none is in force
    double masterTune = defaultReferenceFrequency;
    float octaveStretch = 1.0f;
};

class TuningEngine
{
public:
    static constexpr int numNotes = 128;
    static constexpr int numTemperamentPresets = 10;
    static constexpr int customTemperamentIndex = 10;
    static constexpr float noBend = 2.0f;

    TuningEngine();
    ~TuningEngine();

    TuningEngine (const TuningEngine&) = delete;
    TuningEngine& operator= (const TuningEngine&) = delete;

    //==============================================================================
    /** The note's frequency in Hz with its stored bend applied. Lock-free; the note is clamped to 0..127. */
    double getFrequencyForNote (int note) const noexcept;

    /** The note's frequency in Hz from the current tuning, without its stored bend. Lock-free;
        the note is clamped to 0..127. */
    double getUnbentFrequencyForNote (int note) const noexcept;

    /** Stores a bend of -1..1 for the note; it applies to the next frequency read of that note. */
    void setNoteBend (int note, float bend) noexcept;

    /** Removes the note's bend. */
    void clearNoteBend (int note) noexcept;

    /** Recomputes all 128 table entries from the current tuning: renews the pitch plan under
        scaleLock, then retunes the table. */
    void rebuildFrequencyTable();

    /** Recomputes the table from the current pitch plan, reference pitch and stretch. Takes no
        lock and allocates nothing, so host automation may call it on the audio thread. Never
        waits: when another thread is retuning, that thread runs once more so that it covers
        this change too. */
    void retuneFrequencyTable() noexcept;

    /** The unbent frequency of a note from the current tuning (takes scaleLock). */
    double computeNoteFrequency (int note);

    //==============================================================================
    /** Replaces the scale (a 0 is put in front when the first value is not exactly 0),
        rotates it to the tonic and rebuilds the table. A list holding a NaN or an infinity
        is refused: nothing changes and the result is false. So are (with the reason logged) a
        scale of more than maxScaleDegrees degrees and a name longer than maxScaleNameLength. */
    bool setScale (const ScaleIntervals& values, const juce::String& name);

    /** Clamps to 0..11; on a change stores it, rotates the scale and rebuilds the table. */
    void setTonic (int newTonic);

    /** Sets one value of the scale (degree 0 and the period included) and rebuilds the table.
        A NaN or an infinity is refused: nothing changes and the result is false. */
    bool setScaleDegree (int index, double cents);

    /** Selects scale mode. */
    void enableScale();

    /** Loads temperament 0..9, keeps the scale for 10 ("Custom"), and loads the bare
        0, 1200 scale for any other index. */
    void loadTemperamentPreset (int index);

    /** Restores the linear mapping (one key per degree, A4 as reference, not loaded). */
    void resetKeyboardMapping();

    /** Puts a keyboard mapping in force (the linear standard mapping means none) and rebuilds.
        Refuses, changing nothing, a mapping that keyboardMappingProblem rejects or that would
        give some note no finite frequency; problem then says why. */
    bool setKeyboardMapping (const KeyboardMapping& mapping, juce::String* problem = nullptr);

    /** A copy of the keyboard mapping. */
    KeyboardMapping getKeyboardMapping() const;

    /** Clamps to 400..480 Hz; stores and retunes when it moves by more than 0.01 Hz. Takes no
        lock and allocates nothing. */
    void setMasterTune (double hz);

    /** Clamps to 0.95..1.25; stores and retunes when it moves by more than 0.001. Takes no lock
        and allocates nothing. */
    void setOctaveStretch (float factor);

    /** Clamps to 1..48 semitones; applies from the next frequency read. */
    void setPitchBendRange (float semitones);

    /** The tuning's shown name. */
    juce::String getScaleName() const;

    /** Counts the changes of what a tuning display shows: the scale, its name and the tonic. A
        display that remembers the count it last showed sees from a different count that it must
        read the tuning again, whoever changed it. Any thread; every change counts after it is
        complete, so a reader that sees the new count reads the new tuning. */
    std::uint32_t getShownChangeCount() const noexcept { return shownChanges.load(); }

    /** A copy of the (unrotated) scale. */
    ScaleIntervals getScaleIntervals() const;

    /** The scale, its shown name, note count, tonic, keyboard mapping, reference pitch and stretch,
        copied together under the lock: no change made meanwhile on another thread shows half. */
    TuningSnapshot getSnapshot() const;

    //==============================================================================
    // Lock-free reads of single values, safe on the audio thread.

    /** The reference pitch in Hz (400..480). */
    double getMasterTune() const noexcept { return masterTune.load(); }

    /** The octave stretch factor (0.95..1.25). */
    float getOctaveStretch() const noexcept { return octaveStretch.load(); }

    /** The bend range in semitones that a full bend reaches. */
    float getPitchBendRange() const noexcept { return pitchBendRange.load (std::memory_order_relaxed); }

    /** The last temperament index asked for (customTemperamentIndex after a scale file), as given. */
    int getTemperamentPreset() const noexcept { return temperamentPreset.load(); }

    /** The pitch source. */
    TuningMode getTuningMode() const noexcept { return tuningMode.load(); }

    /** The tonic as a pitch class, 0..11. */
    int getTonic() const noexcept { return tonic.load(); }

    /** Degrees of the scale (its size less one). */
    int getNoteCount() const noexcept { return noteCount.load(); }

    //==============================================================================
    // Scala scale (.scl) and keyboard-mapping (.kbm) files. A loader that returns false
    // has changed nothing.

    /** Reads a scale file, makes it the current scale and selects the "Custom" temperament.
        A damaged file, or one whose pitches give some note no finite frequency, is refused
        and the reason logged. */
    bool loadSclFile (const juce::File& file);

    /** loadSclFile, which also gives the reason of a refusal (the one it logs) in reason. */
    bool loadSclFileWithReason (const juce::File& file, juce::String& reason);

    /** One scale-file pitch line in cents, or -1 when it is not a valid pitch. */
    static double parseSclPitch (const juce::String& line);

    /** The current scale as scale-file text (LF line ends). */
    juce::String exportScl() const;

    /** Reads a keyboard-mapping file and puts it in force (setKeyboardMapping); the reference
        pitch stays as it is. A refused file is logged with the reason. */
    bool loadKbmFile (const juce::File& file);

    /** loadKbmFile, which also gives the reason of a refusal (the one it logs) in reason. */
    bool loadKbmFileWithReason (const juce::File& file, juce::String& reason);

    /** The keyboard mapping as keyboard-mapping text (LF line ends), with the frequency at which
        its reference note sounds. */
    juce::String exportKbm() const;

    static_assert (std::atomic<double>::is_always_lock_free, "the audio thread must not block on a frequency read");

private:
    // The tests' way to the state below (tests/support/TuningEngineTestAccess.h).
    friend struct TuningEngineTestAccess;

    /** Rebuilds modeIntervals: the scale rotated by tonic scale degrees. */
    void rotateScaleToTonic (int newTonic);

    std::atomic<double> masterTune { 440.0 };
    std::atomic<float> pitchBendRange { 2.0f };
    std::atomic<float> octaveStretch { 1.0f };
    std::atomic<int> temperamentPreset { 0 };
    std::atomic<TuningMode> tuningMode { TuningMode::scale };
    std::atomic<int> tonic { 0 };
    std::atomic<int> noteCount { 12 };            // written under scaleLock; readable without it
    juce::String scaleName { "12-TET Standard" }; // guarded by scaleLock
    ScaleIntervals scaleIntervals;                // guarded by scaleLock
    ScaleIntervals modeIntervals;                 // guarded by scaleLock
    mutable std::mutex scaleLock;
    std::array<std::atomic<double>, numNotes> frequencyTable {};
    std::array<std::atomic<float>, numNotes> noteBends {};
    KeyboardMapping keyboardMapping; // guarded by scaleLock

    bool givesFiniteFrequencies (const ScaleIntervals& scale, const KeyboardMapping& mapping) const;
    void refreshPitchPlan();

    // The pitch plan: each note's pitch apart from the reference pitch and the stretch (its kind
    // of computation and the numbers it needs). Written under scaleLock between two steps of
    // planVersion (odd while a write is under way); read without the lock when retuning.
    std::array<std::atomic<int>, numNotes> planKinds {};
    std::array<std::atomic<double>, numNotes> planOffsets {}, planCents {}, planReferences {};
    std::atomic<unsigned int> planVersion { 0 };

    std::atomic<unsigned int> rebuildRequests { 0 };
    std::atomic<std::uint32_t> shownChanges { 0 };
    std::atomic_flag rebuildRunning = ATOMIC_FLAG_INIT;
};

} // namespace zelvane
