#pragma once

// The settings every format's renders are compared with the VST3's by: values set before the
// start and changed while the demo plays, in each mode, synced, bypassed and in small blocks.

#include <juce_core/juce_core.h>

#include <vector>

namespace format_comparisons
{
struct Case
{
    const char* name;
    juce::StringArray options;
};

inline std::vector<Case> cases()
{
    return {
        { "the defaults", {} },
        { "time, mix and output set before the start",
          { "--set", "time=1500", "--set", "mix=1", "--set", "output=-12" } },
        { "each mode, direction and age set before the start",
          { "--set", "mode=Glimmet", "--set", "direction=Alternating", "--set", "age=On", "--set", "pattern=Procession",
            "--set", "drift=0.4", "--set", "spread=0.9", "--set", "character=0.7" } },
        { "synced from the start at the host's tempo",
          { "--host-bpm", "97.5", "--set", "sync=On", "--set", "division=1/8 D", "--set", "mode=Swellrow", "--set",
            "rate=1 bar" } },
        { "bypassed from the start, then on", { "--set", "bypass=On", "--at", "1:bypass=Off" } },
        { "each mode and direction, and age",
          { "--at", "0.3:mode=Swellrow", "--at", "0.6:direction=Reverse", "--at", "1:mode=Glimmet", "--at",
            "1.4:direction=Alternating", "--at", "2:age=On" } },
        { "synced to the host's tempo", { "--host-bpm", "97.5", "--at", "0.2:sync=On", "--at", "1:division=1/4" } },
        { "bypassed and back", { "--at", "1:bypass=On", "--at", "2:bypass=Off" } },
        { "the time moved, in small blocks", { "--block-size", "32", "--at", "0.5:time=250", "--at", "1:mix=0.8" } },
    };
}
} // namespace format_comparisons
