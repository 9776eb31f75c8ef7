// The render tool's output files: new hidden files beside their destinations, finished files
// renamed over them, and the quiet frames of an automatic tail held aside in a hidden file.

#include "tools/render/output/HeldFrames.h"
#include "tools/render/output/HiddenFile.h"
#include "tools/render/output/PendingFiles.h"
#include "tools/render/output/UnfinishedFiles.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#if ! defined(_WIN32)
# include <sys/wait.h>
# include <unistd.h>
#endif

namespace
{
using kelmsfold::render::HeldFrames;
using kelmsfold::render::Status;

// A value that names its channel and its frame in the whole stream.
float valueOf (int channel, juce::int64 frame)
{
    return static_cast<float> (static_cast<juce::int64> (channel) * 1000000 + frame);
}

// A block of frames [first, first + count) of that stream, after a few frames of padding.
juce::AudioBuffer<float> framesOf (int numChannels, juce::int64 first, int count, int padding)
{
    juce::AudioBuffer<float> block (numChannels, padding + count);
    block.clear();

    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < count; ++i)
            block.setSample (channel, padding + i, valueOf (channel, first + i));

    return block;
}
} // namespace

TEST (RenderToolParts, AFailedRenameKeepsTheFinishedFileAndSaysWhere)
{
    // A folder where the file should go cannot be replaced: the finished file stays under its
    // hidden name, which the message gives, and the folder is untouched.
    const auto root = juce::File::createTempFile ("rename");
    const auto destination = root.getChildFile ("taken.wav");
    ASSERT_TRUE (destination.getChildFile ("inside.txt").create());

    juce::File temporary;
    {
        kelmsfold::render::PendingFiles files;
        ASSERT_TRUE (files
                         .write (destination,
                                 [] (juce::OutputStream& stream)
                                 { return stream.writeText ("finished", false, false, nullptr); })
                         .ok());
        const auto hidden = root.findChildFiles (juce::File::findFiles, false, ".taken.wav.partial-*");
        ASSERT_EQ (hidden.size(), 1);
        temporary = hidden[0];
        const auto committed = files.commit();
        ASSERT_FALSE (committed.ok());
        EXPECT_TRUE (committed.problem().message.startsWith ("cannot replace " + destination.getFullPathName() + ": "))
            << committed.problem().message;
        EXPECT_TRUE (
            committed.problem().message.endsWith ("; the finished file is kept as " + temporary.getFullPathName()))
            << committed.problem().message;
    }

    EXPECT_EQ (temporary.loadFileAsString(), "finished");
    EXPECT_TRUE (destination.getChildFile ("inside.txt").existsAsFile());
    root.deleteRecursively();
}

// Stretches held and released as an automatic tail does: released frames come out in order, bit
// for bit, across the file's internal moves; a release lets go of whatever it does not hand on,
// so that the next stretch starts afresh; and the file goes with the object.
TEST (RenderToolParts, HeldFramesComeBackInOrderAndTheirFileGoes)
{
    struct Step
    {
        std::vector<int> holds; // the sizes of the blocks held, in order
        juce::int64 release; // how many of them to hand on
    };

    struct Case
    {
        const char* name;
        int numChannels;
        std::vector<Step> steps;
    };

    const Case cases[] {
        { "one frame", 1, { { { 1 }, 1 } } },
        { "blocks across the file's moves", 2, { { { 5000, 5000, 5000 }, 15000 } } },
        { "part of a stretch, then a new one", 2, { { { 100 }, 40 }, { { 7, 300 }, 307 } } },
        { "a stretch let go, then one kept", 1, { { { 9000 }, 0 }, { { 10 }, 10 } } },
        { "more asked for than held", 2, { { { 20 }, 1000 } } },
    };

    const auto folder = juce::File::createTempFile ("held");
    ASSERT_TRUE (folder.createDirectory());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::int64 streamFrame = 0;
        {
            HeldFrames held (folder.getChildFile ("out.wav"), c.numChannels);

            for (const auto& step : c.steps)
            {
                const auto first = streamFrame;

                for (const auto size : step.holds)
                {
                    ASSERT_TRUE (held.hold (framesOf (c.numChannels, streamFrame, size, 3), 3, size).ok());
                    streamFrame += size;
                }

                ASSERT_EQ (held.size(), streamFrame - first);
                const auto expected = std::min (step.release, held.size());
                juce::int64 next = first;
                const auto released = held.release (
                    step.release,
                    [&] (const juce::AudioBuffer<float>& block, int count) -> Status
                    {
                        for (int channel = 0; channel < c.numChannels; ++channel)
                            for (int i = 0; i < count; ++i)
                                if (std::not_equal_to<float>() (block.getSample (channel, i),
                                                                valueOf (channel, next + i)))
                                    return kelmsfold::render::failureProblem ("frame " + juce::String (next + i));

                        next += count;
                        return kelmsfold::render::done();
                    });

                ASSERT_TRUE (released.ok()) << released.problem().message;
                EXPECT_EQ (next - first, expected);
                EXPECT_EQ (held.size(), 0);
            }
        }

        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0)
            << "the held frames' file goes with them";
    }

    // Nowhere to write: the problem names the file.
    HeldFrames nowhere (folder.getChildFile ("missing").getChildFile ("out.wav"), 1);
    const auto refused = nowhere.hold (framesOf (1, 0, 10, 0), 0, 10);
    ASSERT_FALSE (refused.ok());
    EXPECT_TRUE (refused.problem().message.startsWith ("cannot write " + folder.getFullPathName()))
        << refused.problem().message;
    folder.deleteRecursively();
}

