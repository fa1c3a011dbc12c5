#pragma once

// The rows of the camera's hardware controls in the side panel: one per
// control the bound camera offers, built when its controls are read and
// updated in place while only values change. A row's edits go to the camera
// through the channel; what the camera holds comes back the same way.

#include "nativecameracontrols.h"

#include <QHash>
#include <QObject>

class CameraControlChannel;
class QCheckBox;
class QLabel;
class QSlider;
class QSpinBox;
class QVBoxLayout;

class ControlPanel : public QObject
{
    Q_OBJECT

public:
    // Rows of colour and exposure controls go into colourLayout, of zoom and
    // focus into lensLayout; their widgets belong to those layouts' widgets.
    ControlPanel(CameraControlChannel &channel, QVBoxLayout *colourLayout, QVBoxLayout *lensLayout,
                 QObject *parent = nullptr);

    // Rows anew for the channel's controls; without controls, the reason.
    void rebuild();
    // Only the prompt that no camera's controls were read.
    void clear();

signals:
    // A write the camera refused, for the status card.
    void note(const QString &text);

private:
    struct Row
    {
        QSlider *slider = nullptr;
        QSpinBox *spinBox = nullptr;
        QCheckBox *automatic = nullptr;
        QLabel *hint = nullptr;
    };

    void showValues();
    void addNamedRow(const NativeControlDescriptor &descriptor);
    void showRefusal(const ControlId &id, bool automaticMode);

    CameraControlChannel &channel;
    QVBoxLayout *colourLayout = nullptr;
    QVBoxLayout *lensLayout = nullptr;
    QHash<ControlId, Row> rows;
};
