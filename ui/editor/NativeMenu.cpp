/*
 * Supplies the presenter for platforms other than Apple's: one static object that reports itself
 * unavailable and ignores requests to show a menu.
 */
#include "ui/editor/NativeMenu.h"

// macOS has its own presenter in NativeMenuMac.mm.
#if ! defined(__APPLE__)
namespace
{
class NoNativeMenu : public NativeMenu
{
public:
    bool isAvailableFor (juce::Component&) override { return false; }
    void show (juce::Component&, const std::vector<Item>&, std::function<void (int)>) override {}
};
} // namespace

NativeMenu& NativeMenu::system()
{
    static NoNativeMenu presenter;
    return presenter;
}
#endif
