// Any bytes as a saved state, as a host hands back a project written by another version or
// damaged on disk, over a project that the processor already holds. Whatever they are, the
// processor:
//   - keeps every parameter finite and within its range;
//   - changes nothing when it refuses them: the next save is that of the project it held;
//   - saves a block in its own layout that names every parameter with a value;
//   - restores that block, in itself and in a new instance, to the same parameter values (a new
//     instance never refuses it), and saves again to the same bytes.

#include "fuzz/FuzzCheck.h"
#include "processor/DelaySuiteProcessor.h"
#include "processor/ParameterIds.h"
#include "tests/support/HostileStates.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

namespace
{
juce::MemoryBlock save (DelaySuiteProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

void restore (DelaySuiteProcessor& processor, const void* data, size_t size)
{
    processor.setStateInformation (data, static_cast<int> (size));
}

void restore (DelaySuiteProcessor& processor, const juce::MemoryBlock& block)
{
    restore (processor, block.getData(), block.getSize());
}

float valueOf (const DelaySuiteProcessor& processor, const char* id)
{
    return processor.parameterState.getRawParameterValue (id)->load();
}

void checkParameters (const DelaySuiteProcessor& processor)
{
    for (const auto* id : ParameterIds::all)
    {
        const auto* parameter = processor.parameterState.getParameter (id);
        const auto& range = parameter->getNormalisableRange();
        const auto value = valueOf (processor, id);
        const auto normalised = parameter->getValue();

        FUZZ_CHECK (std::isfinite (value) && value >= range.start && value <= range.end, "%s is %g", id,
                    static_cast<double> (value));
        FUZZ_CHECK (std::isfinite (normalised) && normalised >= 0.0f && normalised <= 1.0f, "%s is %g normalised", id,
                    static_cast<double> (normalised));
    }
}

void checkSavedBlock (const juce::MemoryBlock& block)
{
    const auto size = block.getSize();
    FUZZ_CHECK (size > 9, "saved %d bytes", static_cast<int> (size));

    const auto* bytes = static_cast<const uint8_t*> (block.getData());
    const uint32_t length = bytes[4] | (bytes[5] << 8) | (bytes[6] << 16) | (static_cast<uint32_t> (bytes[7]) << 24);
    FUZZ_CHECK (std::memcmp (bytes, "VC2!", 4) == 0 && length == size - 9 && bytes[size - 1] == 0,
                "saved block layout (length field %u, size %d)", length, static_cast<int> (size));

    const auto xml = juce::AudioProcessor::getXmlFromBinary (bytes, static_cast<int> (size));
    FUZZ_CHECK (xml != nullptr && xml->getTagName().equalsIgnoreCase ("MORVELS"), "saved block does not read back");

    // The element that counts for a parameter is the last one naming it, whatever its tag.
    for (const auto* id : ParameterIds::all)
    {
        const juce::XmlElement* last = nullptr;

        for (const auto* child : xml->getChildIterator())
            if (child->getStringAttribute ("id") == id)
                last = child;

        FUZZ_CHECK (last != nullptr && last->hasAttribute ("value"), "saved block has no value for %s", id);
    }
}

// Bytes that cannot be a saved state at all: too short, another magic number, no length, or text
// that is not UTF-8. (Whether text is a document is left to the restore; reading it here would
// meet every trap of the XML reader that the restore has to avoid.)
bool cannotBeSavedState (const uint8_t* data, size_t size)
{
    if (size <= 8 || std::memcmp (data, "VC2!", 4) != 0)
        return true;

    int32_t length;
    std::memcpy (&length, data + 4, sizeof (length));

    if (length <= 0)
        return true;

    const auto* text = reinterpret_cast<const char*> (data + 8);
    return ! juce::CharPointer_UTF8::isValidString (
        text, static_cast<int> (std::min (static_cast<size_t> (length), size - 8)));
}

void checkSameParameters (const DelaySuiteProcessor& a, const DelaySuiteProcessor& b, const char* what)
{
    // Exactly the same values, not merely close ones.
    const std::equal_to<float> same;

    for (const auto* id : ParameterIds::all)
        FUZZ_CHECK (same (valueOf (a, id), valueOf (b, id)), "%s: %s is %.9g, not %.9g", what, id,
                    static_cast<double> (valueOf (b, id)), static_cast<double> (valueOf (a, id)));
}

const juce::MemoryBlock& previousProject()
{
    static const auto block = hostile_states::blockOf (
        R"(<MORVELS><PARAM id="mix" value="0.8"/><NOTE text="kept"/><PARAM id="time" value="1234"/>)"
        R"(<PARAM id="mode" value="2"/><PARAM id="sync" value="1"/></MORVELS>)");
    return block;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Processors need the framework's message manager. It lives as long as the program and is
    // never shut down: at exit the framework's own statics may already be gone. Nothing of ours
    // is allocated for it, so a leak check at exit has nothing of ours to report.
    juce::initialiseJuce_GUI();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (1u << 24))
        return 0;

    // A processor that already holds a project of its own, in a layout of its own, as when a host
    // loads a damaged preset over a session: a refused block must leave all of it.
    DelaySuiteProcessor processor;
    restore (processor, previousProject().getData(), previousProject().getSize());
    const auto before = save (processor);

    const bool taken = processor.restoreState (data, static_cast<int> (size));
    checkParameters (processor);

    const auto saved = save (processor);
    checkSavedBlock (saved);

    // A restore either takes the block or leaves everything as it was.
    FUZZ_CHECK (! taken || ! cannotBeSavedState (data, size), "bytes that are no saved state were taken for one");
    FUZZ_CHECK (taken || saved == before, "a refused block changed the state");

    // Into a new instance, as when a project is opened.
    DelaySuiteProcessor second;
    FUZZ_CHECK (second.restoreState (saved.getData(), static_cast<int> (saved.getSize())),
                "a new instance refused the save of a block that was taken (%d bytes)",
                static_cast<int> (saved.getSize()));
    checkSameParameters (processor, second, "a new instance restored other values");
    FUZZ_CHECK (save (second) == saved, "a new instance saved other bytes");

    // Into the same instance, as when the host reverts to the saved project.
    restore (processor, saved);
    FUZZ_CHECK (save (processor) == saved, "saving the restored state gave other bytes");

    return 0;
}
