// Preset files as "Load Preset" and the preset browser read them, applied to a whole processor
// (parameters, then the custom tuning): any bytes in a .json file must load or be refused without
// harm. A refused file changes nothing; a loaded one names the current preset after the file, and
// the processor still writes a state that restores to itself and plays finite audio.

#include "ProcessorFuzzSupport.h"

using namespace zelvane;

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto* processor = &FuzzedProcessor::shared();
    processor->reset();
    auto& presets = processor->get().getPresetManager();
    const auto before = processor->saveState();
    const auto file = writeScratchFile (data, size, ".json");

    if (presets.loadPresetFromFile (file))
        FUZZ_CHECK (presets.getCurrentPresetName() == file.getFileNameWithoutExtension());
    else
        FUZZ_CHECK (processor->saveState() == before);

    processor->checkInvariants ((int) (size % 128));
    return 0;
}
