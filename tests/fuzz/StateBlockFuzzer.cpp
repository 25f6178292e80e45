// State blocks as a host hands them back to setStateInformation: a project file from another
// version, a damaged disk, a host that cuts the block short. Any bytes must restore or be
// ignored without harm, and afterwards the processor's own state must still be well-formed.

#include "ProcessorFuzzSupport.h"

using namespace zelvane;

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto* processor = &FuzzedProcessor::shared();
    processor->reset();
    processor->get().setStateInformation (data, (int) size);
    processor->checkInvariants ((int) (size % 128));
    return 0;
}
