#pragma once

#include <cstddef>
#include <optional>
#include <vector>

/** What a saved block may hold before the framework's XML reader is let near it.

    A host hands the plug-in whatever bytes a project file holds, and a damaged or crafted one can
    be anything. The framework's reader recurses once per level of nesting, expands entities that a
    DOCTYPE declares, loops for ever on some processing instructions, and, with the value tree
    around it, spends time that grows with the square of the number of attributes on one element
    and of the distinct names in a block (each name is pooled in a sorted table). A real block is
    some 600 bytes: a root, sixteen elements of two attributes each, nesting two deep.

    The check walks the text once, in time linear in its length and with no recursion, and takes
    only well-formed text within these limits. Each lies far above anything this or a later
    version of the plug-in writes, and far below where the reader or the value tree becomes slow.
*/
namespace StateTextLimits
{
// A whole block. A saved state is under 1 KB; a thousand times that is refused unread.
inline constexpr int maxBlockBytes = 1 << 20;

// Levels of elements, the root being the first: the block has two, so six more are spare.
inline constexpr int maxDepth = 8;

// Elements in all, the root included: the block has seventeen.
inline constexpr int maxElements = 4096;

// Attributes on any one element (the block has two) and in the whole text (it has thirty-two).
inline constexpr int maxAttributesPerElement = 64;
inline constexpr int maxAttributes = 16384;
} // namespace StateTextLimits

/** What the framework's reader builds from a block's text: its elements (text and CDATA are no
    elements), the levels of nesting, the attributes in all and the most on one element.
*/
struct StateTextShape
{
    int elements = 0;
    int depth = 0;
    int attributes = 0;
    int mostAttributesOnAnElement = 0;

    bool operator== (const StateTextShape& other) const
    {
        return elements == other.elements && depth == other.depth && attributes == other.attributes
            && mostAttributesOnAnElement == other.mostAttributesOnAnElement;
    }
};

/** The shape of the document in a block, as the framework's getXmlFromBinary would read it, if
    that reader may be given the text: valid UTF-8, one element with its children, within
    StateTextLimits and at most maxBytes long, and written in the part of XML on which the check
    and the reader provably agree. Outside that part the reader goes its own way (an unknown
    entity is read up to the next ';', past quotes and tags; a character reference up to twelve
    characters of anything), so the check would count other elements than the reader builds:
    there it refuses. Refused too: a DOCTYPE, a processing instruction after the XML declaration,
    an unclosed comment or CDATA section, an unquoted attribute, a closing tag that does not match,
    an attribute whose name begins with "base64:" (the value tree would allocate the size its
    value declares, unread).
    Taken, besides elements and quoted attributes: the XML declaration, comments, CDATA sections,
    the five predefined entities and character references of Unicode scalar values, each closed
    by ';'.

    A block that is no saved state at all (too short, another magic number, no length) has no text
    and an empty shape: the reader refuses it itself without reading any text.
*/
std::optional<StateTextShape> shapeOfStateText (const void* data, int sizeInBytes,
                                                int maxBytes = StateTextLimits::maxBlockBytes);

/** An attribute value that holds a reference ("&quot;", "&#233;"), in the text of a block that
    shapeOfStateText takes: the element's place among the document's elements in the order their
    tags open and the attribute's place on it, both from 0, and where the value lies between its
    quotes, in bytes from the start of the text (after the block's magic number and length).
*/
struct ValueWithReferences
{
    int element = 0;
    int attribute = 0;
    size_t offset = 0;
    size_t length = 0;
};

/** Every such value in the block, in the order of the text; none at all when shapeOfStateText
    refuses the block (with the same maxBytes). The framework's reader builds a value one reference at a time, copying
   all it has each time, so the layer in front of it (StateTextReader.h) reads these itself.
*/
std::optional<std::vector<ValueWithReferences>> valuesWithReferences (const void* data, int sizeInBytes,
                                                                      int maxBytes = StateTextLimits::maxBlockBytes);
