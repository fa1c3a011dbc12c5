#pragma once

// One camera's hardware controls and its preset, with or without a window:
// binds the camera's controls, saves, applies and restores them, applies the
// preset whenever the camera connects and after the system wakes (when the
// preset asks to be), and keeps it against changes from outside (when asked
// to), giving up on a control that keeps being undone. The window owns one
// for the camera it shows; the background keeper one per camera it keeps.
// Every request reaches the camera through the keeper's channel, off the
// GUI thread; results come back as notes.

#include "cameracontrolchannel.h"
#include "mainwindow/settingsstore.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>

#include <memory>

class ControlKeeper : public QObject
{
    Q_OBJECT

public:
    // Over the platform's back end.
    explicit ControlKeeper(QObject *parent = nullptr);
    explicit ControlKeeper(std::unique_ptr<NativeCameraControls> backEnd, QObject *parent = nullptr);

    CameraControlChannel &channel() { return *controlChannel; }
    const CameraControlChannel &channel() const { return *controlChannel; }
    // The camera bound last (its description and id), also while its
    // controls are still being read; empty after release().
    QString deviceName() const { return boundName; }
    QByteArray deviceId() const { return boundId; }
    // Whether controls() are the bound camera's: its open has answered and
    // found controls.
    bool hasControls() const;

    // Binds the controls of the camera with this id (else the first of this
    // description) in place of any bound before; once they are read, applies
    // the camera's preset when it asks to be applied on connect.
    void bind(const QByteArray &deviceId, const QString &description);
    // Lets go of the camera's controls: it left, or another keeper takes it.
    void release();

    void savePreset();
    void applyPreset();
    void restoreInitialValues();
    // The system woke from sleep: a camera may have reset its controls without
    // leaving the bus, so a preset that asks to be applied on connect is
    // applied again.
    void applyAfterWake();

    // The options of the bound camera's preset, saved or not yet.
    bool option(PresetOption option) const;
    // Stores an option of the preset of the camera of this description (the
    // bound one or another); false, with a note, when it could not be stored.
    bool storeOption(const QString &description, PresetOption option, bool on);

signals:
    // bind() or release() changed which camera this keeper holds: deviceId()
    // names it (empty after release()).
    void deviceChanged();
    // The bound camera's controls were read: controls() holds them, or
    // lastError() says why there are none.
    void bound(bool found);
    // A result or a problem for the user to read (the window's status card).
    void note(const QString &text);
    // What applying the preset on connect did.
    void appliedOnConnect(const QString &note);

private:
    struct Outcome
    {
        int succeeded = 0;
        QList<ControlId> failed;
        bool hadPreset = true;
    };
    enum class Occasion { ByUser, OnConnect };

    void takeBinding(bool found);
    void apply(Occasion occasion);
    void tellApplied(Occasion occasion, const Outcome &outcome);
    void keep(const ControlId &id);
    bool holdsPresetValue(const NativeControlDescriptor &descriptor, const StoredControl &stored) const;
    void rememberHeldValues(const QList<ControlId> &ids);
    QString failedNames(const QList<ControlId> &ids) const;
    void forgetKeeping();

    CameraControlChannel *controlChannel = nullptr;
    QString boundName;
    QByteArray boundId;
    // Counts binds, so that the answers of an earlier camera are left alone.
    quint64 binding = 0;

    // The camera's native value that stands for the preset's, learned when it
    // was written or saved: a camera rounds a value to its own steps.
    QHash<ControlId, double> heldPresetValues;
    // When each kept control was last changed from outside (keepsettings.h),
    // and the controls given up on.
    QHash<ControlId, QList<qint64>> undoTimes;
    QSet<ControlId> givenUp;
    QElapsedTimer keepClock;
};
