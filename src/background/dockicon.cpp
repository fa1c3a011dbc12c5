#include "background/dockicon.h"

void showInDock(bool) { }
