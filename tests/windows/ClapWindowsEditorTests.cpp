// The Windows CLAP module's editor as a Win32 host shows it, under Wine: the module loaded with
// LoadLibrary, its editor put in a window of the host's, shown, resized, hidden and closed, again
// and again, with this program's thread running the Win32 message loop, as a host's GUI thread
// does and as CLAP has every gui call made on it. The editor's window is a child of the host's
// made on that thread, and the framework's messages run there too: an editor that never opens,
// hangs waiting for a thread of its own, or outlives its close fails here.

#include "clap/entry.h"
#include "clap/ext/gui.h"
#include "clap/plugin-factory.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <chrono>
#include <cstring>
#include <cwchar>
#include <vector>

namespace
{
// Every call into the plug-in and every window here is on this thread, which runs the loop.
void runMessageLoop (std::chrono::milliseconds duration)
{
    const auto end = std::chrono::steady_clock::now() + duration;

    while (std::chrono::steady_clock::now() < end)
    {
        MSG message;

        while (PeekMessageW (&message, nullptr, 0, 0, PM_REMOVE) != 0)
        {
            TranslateMessage (&message);
            DispatchMessageW (&message);
        }

        Sleep (1);
    }
}

// What the host hears from the editor: the sizes it asks for, all taken.
struct HostState
{
    int resizeRequests = 0;
};

const clap_host_gui_t hostGui {
    [] (const clap_host_t*) {},
    [] (const clap_host_t* host, uint32_t, uint32_t)
    {
        ++static_cast<HostState*> (host->host_data)->resizeRequests;
        return true;
    },
    [] (const clap_host_t*) { return false; },
    [] (const clap_host_t*) { return false; },
    [] (const clap_host_t*, bool) {},
};

// The host's window, for the editor to be a child of.
class HostWindow
{
public:
    HostWindow()
    {
        WNDCLASSW windowClass {};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW (nullptr);
        windowClass.lpszClassName = L"KelmsfoldClapTestHost";
        RegisterClassW (&windowClass);
        window = CreateWindowExW (0, windowClass.lpszClassName, L"CLAP host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                  1400, 1000, nullptr, nullptr, windowClass.hInstance, nullptr);
    }

    ~HostWindow()
    {
        if (window != nullptr)
            DestroyWindow (window);
    }

    HostWindow (const HostWindow&) = delete;
    HostWindow& operator= (const HostWindow&) = delete;

    HWND get() const { return window; }

    clap_window_t clapWindow() const
    {
        clap_window_t parent {};
        parent.api = CLAP_WINDOW_API_WIN32;
        parent.win32 = window;
        return parent;
    }

    // The plug-in's windows inside the host's.
    std::vector<HWND> children() const
    {
        std::vector<HWND> found;

        for (auto* child = GetWindow (window, GW_CHILD); child != nullptr; child = GetWindow (child, GW_HWNDNEXT))
            found.push_back (child);

        return found;
    }

private:
    HWND window = nullptr;
};

// The threads of this process that own a hidden message window of the framework's (titled
// "JUCEWindow"), to which the framework posts its messages: the thread whose loop runs them.
std::vector<DWORD> threadsOfFrameworksMessageWindows()
{
    std::vector<DWORD> threads;
    EnumWindows (
        [] (HWND candidate, LPARAM result)
        {
            DWORD process = 0;
            const auto thread = GetWindowThreadProcessId (candidate, &process);
            std::array<wchar_t, 32> title {};
            GetWindowTextW (candidate, title.data(), static_cast<int> (title.size()));

            if (process == GetCurrentProcessId() && std::wcscmp (title.data(), L"JUCEWindow") == 0)
                reinterpret_cast<std::vector<DWORD>*> (result)->push_back (thread);

            return TRUE;
        },
        reinterpret_cast<LPARAM> (&threads));
    return threads;
}

class ClapWindowsEditor : public testing::Test
{
protected:
    void SetUp() override
    {
        module = LoadLibraryW (KELMSFOLD_CLAP_MODULE_W);
        ASSERT_NE (module, nullptr) << "LoadLibrary failed: " << GetLastError();
        entry = reinterpret_cast<const clap_plugin_entry_t*> (GetProcAddress (module, "clap_entry"));
        ASSERT_NE (entry, nullptr);
        ASSERT_TRUE (entry->init (KELMSFOLD_CLAP_MODULE));
        initialised = true;
        const auto* factory = static_cast<const clap_plugin_factory_t*> (entry->get_factory (CLAP_PLUGIN_FACTORY_ID));
        ASSERT_NE (factory, nullptr);
        plugin = factory->create_plugin (factory, &host, factory->get_plugin_descriptor (factory, 0)->id);
        ASSERT_NE (plugin, nullptr);
        ASSERT_TRUE (plugin->init (plugin));
        gui = static_cast<const clap_plugin_gui_t*> (plugin->get_extension (plugin, CLAP_EXT_GUI));
        ASSERT_NE (gui, nullptr);
        ASSERT_NE (window.get(), nullptr);
    }

