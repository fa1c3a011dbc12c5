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
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;
class QVBoxLayout;
class QWidget;

// Where the panel puts its rows; the widgets belong to these layouts' widgets.
struct ControlPanelPlaces
{
    QVBoxLayout *colour = nullptr; // the named colour and exposure controls
    QVBoxLayout *lens = nullptr; // zoom and focus
    QVBoxLayout *other = nullptr; // every other control, in a group per class of the driver's
};

class ControlPanel : public QObject
{
    Q_OBJECT

public:
    ControlPanel(CameraControlChannel &channel, const ControlPanelPlaces &places, QObject *parent = nullptr);

    // Rows anew for the channel's controls; without controls, the reason.
    void rebuild();
    // Only the prompt that no camera's controls were read.
    void clear();

signals:
    // A write the camera refused, for the status card.
    void note(const QString &text);
    // Whether the camera has controls beyond the named ones, after a rebuild.
    void otherControlsShown(bool shown);

private:
    struct Row
    {
        QSlider *slider = nullptr;
        QSpinBox *spinBox = nullptr;
        QCheckBox *automatic = nullptr;
        QLabel *hint = nullptr;
    };

    // The widgets of a control beyond the named ones; which are set depends on its type.
    struct OtherRow
    {
        QWidget *editor = nullptr; // enabled while the control can be changed
        QSpinBox *spinBox = nullptr;
        QSlider *slider = nullptr;
        QLineEdit *line = nullptr;
        QCheckBox *check = nullptr;
        QComboBox *combo = nullptr;
        QLabel *valueLabel = nullptr;
    };

    void showValues();
    // The slider and the spin box show one value; either writes it.
    void writeFromSliderAndSpinBox(const ControlId &id, QSlider *slider, QSpinBox *spinBox);
    bool sameControls(const QList<NativeControlDescriptor> &list) const;
    void addNamedRow(const NativeControlDescriptor &descriptor);
    void addOtherRow(const NativeControlDescriptor &descriptor, QVBoxLayout *groupLayout);
    void showNamedValue(const Row &row, const NativeControlDescriptor &descriptor);
    void showOtherValue(const OtherRow &row, const NativeControlDescriptor &descriptor);
    void showRefusal(const ControlId &id, bool automaticMode);

    CameraControlChannel &channel;
    ControlPanelPlaces places;
    QHash<ControlId, Row> rows;
    QHash<ControlId, OtherRow> otherRows;
};
