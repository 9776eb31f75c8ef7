// Opens the built module the way a VST3 host does, with the SDK's own interfaces only.

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstunits.h"
#include "pluginterfaces/vst/vsttypes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>

#if defined(_WIN32)
# include <windows.h>
#else
# include <dlfcn.h>
#endif

using namespace Steinberg;

namespace
{
// Taking the array by reference with length 5 accepts exactly a four-character literal plus its
// terminator; a literal of another length does not compile. The first character lands in the top
// byte, so "Qlmr" gives 0x516C6D72.
constexpr uint32 fourCharCode (const char (&code)[5])
{
    // The cast through uint8 comes first because plain char may be signed: a character above 0x7F
    // would otherwise be sign-extended and set the bits of its neighbours.
    return (static_cast<uint32> (static_cast<uint8> (code[0])) << 24)
        | (static_cast<uint32> (static_cast<uint8> (code[1])) << 16)
        | (static_cast<uint32> (static_cast<uint8> (code[2])) << 8)
        | static_cast<uint32> (static_cast<uint8> (code[3]));
}

// The VST3 SDK that each JUCE release bundles, as its classes report it. A module built against
// another SDK than the framework's own would report another string.
std::string expectedSdkVersion()
{
    const std::pair<const char*, const char*> sdkOfJuce[] {
        { "7.0.5", "VST 3.7.2" },
        { "8.0.9", "VST 3.7.12" },
    };

    for (const auto& [juce, sdk] : sdkOfJuce)
        if (std::string (juce) == KELMSFOLD_JUCE_VERSION)
            return sdk;

    // This text equals no SDK version, so a JUCE release without a row in the table makes the
    // comparisons fail and names the release in the message. The literals are joined at compile
    // time, so the macro has to be a string literal.
    return "no SDK version known for JUCE " KELMSFOLD_JUCE_VERSION;
}

std::string binaryPath()
{
    const std::string bundle = KELMSFOLD_TEST_BUNDLE;
#if defined(_WIN32)
    return bundle + "/Contents/x86_64-win/KelmsfoldDelays.vst3";
#elif defined(__aarch64__)
    return bundle + "/Contents/aarch64-linux/KelmsfoldDelays.so";
#else
    return bundle + "/Contents/x86_64-linux/KelmsfoldDelays.so";
#endif
}

// Cuts each UTF-16 unit down to one char, which keeps the text only for ASCII, as all the expected
// names here are. The input must be zero-terminated.
std::string narrow (const char16* text)
{
    std::string result;

    for (; *text != 0; ++text)
        result += static_cast<char> (*text);

    return result;
}

// Loads the module, runs its platform's entry point and hands out the factory.
class Module
{
public:
    // Each step runs only if the one before it succeeded, and a failure leaves the members at
    // their defaults. Fatal gtest assertions cannot be used in a constructor, so SetUp reads the
    // members afterwards to tell which step failed.
    Module()
    {
#if defined(_WIN32)
        handle = LoadLibraryA (binaryPath().c_str());
        auto symbol = [this] (const char* name)
        { return reinterpret_cast<void*> (GetProcAddress ((HMODULE) handle, name)); };
        using InitDll = bool (*)();
        // The factory is asked for only after this entry point has returned true: a module that
        // does not export it leaves entered false and factory null.
        if (handle != nullptr)
            if (auto init = reinterpret_cast<InitDll> (symbol ("InitDll")))
                entered = init();
#else
        // RTLD_NOW resolves every symbol at load, so a missing one shows up here as a null handle
        // rather than in the middle of a test. RTLD_LOCAL keeps the module's symbols from serving
        // libraries loaded later.
        handle = dlopen (binaryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
        auto symbol = [this] (const char* name) { return dlsym (handle, name); };
        using ModuleEntry = bool (*) (void*);
        // The Linux entry point takes the library's own dlopen handle, so it can run only once
        // loading has succeeded.
        if (handle != nullptr)
            if (auto entry = reinterpret_cast<ModuleEntry> (symbol ("ModuleEntry")))
                entered = entry (handle);
#endif
        using GetFactory = IPluginFactory* (*) ();
        if (entered)
            if (auto get = reinterpret_cast<GetFactory> (symbol ("GetPluginFactory")))
                factory = get();
    }

    // Undoes the constructor in reverse. The factory's code lives in the module, so its reference
    // goes first, then the exit function runs, and only then is the library unloaded; unloading
    // earlier would leave the other two calls jumping into unmapped code.
    ~Module()
    {
        if (factory != nullptr)
            factory->release();

#if defined(_WIN32)
        using ExitDll = bool (*)();
        if (entered)
            if (auto exit =
                    reinterpret_cast<ExitDll> (reinterpret_cast<void*> (GetProcAddress ((HMODULE) handle, "ExitDll"))))
                exit();
        if (handle != nullptr)
            FreeLibrary ((HMODULE) handle);
#else
        using ModuleExit = bool (*)();
        // Exit is paired with a successful entry: a module whose entry point failed or was not
        // found is unloaded without it.
        if (entered)
            if (auto exit = reinterpret_cast<ModuleExit> (dlsym (handle, "ModuleExit")))
                exit();
        if (handle != nullptr)
            dlclose (handle);
#endif
    }

    void* handle = nullptr;
    bool entered = false;
    // Holds the reference that came from GetPluginFactory; the destructor gives it back, so tests
    // use the pointer without releasing it.
    IPluginFactory* factory = nullptr;
};

struct ExpectedClass
{
    // The class ID as four 32-bit values, the form FUID's getLong1 to getLong4 return, so the same
    // numbers hold whatever byte order the platform stores.
    uint32 words[4];
    const char* category;
};

// The position in this array is the class index asked of the factory, so the order is part of what
// is tested. The two IDs differ only in their second word.
const ExpectedClass expectedClasses[] {
    { { 0xABCDEF01, 0x9182FAEB, fourCharCode ("Qlmr"), fourCharCode ("Mrv3") }, "Audio Module Class" },
    { { 0xABCDEF01, 0x1234ABCD, fourCharCode ("Qlmr"), fourCharCode ("Mrv3") }, "Component Controller Class" },
};

class ModuleFactory : public testing::Test
{
protected:
    // A fatal failure here makes gtest skip the test body, so the tests can use module.factory
    // without checking it for null.
    void SetUp() override
    {
        ASSERT_NE (module.handle, nullptr) << binaryPath();
        ASSERT_TRUE (module.entered);
        ASSERT_NE (module.factory, nullptr);
    }

