#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <memory>

// Opens the plug-in's editor as a host opens its window and closes it again, twice: it opens at
// the plug-in's size, and the host knows it while it is open and not after.
inline void expectEditorOpensAtItsSizeAndCloses (juce::AudioPluginInstance& plugin)
{
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getWidth(), 1120);
        EXPECT_EQ (editor->getHeight(), 760);
        EXPECT_EQ (plugin.getActiveEditor(), editor.get());
        editor.reset();
        EXPECT_EQ (plugin.getActiveEditor(), nullptr);
    }
}
