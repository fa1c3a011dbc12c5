#include "background/dockicon.h"

#import <AppKit/AppKit.h>

void showInDock(bool shown)
{
    // Accessory: no Dock icon and no menu bar, yet windows may still appear.
    [NSApp setActivationPolicy:shown ? NSApplicationActivationPolicyRegular : NSApplicationActivationPolicyAccessory];
}