    // A successful query adds a reference that the caller must release; a refused one gives
    // nullptr and there is nothing to release.
    template <typename Interface>
    Interface* query()
    {
        void* result = nullptr;
        return module.factory->queryInterface (Interface::iid, &result) == kResultOk ? static_cast<Interface*> (result)
                                                                                     : nullptr;
    }

    // gtest builds a new fixture for each test, so each one loads the module afresh and lets go of
    // it at the end. Interfaces taken from it must be released before the test returns.
    Module module;
};
} // namespace

TEST_F (ModuleFactory, FactoryInfoNamesTheVendorOnly)
{
    PFactoryInfo info {};
    ASSERT_EQ (module.factory->getFactoryInfo (&info), kResultOk);
    EXPECT_STREQ (info.vendor, "Quillmere Audio");
    EXPECT_STREQ (info.url, "");
    EXPECT_STREQ (info.email, "");
    // Equality rather than a bit test: any further flag set beside kUnicode fails too. The next
    // line pins the numeric value a host sees, apart from the SDK's constant.
    EXPECT_EQ (info.flags, PFactoryInfo::kUnicode);
    EXPECT_EQ (info.flags, 16);
}

TEST_F (ModuleFactory, OffersTheProcessorThenTheController)
{
    // Fatal because the loop below asks for exactly the indexes 0 and 1.
    ASSERT_EQ (module.factory->countClasses(), 2);

    auto* factory2 = query<IPluginFactory2>();
    auto* factory3 = query<IPluginFactory3>();
    ASSERT_NE (factory2, nullptr);
    ASSERT_NE (factory3, nullptr);

    for (int32 index = 0; index < 2; ++index)
    {
        const auto& expected = expectedClasses[index];
        SCOPED_TRACE (expected.category);

        PClassInfo info {};
        ASSERT_EQ (module.factory->getClassInfo (index, &info), kResultOk);
        // FUID turns the stored bytes back into words by the platform's own layout, so this
        // comparison is independent of it; the raw bytes have a test of their own.
        const FUID cid = FUID::fromTUID (info.cid);
        EXPECT_EQ (cid.getLong1(), expected.words[0]);
        EXPECT_EQ (cid.getLong2(), expected.words[1]);
        EXPECT_EQ (cid.getLong3(), expected.words[2]);
        EXPECT_EQ (cid.getLong4(), expected.words[3]);
        EXPECT_EQ (info.cardinality, PClassInfo::kManyInstances);
        EXPECT_EQ (info.cardinality, 0x7FFFFFFF);
        EXPECT_STREQ (info.category, expected.category);
        EXPECT_STREQ (info.name, "KelmsfoldDelays");

        PClassInfo2 info2 {};
        ASSERT_EQ (factory2->getClassInfo2 (index, &info2), kResultOk);
        // All three generations of class record must carry the same ID, byte for byte, since a
        // host may read whichever it supports.
        EXPECT_EQ (std::memcmp (info2.cid, info.cid, sizeof (TUID)), 0);
        EXPECT_STREQ (info2.category, expected.category);
        EXPECT_STREQ (info2.name, "KelmsfoldDelays");
        EXPECT_EQ (info2.classFlags, 0u);
        EXPECT_STREQ (info2.subCategories, "Fx|Delay");
        EXPECT_STREQ (info2.vendor, "Quillmere Audio");
        EXPECT_STREQ (info2.version, "0.1.3");
        EXPECT_EQ (std::string (info2.sdkVersion), expectedSdkVersion());

        // In this record the name, vendor and version strings are UTF-16 and go through narrow,
        // while the category strings stay 8-bit and are compared directly.
        PClassInfoW infoW {};
        ASSERT_EQ (factory3->getClassInfoUnicode (index, &infoW), kResultOk);
        EXPECT_EQ (std::memcmp (infoW.cid, info.cid, sizeof (TUID)), 0);
        EXPECT_EQ (narrow (infoW.name), "KelmsfoldDelays");
        EXPECT_EQ (narrow (infoW.vendor), "Quillmere Audio");
        EXPECT_EQ (narrow (infoW.version), "0.1.3");
        EXPECT_EQ (narrow (infoW.sdkVersion), expectedSdkVersion());
        EXPECT_STREQ (infoW.subCategories, "Fx|Delay");
        EXPECT_EQ (infoW.classFlags, 0u);
    }

    factory2->release();
    factory3->release();
}

TEST_F (ModuleFactory, ProcessorClassIdBytesFollowTheComLayoutOnWindows)
{
    PClassInfo info {};
    ASSERT_EQ (module.factory->getClassInfo (0, &info), kResultOk);
    const auto* bytes = reinterpret_cast<const uint8*> (info.cid);

    // The last eight bytes are the two codes in order on every platform.
    EXPECT_EQ (std::string (reinterpret_cast<const char*> (bytes) + 8, 8), "QlmrMrv3");

#if COM_COMPATIBLE
    // COM stores the first word as one little-endian 32-bit value and the second as two
    // little-endian 16-bit halves: 0xABCDEF01 becomes 01 EF CD AB, and 0x9182FAEB becomes 82 91,
    // then EB FA.
    const uint8 expectedStart[] { 0x01, 0xEF, 0xCD, 0xAB, 0x82, 0x91, 0xEB, 0xFA };
#else
    // Without the COM layout both words are stored with the highest byte first, so the bytes read
    // as the hexadecimal numbers do.
    const uint8 expectedStart[] { 0xAB, 0xCD, 0xEF, 0x01, 0x91, 0x82, 0xFA, 0xEB };
#endif
    EXPECT_EQ (std::memcmp (bytes, expectedStart, sizeof (expectedStart)), 0);
}

namespace
{
struct ComponentInterface
{
    const char* name;
    const TUID& iid;
};

// Every interface the framework's audio processor component answers as itself.
const ComponentInterface componentInterfaces[] {
    { "FUnknown", FUnknown_iid },
    { "IPluginBase", IPluginBase_iid },
    { "IComponent", Vst::IComponent_iid },
    { "IAudioProcessor", Vst::IAudioProcessor_iid },
    { "IUnitInfo", Vst::IUnitInfo_iid },
    { "IConnectionPoint", Vst::IConnectionPoint_iid },
    { "IProcessContextRequirements", Vst::IProcessContextRequirements_iid },
};

// What `object` answers for `iid`, with the reference that comes with it; nullptr if nothing.
FUnknown* queried (FUnknown* object, const TUID iid)
{
    // The result may be viewed as FUnknown because every VST3 interface derives from it. That
    // pointer can still differ from the object's identity, which only a query for FUnknown_iid
    // gives.
    void* result = nullptr;
    return object->queryInterface (iid, &result) == kResultOk ? static_cast<FUnknown*> (result) : nullptr;
}
} // namespace

// A host may start from any interface of the processor component, and take any other from that:
// it is one object, with one identity (the FUnknown pointer), and its IComponent is the same one
// whichever way the host reaches it: the one whose setState checks the state.
TEST_F (ModuleFactory, TheProcessorIsOneObjectWhicheverInterfaceTheHostStartsFrom)
{
    PClassInfo processorClass {};
    ASSERT_EQ (module.factory->getClassInfo (0, &processorClass), kResultOk);

    for (const auto& start : componentInterfaces)
    {
        SCOPED_TRACE (std::string ("made as ") + start.name);
        void* made = nullptr;
        // Each pass makes a new instance, asked for directly as the starting interface, and owns
        // the reference that comes with it.
        ASSERT_EQ (module.factory->createInstance (processorClass.cid, start.iid, &made), kResultOk);
        auto* object = static_cast<FUnknown*> (made);
        // Both references are held through the inner loop, so the addresses compared there belong
        // to a living object.
        auto* identity = queried (object, FUnknown_iid);
        auto* component = queried (object, Vst::IComponent_iid);
        ASSERT_NE (identity, nullptr);
        ASSERT_NE (component, nullptr);

        // Covers every ordered pair, including an interface asked for itself: 7 starts times 7
        // targets.
        for (const auto& other : componentInterfaces)
        {
            SCOPED_TRACE (std::string ("through ") + other.name);
            auto* through = queried (object, other.iid);
            ASSERT_NE (through, nullptr);

            auto* throughIdentity = queried (through, FUnknown_iid);
            auto* throughComponent = queried (through, Vst::IComponent_iid);
            EXPECT_EQ (throughIdentity, identity);
            EXPECT_EQ (throughComponent, component);

            // The expectations above do not stop the test, so an answer may be null here; each one
            // that is not carries its own reference.
            for (auto* answer : { through, throughIdentity, throughComponent })
                if (answer != nullptr)
                    answer->release();
        }

        // The framework answers its class ID with its own object, whose setState reads the state
        // unchecked: the component either refuses it or is that one object too.
        if (auto* asClass = queried (object, processorClass.cid))
        {
            auto* classIdentity = queried (asClass, FUnknown_iid);
            EXPECT_EQ (classIdentity, identity) << "the class ID gives another object";
            classIdentity->release();
            asClass->release();
        }

        component->release();
        identity->release();
        object->release();
    }
}

#if defined(__linux__)
TEST (ModuleExports, OnlyTheVst3EntryPoints)
{
    // The -D option lists the dynamic symbol table, which is what a loader sees, and
    // --defined-only leaves out the symbols the module imports. The quotes keep a path with spaces
    // in one piece.
    const auto command = "nm -D --defined-only \"" + binaryPath() + "\"";
    // The deleter closes the pipe on every way out, including an early return from a failed
    // assertion.
    std::unique_ptr<FILE, int (*) (FILE*)> pipe (popen (command.c_str(), "r"), pclose);
    ASSERT_NE (pipe, nullptr);

    std::set<std::string> exported;
    char line[1024];

    while (fgets (line, sizeof (line), pipe.get()) != nullptr)
    {
        std::string text (line);
        // Without this the line ending that fgets keeps would become part of the symbol name.
        text.erase (text.find_last_not_of ("\r\n") + 1);
        // A line such as "0000000000012340 T ModuleEntry" has its last space at index 18, so the
        // type letter is at 17 and the name starts at 19.
        const auto lastSpace = text.find_last_of (' ');
        const auto type = lastSpace >= 2 ? text[lastSpace - 1] : ' ';

        // Version-definition entries (type A) name the version node, not a symbol.
        if (type != 'A')
            exported.insert (text.substr (lastSpace + 1));
    }

    // Comparing whole sets fails on a missing entry point as well as on an extra symbol. If nm
    // cannot be run the set stays empty, which fails here too.
    EXPECT_EQ (exported, (std::set<std::string> { "GetPluginFactory", "ModuleEntry", "ModuleExit" }));
}
#endif
