// Scala scale files as the "Load Scala File" dialog hands them to the tuning engine: any bytes
// (UTF-8, UTF-16 with a byte-order mark, or neither) must load or be refused without harm, and
// a loaded scale must survive being written back and read again.

#include "FuzzSupport.h"
#include "tuning/TuningEngine.h"

#include <cmath>

using namespace zelvane;

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    TuningEngine engine;
    // The length picks a tonic, so the rotation of the scale is exercised too.
    engine.setTonic ((int) (size % 12));

    const auto scaleBefore = engine.getScaleIntervals();
    const auto file = writeScratchFile (data, size, ".scl");

    if (! engine.loadSclFile (file))
    {
        FUZZ_CHECK (engine.getScaleIntervals() == scaleBefore);
        FUZZ_CHECK (engine.getTemperamentPreset() == 0);
        return 0;
    }

    const auto scale = engine.getScaleIntervals();
    FUZZ_CHECK (scale.size() >= 2);
    FUZZ_CHECK (scale.front() == 0.0);
    FUZZ_CHECK (engine.getNoteCount() == (int) scale.size() - 1);
    FUZZ_CHECK (engine.getTemperamentPreset() == TuningEngine::customTemperamentIndex);
    FUZZ_CHECK (engine.getScaleName().isNotEmpty());

    for (int note = 0; note < TuningEngine::numNotes; ++note)
    {
        const auto hz = engine.getFrequencyForNote (note);
        FUZZ_CHECK (std::isfinite (hz) && hz > 0.0);
    }

    // What the engine writes, it reads back: the same degrees to the six written decimals.
    TuningEngine reread;
    FUZZ_CHECK (reread.loadSclFile (writeScratchFile (engine.exportScl(), ".scl")));
    const auto rereadScale = reread.getScaleIntervals();
    FUZZ_CHECK (rereadScale.size() == scale.size());

    for (size_t i = 0; i < scale.size(); ++i)
        FUZZ_CHECK (std::abs (rereadScale[i] - scale[i]) <= 1.0e-6 + 1.0e-12 * std::abs (scale[i]));

    FUZZ_CHECK (reread.getScaleName() == engine.getScaleName());
    return 0;
}
