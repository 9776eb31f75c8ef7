#pragma once

#include "processor/StateTextCheck.h"

#include <juce_core/juce_core.h>

#include <memory>

/** The document in a saved block, as the framework's AudioProcessor::getXmlFromBinary reads it,
    in time linear in the block's length.

    The framework's reader builds an attribute's value by appending to a string that grows by
    what each piece needs and no more, and finds the string's end each time by walking it: a value
    of n references ("&quot;" for each quote a save writes) costs time that grows with n squared,
    a few hundred milliseconds for one of 1 MB. So each value that holds a reference is read here:
    the reader is handed the text with those values left empty, and each is then given what the
    reader would have made of it. Everything else is the framework's reading, unchanged.

    Only for blocks that shapeOfStateText takes within maxBytes (others give nullptr, unread): in those a reference is
    one of the five predefined entities or a character reference, read here exactly as the reader
    reads it. One difference remains: an attribute that repeats a name already on its element
    reads empty when its value holds a reference. The restore keeps only the first of each name.
*/
std::unique_ptr<juce::XmlElement> readStateText (const void* data, int sizeInBytes,
                                                 int maxBytes = StateTextLimits::maxBlockBytes);
