// Any bytes as a saved block, through the check that stands before the framework's XML reader
// and, when the check takes them, through the reader itself. The limits on a block are only worth
// what the reader sees of them: for every text the check takes, the reader must build a document
// with exactly the elements, levels of nesting and attributes that the check counted, and the
// value tree made from that document must hold every attribute as the text it is (the tree reads
// some names as binary data, allocated to whatever size the text declares).

#include "fuzz/FuzzCheck.h"
#include "processor/StateTextCheck.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace
{
// The reader's document measured as the check measures it, walking a list of elements still to
// do rather than recursing. Text and CDATA become text elements in the reader's tree: no elements.
StateTextShape shapeOf (const juce::XmlElement& root)
{
    StateTextShape shape;
    std::vector<std::pair<const juce::XmlElement*, int>> toDo { { &root, 1 } };

    while (! toDo.empty())
    {
        const auto [element, depth] = toDo.back();
        toDo.pop_back();

        if (element->isTextElement())
            continue;

        ++shape.elements;
        shape.depth = std::max (shape.depth, depth);
        shape.attributes += element->getNumAttributes();
        shape.mostAttributesOnAnElement = std::max (shape.mostAttributesOnAnElement, element->getNumAttributes());

        for (const auto* child : element->getChildIterator())
            toDo.emplace_back (child, depth + 1);
    }

    return shape;
}

// The first property of the tree, or of one of its children, that is held as anything but text.
std::optional<juce::String> propertyNotHeldAsText (const juce::ValueTree& root)
{
    std::vector<juce::ValueTree> toDo { root };

    while (! toDo.empty())
    {
        const auto tree = toDo.back();
        toDo.pop_back();

        for (int i = 0; i < tree.getNumProperties(); ++i)
            if (! tree.getProperty (tree.getPropertyName (i)).isString())
                return tree.getType().toString() + "." + tree.getPropertyName (i).toString();

        for (const auto& child : tree)
            toDo.push_back (child);
    }

    return std::nullopt;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (1u << 24))
        return 0;

    const auto sizeInBytes = static_cast<int> (size);
    const auto checked = shapeOfStateText (data, sizeInBytes);

    if (! checked.has_value() || checked->elements == 0)
        return 0; // refused, or no text that the reader would read

    const auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
    FUZZ_CHECK (xml != nullptr, "the check took a document that the reader refuses");

    const auto read = shapeOf (*xml);
    FUZZ_CHECK (read == *checked,
                "the reader built %d elements, %d levels, %d attributes (%d on one element); the check counted %d, "
                "%d, %d (%d)",
                read.elements, read.depth, read.attributes, read.mostAttributesOnAnElement, checked->elements,
                checked->depth, checked->attributes, checked->mostAttributesOnAnElement);

    const auto notText = propertyNotHeldAsText (juce::ValueTree::fromXml (*xml));
    FUZZ_CHECK (! notText.has_value(), "the value tree holds %s as other than text", notText->toRawUTF8());
    return 0;
}