    void TearDown() override
    {
        if (plugin != nullptr)
            plugin->destroy (plugin);

        if (initialised)
            entry->deinit();

        if (module != nullptr)
            FreeLibrary (module);
    }

    HostState state;
    const clap_host_t host {
        CLAP_VERSION_INIT,
        &state,
        "KelmsfoldClapWindowsEditorTests",
        "",
        "",
        "1",
        [] (const clap_host_t*, const char* id) -> const void*
        { return id != nullptr && std::strcmp (id, CLAP_EXT_GUI) == 0 ? &hostGui : nullptr; },
        [] (const clap_host_t*) {},
        [] (const clap_host_t*) {},
        [] (const clap_host_t*) {},
    };
    HostWindow window;
    HMODULE module = nullptr;
    const clap_plugin_entry_t* entry = nullptr;
    bool initialised = false;
    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_gui_t* gui = nullptr;
};

TEST_F (ClapWindowsEditor, OpensInTheHostsWindowResizesAndClosesAgainAndAgain)
{
    const char* api = nullptr;
    bool floating = true;
    ASSERT_TRUE (gui->get_preferred_api (plugin, &api, &floating));
    EXPECT_STREQ (api, CLAP_WINDOW_API_WIN32);
    EXPECT_FALSE (floating);
    // The host's GUI thread is the framework's message thread: no thread of the module's own.
    EXPECT_EQ (threadsOfFrameworksMessageWindows(), std::vector<DWORD> { GetCurrentThreadId() });

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE (round);
        ASSERT_TRUE (gui->create (plugin, CLAP_WINDOW_API_WIN32, false));
        const auto parent = window.clapWindow();
        ASSERT_TRUE (gui->set_parent (plugin, &parent));
        ASSERT_TRUE (gui->show (plugin));
        runMessageLoop (std::chrono::milliseconds (300));

        const auto children = window.children();
        ASSERT_EQ (children.size(), 1u);
        const auto editorWindow = children.front();
        EXPECT_TRUE (IsWindowVisible (editorWindow));
        // Made on the host's GUI thread, whose loop dispatches its messages.
        EXPECT_EQ (GetWindowThreadProcessId (editorWindow, nullptr), GetCurrentThreadId());

        uint32_t width = 0;
        uint32_t height = 0;
        ASSERT_TRUE (gui->get_size (plugin, &width, &height));
        RECT client {};
        GetClientRect (editorWindow, &client);
        EXPECT_EQ (client.right - client.left, static_cast<LONG> (width));
        EXPECT_EQ (client.bottom - client.top, static_cast<LONG> (height));

        // A size of the host's, as the editor adjusts it, taken by the editor's window.
        width = 1300;
        height = 900;
        ASSERT_TRUE (gui->adjust_size (plugin, &width, &height));
        ASSERT_TRUE (gui->set_size (plugin, width, height));
        runMessageLoop (std::chrono::milliseconds (100));
        GetClientRect (editorWindow, &client);
        EXPECT_EQ (client.right - client.left, static_cast<LONG> (width));
        EXPECT_EQ (client.bottom - client.top, static_cast<LONG> (height));

        ASSERT_TRUE (gui->hide (plugin));
        runMessageLoop (std::chrono::milliseconds (50));
        EXPECT_FALSE (IsWindowVisible (editorWindow));
        gui->destroy (plugin);
        runMessageLoop (std::chrono::milliseconds (50));
        EXPECT_FALSE (IsWindow (editorWindow)) << "the editor's window outlived its close";
    }
}
} // namespace
