#pragma once

// The built-in tuning library: 24 named tunings in five categories, built once on first use.
//
//     if (auto* entry = findEmbeddedTuning ("world/slendro"))
//     {
//         auto scale = entry->degreeCents;          // the period is not stored with the degrees
//         scale.push_back (entry->periodCents);
//         engine.setScale (scale, entry->name);
//     }
//
// Built and read on the message thread only; the build takes no lock.

#include <string>
#include <vector>

namespace zelvane
{

/** One built-in tuning. The texts are program constants; only the degree list is owned. */
struct EmbeddedTuning
{
    const char* id;                  // "category/entry", the lookup key
    const char* name;                // display name, becomes the scale name when loaded
    const char* category;            // one of getEmbeddedTuningCategoryNames()
    const char* description;         // one sentence about the tuning
    std::vector<double> degreeCents; // ascending from 0, without the period; size = note count
    double periodCents;
};

/** Fills the library on the first call; later calls do nothing. */
void buildEmbeddedTuningLibrary();

/** All 24 entries in library order. */
const std::vector<EmbeddedTuning>& getEmbeddedTuningLibrary();

/** The entry whose id matches exactly (case-sensitive, whole string), or nullptr. */
const EmbeddedTuning* findEmbeddedTuning (const std::string& id);

/** The five category names in display order, as a new list. */
std::vector<std::string> getEmbeddedTuningCategoryNames();

} // namespace zelvane
