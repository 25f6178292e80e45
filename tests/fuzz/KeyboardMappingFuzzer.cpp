// Keyboard-mapping files as the "Load Keyboard Mapping" dialog hands them to the tuning engine:
// any bytes must load or be refused without harm, every note must keep a real frequency, and a
// loaded mapping must survive being written back and read again.

#include "FuzzSupport.h"
#include "tuning/TuningEngine.h"

#include <cmath>

namespace
{
KeyboardMapping mappingOf (const TuningEngine& engine)
{
    const std::lock_guard<std::mutex> lock (engine.scaleLock);
    return engine.keyboardMapping;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    TuningEngine engine;
    // The length picks a temperament and a tonic, so mappings meet scales of 12 degrees and
    // of other sizes, rotated or not.
    engine.loadTemperamentPreset ((int) (size % 12));
    engine.setTonic ((int) (size / 12 % 12));

    const auto masterTuneBefore = engine.masterTune.load();

    if (! engine.loadKbmFile (writeScratchFile (data, size, ".kbm")))
    {
        FUZZ_CHECK (! mappingOf (engine).loaded);
        FUZZ_CHECK (juce::exactlyEqual (engine.masterTune.load(), masterTuneBefore));
        return 0;
    }

    const auto mapping = mappingOf (engine);
    FUZZ_CHECK (mapping.loaded);
    FUZZ_CHECK (! mapping.mapping.empty());
    FUZZ_CHECK (mapping.firstNote >= 0 && mapping.firstNote <= 127);
    FUZZ_CHECK (mapping.lastNote >= 0 && mapping.lastNote <= 127);
    FUZZ_CHECK (mapping.middleNote >= 0 && mapping.middleNote <= 127);
    FUZZ_CHECK (mapping.referenceNote >= 0 && mapping.referenceNote <= 127);
    FUZZ_CHECK (mapping.octaveDegree >= 1);
    FUZZ_CHECK (engine.masterTune.load() >= 400.0 && engine.masterTune.load() <= 480.0);

    for (int note = 0; note < TuningEngine::numNotes; ++note)
    {
        const auto hz = engine.getFrequencyForNote (note);
        FUZZ_CHECK (std::isfinite (hz) && hz > 0.0);
    }

    // Written back and read again, the mapping is the same (a negative entry is written as "x").
    TuningEngine reread;
    FUZZ_CHECK (reread.loadKbmFile (writeScratchFile (engine.exportKbm(), ".kbm")));
    const auto again = mappingOf (reread);
    FUZZ_CHECK (again.mapSize == mapping.mapSize);
    FUZZ_CHECK (again.firstNote == mapping.firstNote && again.lastNote == mapping.lastNote);
    FUZZ_CHECK (again.middleNote == mapping.middleNote && again.referenceNote == mapping.referenceNote);
    FUZZ_CHECK (again.octaveDegree == mapping.octaveDegree);
    FUZZ_CHECK (again.mapping.size() == mapping.mapping.size());

    for (size_t i = 0; i < mapping.mapping.size(); ++i)
        FUZZ_CHECK (again.mapping[i] == std::max (-1, mapping.mapping[i]));

    FUZZ_CHECK (std::abs (reread.masterTune.load() - engine.masterTune.load()) <= 0.01);
    return 0;
}
