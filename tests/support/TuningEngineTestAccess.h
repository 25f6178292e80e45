#pragma once

// The tests' way to the tuning engine's private state: its lock, the rotated scale, the pitch source, the
// raw table and bends (to plant a marker or a value no setter takes), the keyboard mapping edited
// in place, and the rotation step on its own.
//
//     TuningEngineTestAccess::setTuningMode (engine, TuningMode::standard);
//     TuningEngineTestAccess::setTableEntry (engine, 64, -1.0); // a marker a rebuild overwrites

#include "tuning/TuningEngine.h"

#include <mutex>

namespace zelvane
{

struct TuningEngineTestAccess
{
    /** The lock that guards the scale, its name and the keyboard mapping (to hold it from a test). */
    static std::mutex& scaleLock (TuningEngine& engine) noexcept { return engine.scaleLock; }

    /** A copy of the scale rotated to the tonic, taken under the engine's lock. */
    static ScaleIntervals modeIntervals (const TuningEngine& engine)
    {
        const std::lock_guard<std::mutex> lock (engine.scaleLock);
        return engine.modeIntervals;
    }

    /** Sets the pitch source without the rebuild that the engine's own operations do. */
    static void setTuningMode (TuningEngine& engine, TuningMode mode) noexcept { engine.tuningMode = mode; }

    /** Writes one entry of the frequency table as it is. */
    static void setTableEntry (TuningEngine& engine, int note, double hz) noexcept { engine.frequencyTable[(size_t) note] = hz; }

    /** The stored bend of a note as it is (TuningEngine::noBend when none). */
    static float noteBend (const TuningEngine& engine, int note) noexcept { return engine.noteBends[(size_t) note].load(); }

    /** Stores a bend as it is, past the -1..1 that setNoteBend keeps it in. */
    static void setRawNoteBend (TuningEngine& engine, int note, float bend) noexcept { engine.noteBends[(size_t) note] = bend; }

    /** Stores a bend range as it is, past the clamp of setPitchBendRange (as a damaged state may). */
    static void setRawPitchBendRange (TuningEngine& engine, float semitones) noexcept { engine.pitchBendRange = semitones; }

    /** The rotation step on its own: the rotated scale changes, the table is not rebuilt. */
    static void rotateScaleToTonic (TuningEngine& engine, int tonic) { engine.rotateScaleToTonic (tonic); }

    /** Edits the keyboard mapping in place under the engine's lock, past every check of setKeyboardMapping. */
    template <typename Edit>
    static void editKeyboardMapping (TuningEngine& engine, Edit&& edit)
    {
        const std::lock_guard<std::mutex> lock (engine.scaleLock);
        edit (engine.keyboardMapping);
    }
};

} // namespace zelvane
