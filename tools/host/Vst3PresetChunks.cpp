#include "tools/host/Vst3PresetChunks.h"

namespace kelmsfold::host
{
namespace
{
constexpr size_t headerSize = 48;
constexpr size_t classIdSize = 32;
constexpr size_t entrySize = 20;

juce::int64 int64At (const juce::MemoryBlock& data, size_t at)
{
    return static_cast<juce::int64> (juce::ByteOrder::littleEndianInt64 (data.begin() + at));
}

bool hasTag (const juce::MemoryBlock& data, size_t at, const char* tag)
{
    return at + 4 <= data.getSize() && std::memcmp (data.begin() + at, tag, 4) == 0;
}

bool isPreset (const juce::MemoryBlock& preset) { return preset.getSize() >= headerSize && hasTag (preset, 0, "VST3"); }
} // namespace

std::optional<juce::MemoryBlock> componentStateOf (const juce::MemoryBlock& preset)
{
    if (! isPreset (preset))
        return std::nullopt;

    const auto size = static_cast<juce::int64> (preset.getSize());
    const auto list = int64At (preset, 40);

    if (list < static_cast<juce::int64> (headerSize) || list > size - 8
        || ! hasTag (preset, static_cast<size_t> (list), "List"))
        return std::nullopt;

    const auto count = static_cast<juce::int64> (juce::ByteOrder::littleEndianInt (preset.begin() + list + 4));

    if (count < 0 || count > (size - list - 8) / static_cast<juce::int64> (entrySize))
        return std::nullopt;

    for (juce::int64 i = 0; i < count; ++i)
    {
        const auto entry = static_cast<size_t> (list + 8 + i * static_cast<juce::int64> (entrySize));

        if (! hasTag (preset, entry, "Comp"))
            continue;

        const auto offset = int64At (preset, entry + 4);
        const auto length = int64At (preset, entry + 12);

        if (offset < 0 || length < 0 || offset > size || length > size - offset)
            return std::nullopt;

        return juce::MemoryBlock (preset.begin() + offset, static_cast<size_t> (length));
    }

    return std::nullopt;
}

juce::String classIdOf (const juce::MemoryBlock& preset)
{
    if (! isPreset (preset))
        return {};

    return juce::String (preset.begin() + 8, classIdSize);
}

juce::MemoryBlock presetWithComponentState (const juce::String& classId, const juce::MemoryBlock& component)
{
    juce::MemoryOutputStream out;
    const auto id =
        classId.paddedRight ('0', static_cast<int> (classIdSize)).substring (0, static_cast<int> (classIdSize));
    const auto listOffset = static_cast<juce::int64> (headerSize) + static_cast<juce::int64> (component.getSize());

    out.write ("VST3", 4);
    out.writeInt (1);
    out.write (id.toRawUTF8(), classIdSize);
    out.writeInt64 (listOffset);
    out.write (component.getData(), component.getSize());
    // An empty controller state after it, as VST3 hosts write one for a plug-in whose controller
    // keeps nothing of its own.
    out.write ("List", 4);
    out.writeInt (2);
    out.write ("Comp", 4);
    out.writeInt64 (static_cast<juce::int64> (headerSize));
    out.writeInt64 (static_cast<juce::int64> (component.getSize()));
    out.write ("Cont", 4);
    out.writeInt64 (listOffset);
    out.writeInt64 (0);
    return out.getMemoryBlock();
}
} // namespace kelmsfold::host
