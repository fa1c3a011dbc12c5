#pragma once

// Window-level behaviours that buildUi wires up: the side panel, full screen,
// the language choice.

#include <QString>

class QMainWindow;
class QPushButton;
class QWidget;

// Shows the side panel when it is hidden and hides it otherwise.
void toggleSidePanel(QWidget *sidePanel, QPushButton *panelToggleButton);

// Enters full screen with only the preview column left, or returns to the
// normal window with the side panel as it was before.
void toggleFullScreen(QMainWindow *window, QWidget *headerBar, QWidget *sidePanel,
                      QPushButton *panelToggleButton, QPushButton *fullScreenButton);

// Stores a new display language and tells the user it applies after a restart,
// or that it could not be stored; choosing the stored one again does nothing.
void chooseDisplayLanguage(QWidget *window, const QString &language);
