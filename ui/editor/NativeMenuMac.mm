// The AppKit presenter: an NSMenu popped up in the native view of the anchor's window.
#include "ui/editor/NativeMenu.h"

#import <AppKit/AppKit.h>

// Receives the chosen item and passes its tag to fn.
@interface BrevokMenuTarget : NSObject
{
@public
    std::function<void (int)> fn;
}
- (void) pick: (id) sender;
@end

@implementation BrevokMenuTarget
- (void) pick: (id) sender
{
    if (fn)
        fn ((int) [(NSMenuItem*) sender tag]);
}
@end

namespace
{
// Under manual reference counting the objects made here are ours to release.
void releaseObject (id object)
{
#if ! __has_feature(objc_arc)
    [object release];
#else
    (void) object;
#endif
}

NSView* nativeViewOf (juce::Component& anchor)
{
    if (auto* peer = anchor.getPeer())
        return (__bridge NSView*) peer->getNativeHandle();
    return nil;
}

class AppKitMenu : public NativeMenu
{
public:
    bool isAvailableFor (juce::Component& anchor) override
    {
        return nativeViewOf (anchor) != nil;
    }

    void show (juce::Component& anchor, const std::vector<Item>& items, std::function<void (int)> onChoice) override
    {
        NSView* view = nativeViewOf (anchor);
        if (view == nil)
            return;

        // The anchor's bounds in the view's points, before the menu takes over the loop.
        auto* peer = anchor.getPeer();
        auto& top = peer->getComponent();
        const auto area = top.getLocalArea (&anchor, anchor.getLocalBounds()).toFloat() * top.getDesktopScaleFactor();

        @autoreleasepool
        {
            BrevokMenuTarget* target = [[BrevokMenuTarget alloc] init];
            target->fn = std::move (onChoice);

            NSMenu* menu = [[NSMenu alloc] initWithTitle: @""];
            [menu setAutoenablesItems: NO];

            for (const auto& item : items)
            {
                if (item.separator)
                {
                    [menu addItem: [NSMenuItem separatorItem]];
                    continue;
                }

                NSString* title = [NSString stringWithUTF8String: item.text.toRawUTF8()];
                NSMenuItem* entry = [[NSMenuItem alloc] initWithTitle: title
                                                               action: @selector (pick:)
                                                        keyEquivalent: @""];
                [entry setTarget: target];
                [entry setTag: (NSInteger) item.id];
                [entry setEnabled: item.enabled ? YES : NO];
                [entry setState: item.ticked ? NSControlStateValueOn : NSControlStateValueOff];
                [menu addItem: entry];
                releaseObject (entry);
            }

            const CGFloat x = (CGFloat) area.getRight() - [menu size].width;
            CGFloat y = (CGFloat) area.getBottom() + 2;
            if (! [view isFlipped])
                y = [view bounds].size.height - y;

            // Runs the menu's own loop; a choice reaches the target before this returns.
            [menu popUpMenuPositioningItem: nil atLocation: NSMakePoint (x, y) inView: view];

            releaseObject (menu);
            releaseObject (target);
        }
    }
};
} // namespace

NativeMenu& NativeMenu::system()
{
    static AppKitMenu presenter;
    return presenter;
}
