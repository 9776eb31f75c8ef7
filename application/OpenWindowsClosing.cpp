#include "application/OpenWindowsClosing.h"

#include <juce_gui_basics/juce_gui_basics.h>

bool dismissOpenWindows()
{
    // Menus are modal components too: counted before they go.
    auto* modalManager = juce::ModalComponentManager::getInstanceWithoutCreating();
    const auto anyModal = modalManager != nullptr && modalManager->getNumModalComponents() > 0;

    // Menus first, submenus with them, so that no menu is left over a dialog that goes.
    juce::PopupMenu::dismissAllActiveMenus();

    auto& desktop = juce::Desktop::getInstance();

    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* tooltip = dynamic_cast<juce::TooltipWindow*> (desktop.getComponent (i)))
            tooltip->hideTip();

    if (modalManager != nullptr)
        modalManager->cancelAllModalComponents();

    return anyModal;
}

void deleteOpenWindowsNow()
{
    dismissOpenWindows();

    // Until its next update the manager still holds what it was given to delete; deleting the
    // manager deletes those. JUCE makes a new one should anything ask for it later.
    if (juce::ModalComponentManager::getInstanceWithoutCreating() != nullptr)
        juce::ModalComponentManager::deleteInstance();
}
