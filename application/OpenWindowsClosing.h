#pragma once

// What is open over the application's window when it quits: popup menus, tooltips, the audio
// settings dialog, file choosers, message boxes, any other modal component.
//
// JUCE deletes a dismissed modal component at the modal manager's next asynchronous update, a turn
// of the message loop later. What is still there when the loop stops is deleted at shutdown with
// the manager itself, after the application's window and the audio device manager it owns: the
// settings dialog then unregisters itself from the freed device manager. Both calls are for the
// message thread, before the window goes.

/** Dismisses everything open, as Escape would. Returns whether a modal component was among it:
    then JUCE deletes it at the next turn of the message loop, and the window must wait for that.
*/
bool dismissOpenWindows();

/** For when the message loop has stopped: dismisses everything open and deletes now what JUCE
    would delete at its next update (the dialogs it was given to delete, the menus' windows).
    Whatever owns a modal component itself (the file chooser its dialog) must have deleted it.
*/
void deleteOpenWindowsNow();