// What may already be at a hidden file's name: someone's file, a link to the user's file, a link to
// where no file is (a file made through it would appear there). None is opened or followed: the
// next name is drawn, and the destination, the link and what it points to keep what they had.
TEST (RenderToolParts, AHiddenFileIsANewFileAndFollowsNoLink)
{
    const auto root = juce::File::createTempFile ("hidden");
    const auto destination = root.getChildFile ("out.wav");
    const auto taken = root.getChildFile (".out.wav.partial-taken");
    const auto usersFile = root.getChildFile ("elsewhere/recording.wav");
    const auto nowhere = root.getChildFile ("elsewhere/planted.wav");

    struct Case
    {
        const char* what;
        juce::File linkTo; // none: a plain file at the name
    };

    const Case cases[] { { "a file", {} }, { "a link to a file", usersFile }, { "a link to no file", nowhere } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (usersFile.getParentDirectory().createDirectory());
        ASSERT_TRUE (destination.replaceWithText ("the user's old render"));
        ASSERT_TRUE (usersFile.replaceWithText ("the user's recording"));
        ASSERT_TRUE (c.linkTo == juce::File() ? taken.replaceWithText ("someone's")
                                              : c.linkTo.createSymbolicLink (taken, false));

        const juce::StringArray names { "taken", "free" };
        int drawn = 0;
        auto created = kelmsfold::render::HiddenFile::createBeside (destination, [&] { return names[drawn++]; });
        ASSERT_TRUE (created.ok()) << created.problem().message;
        EXPECT_EQ (drawn, 2);
        EXPECT_EQ (created.value()->getFile(), root.getChildFile (".out.wav.partial-free"));
        EXPECT_TRUE (created.value()->write ("new bytes", 9));
        created.value().reset();

        EXPECT_EQ (root.getChildFile (".out.wav.partial-free").loadFileAsString(), "new bytes");
        EXPECT_EQ (destination.loadFileAsString(), "the user's old render");
        EXPECT_EQ (usersFile.loadFileAsString(), "the user's recording");
        EXPECT_FALSE (nowhere.exists());

        if (c.linkTo == juce::File())
            EXPECT_EQ (taken.loadFileAsString(), "someone's");
        else
            EXPECT_EQ (taken.getLinkedTarget(), c.linkTo);

        ASSERT_TRUE (root.deleteRecursively());
    }

    // Names from the system's random source: 16 hexadecimal digits, a new one each time.
    const auto first = kelmsfold::render::HiddenFile::randomName();
    EXPECT_TRUE (first.length() == 16 && first.containsOnly ("0123456789abcdef")) << first;
    EXPECT_NE (kelmsfold::render::HiddenFile::randomName(), first);
}

#if ! defined(_WIN32)
// What a second interruption removes as the process ends: the files still marked, wherever their
// marks moved, and none whose mark was let go (a file renamed, or kept after a failed rename).
// Marks come and go as jobs make and settle files, many more than there are slots at once. The
// removal ends a process, so it runs in a child of this one.
TEST (RenderToolParts, ASecondInterruptionRemovesTheFilesStillMarkedAndNoOthers)
{
    using kelmsfold::render::UnfinishedFile;
    const auto root = juce::File::createTempFile ("unfinished");
    ASSERT_TRUE (root.createDirectory());
    const auto settled = root.getChildFile ("settled");
    const auto unfinished = root.getChildFile (".out.wav.partial-1");
    const auto moved = root.getChildFile (".plot.png.partial-2");
    const auto kept = root.getChildFile (".p.vstpreset.partial-3");

    for (const auto& each : { settled, unfinished, moved, kept })
        ASSERT_TRUE (each.create());

    const auto child = fork();
    ASSERT_GE (child, 0);

    if (child == 0)
    {
        bool marked = true;

        for (int i = 0; i < 100; ++i)
            marked = UnfinishedFile (settled).isMarked() && marked;

        UnfinishedFile stillUnfinished (unfinished), keptFile (kept), after;
        {
            // The mark goes with the move; the end of what it moved from does not let go of it.
            UnfinishedFile before (moved);
            after = std::move (before);
        }
        keptFile.forget();
        marked = marked && stillUnfinished.isMarked() && after.isMarked();
        kelmsfold::render::removeUnfinishedFiles();
        _exit (marked ? 0 : 1);
    }

    int status = 0;
    ASSERT_EQ (waitpid (child, &status, 0), child);
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << "every mark taken where it should be";
    EXPECT_FALSE (unfinished.exists());
    EXPECT_FALSE (moved.exists());
    EXPECT_TRUE (kept.existsAsFile());
    EXPECT_TRUE (settled.existsAsFile());
    root.deleteRecursively();
}
#endif
