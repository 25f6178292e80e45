// Keyboard-mapping files as the "Load Keyboard Mapping" dialog hands them to the tuning engine:
// any bytes must load or be refused without harm, every note must keep a finite, positive
// frequency, and a loaded mapping must survive being written back and read again.

#include "FuzzSupport.h"
#include "tuning/TuningEngine.h"

#include <cmath>

using namespace zelvane;

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // The length picks a temperament and a tonic, so mappings meet scales of 12 degrees and
    // of other sizes, rotated or not.
    const int temperament = (int) (size % 12);
    const int tonic = (int) (size / 12 % 12);

    TuningEngine engine;
    engine.loadTemperamentPreset (temperament);
    engine.setTonic (tonic);

    const auto masterTuneBefore = engine.getMasterTune();
    const bool loaded = engine.loadKbmFile (writeScratchFile (data, size, ".kbm"));

    // Loading a mapping never moves the reference pitch.
    FUZZ_CHECK (juce::exactlyEqual (engine.getMasterTune(), masterTuneBefore));

    if (! loaded)
    {
        FUZZ_CHECK (! engine.getKeyboardMapping().loaded);
        return 0;
    }

    for (int note = 0; note < TuningEngine::numNotes; ++note)
    {
        const auto hz = engine.getFrequencyForNote (note);
        FUZZ_CHECK (std::isfinite (hz) && hz > 0.0);
    }

    const auto mapping = engine.getKeyboardMapping();

    // The linear mapping at A4 = 440 Hz is no mapping at all.
    if (! mapping.loaded)
        return 0;

    FUZZ_CHECK (mapping.mapSize >= 0 && mapping.mapSize <= 65536);
    FUZZ_CHECK ((int) mapping.mapping.size() == mapping.mapSize);
    FUZZ_CHECK (mapping.firstNote >= 0 && mapping.firstNote <= 127);
    FUZZ_CHECK (mapping.lastNote >= 0 && mapping.lastNote <= 127);
    FUZZ_CHECK (mapping.middleNote >= 0 && mapping.middleNote <= 127);
    FUZZ_CHECK (mapping.referenceNote >= 0 && mapping.referenceNote <= 127);
    FUZZ_CHECK (mapping.octaveDegree >= 0);
    FUZZ_CHECK (std::isfinite (mapping.referenceFrequency) && mapping.referenceFrequency > 0.0);

    // Written back and read again over the same scale, the mapping is the same (a negative entry
    // is written as "x", the frequency to six decimals). Six decimals cannot carry a reference
    // frequency far below 1 Hz, which then reads back as another tuning.
    if (mapping.referenceFrequency < 1.0)
        return 0;

    TuningEngine reread;
    reread.loadTemperamentPreset (temperament);
    reread.setTonic (tonic);
    FUZZ_CHECK (reread.loadKbmFile (writeScratchFile (engine.exportKbm(), ".kbm")));
    const auto again = reread.getKeyboardMapping();
    FUZZ_CHECK (again.mapSize == mapping.mapSize);
    FUZZ_CHECK (again.firstNote == mapping.firstNote && again.lastNote == mapping.lastNote);
    FUZZ_CHECK (again.middleNote == mapping.middleNote && again.referenceNote == mapping.referenceNote);
    FUZZ_CHECK (again.octaveDegree == mapping.octaveDegree);
    FUZZ_CHECK (again.mapping.size() == mapping.mapping.size());

    for (size_t i = 0; i < mapping.mapping.size(); ++i)
        FUZZ_CHECK (again.mapping[i] == std::max (-1, mapping.mapping[i]));

    FUZZ_CHECK (std::abs (again.referenceFrequency - mapping.referenceFrequency) <= 5.0e-7 + 1.0e-12 * mapping.referenceFrequency);
    return 0;
}
