// Any bytes as a saved block, through the check that stands before the framework's XML reader
// and, when the check takes them, through the reader itself. The limits on a block are only worth
// what the reader sees of them: for every text the check takes, the reader must build a document
// with exactly the elements, levels of nesting and attributes that the check counted, and the
// value tree made from that document must hold every attribute as the text it is (the tree reads
// some names as binary data, allocated to whatever size the text declares). The layer that reads
// values with references in front of the reader must build the reader's own document, but for the
// one difference it keeps: a later attribute of a name already on its element, whose value holds a
// reference, reads empty.

#include "fuzz/FuzzCheck.h"
#include "processor/StateTextCheck.h"
#include "processor/StateTextReader.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <optional>
#include <set>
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
// The elements of a document in the order their tags open, as the check numbers them.
std::vector<const juce::XmlElement*> elementsInOrder (const juce::XmlElement& root)
{
    std::vector<const juce::XmlElement*> elements;
    std::vector<const juce::XmlElement*> toDo { &root };

    while (! toDo.empty())
    {
        const auto* element = toDo.back();
        toDo.pop_back();

        if (element->isTextElement())
            continue;

        elements.push_back (element);
        std::vector<const juce::XmlElement*> children;

        for (const auto* child : element->getChildIterator())
            children.push_back (child);

        toDo.insert (toDo.end(), children.rbegin(), children.rend());
    }

    return elements;
}

// Where the layer's document differs from the reader's, or nothing. Element by element the tags,
// the attributes' names and order, and the children, text among them, must be the reader's; each
// value must be the reader's too, but for an attribute that repeats a name earlier on its element
// and whose value holds a reference (one of `withReferences`, by element and attribute): that one
// must read empty.
std::optional<juce::String> differenceBetween (const juce::XmlElement& layer, const juce::XmlElement& reader,
                                               const std::set<std::pair<int, int>>& withReferences)
{
    const auto layerElements = elementsInOrder (layer);
    const auto readerElements = elementsInOrder (reader);

    if (layerElements.size() != readerElements.size())
        return juce::String ("the number of elements");

    for (size_t index = 0; index < layerElements.size(); ++index)
    {
        const auto& ours = *layerElements[index];
        const auto& theirs = *readerElements[index];
        const auto where = "element " + juce::String (static_cast<int> (index)) + " <" + theirs.getTagName() + ">";

        if (ours.getTagName() != theirs.getTagName() || ours.getNumAttributes() != theirs.getNumAttributes()
            || ours.getNumChildElements() != theirs.getNumChildElements())
            return where + ": its tag, its number of attributes or of children";

        for (int attribute = 0; attribute < theirs.getNumAttributes(); ++attribute)
        {
            const auto name = theirs.getAttributeName (attribute);
            bool repeatsAName = false;

            for (int earlier = 0; earlier < attribute; ++earlier)
                repeatsAName = repeatsAName || theirs.getAttributeName (earlier) == name;

            const bool readsEmpty = repeatsAName && withReferences.count ({ static_cast<int> (index), attribute }) != 0;
            const auto expected = readsEmpty ? juce::String() : theirs.getAttributeValue (attribute);

            if (ours.getAttributeName (attribute) != name || ours.getAttributeValue (attribute) != expected)
                return where + ": attribute " + juce::String (attribute) + " " + name;
        }

        for (int child = 0; child < theirs.getNumChildElements(); ++child)
        {
            const auto* ourChild = ours.getChildElement (child);
            const auto* theirChild = theirs.getChildElement (child);

            if (ourChild->isTextElement() != theirChild->isTextElement()
                || (theirChild->isTextElement() && ourChild->getText() != theirChild->getText()))
                return where + ": the text of child " + juce::String (child);
        }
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

    if (! checked.has_value())
        return 0;

    const auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
    const auto layer = readStateText (data, sizeInBytes);
    const auto values = valuesWithReferences (data, sizeInBytes);
    FUZZ_CHECK (values.has_value(), "the check took a block and then refused it when asked for its values");
    FUZZ_CHECK ((layer == nullptr) == (xml == nullptr), "the layer %s a document that the reader %s",
                layer == nullptr ? "refused" : "read", xml == nullptr ? "refuses" : "reads");

    if (xml != nullptr)
    {
        std::set<std::pair<int, int>> withReferences;

        for (const auto& value : *values)
            withReferences.emplace (value.element, value.attribute);

        const auto difference = differenceBetween (*layer, *xml, withReferences);
        FUZZ_CHECK (! difference.has_value(), "the layer's document differs from the reader's at %s",
                    difference->toRawUTF8());
    }

    if (checked->elements == 0)
        return 0; // no text that the reader would read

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
