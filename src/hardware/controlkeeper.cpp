/*
 * Keeps one camera in line with the preset stored under its description. A bind opens the channel;
 * its answer arrives in takeBinding, which may apply the preset, and changes made outside arrive
 * in keep. Work on the camera goes to the channel as two functions: one that writes and returns a
 * result, and one that takes the result back in the keeper. The second compares the binding number
 * it captured with the present one and drops answers meant for an earlier camera. Saving, applying
 * and keeping share the remembered native values, by which keep tells a real change from the
 * camera's own rounding.
 */
#include "controlkeeper.h"

#include "controlnames.h"
#include "keepsettings.h"

#include <QCoreApplication>
#include <QStringList>

namespace {
const QString failedNameSeparator = QStringLiteral("、");

// For controls that can fail twice, once for the value and once for the mode: the message should
// name them once, in the order of their first failure.
void appendOnce(QList<ControlId> &ids, const ControlId &id)
{
    if (!ids.contains(id))
        ids.append(id);
}

// A stored value beyond the control's range is written as its end.
qint64 valueWithinRange(const NativeControlDescriptor &descriptor, qint64 value)
{
    // With a range of 0 to 100, a stored 130 becomes 100 and a stored -5 becomes 0.
    return qBound(descriptor.minimum, value, descriptor.maximum);
}
} // namespace

ControlKeeper::ControlKeeper(QObject *parent) : QObject(parent), controlChannel(new CameraControlChannel(this))
{
    // Connected in the constructor, before bind can ask for an open, so no answer is missed.
    connect(controlChannel, &CameraControlChannel::opened, this, &ControlKeeper::takeBinding);
    connect(controlChannel, &CameraControlChannel::changedOutside, this, &ControlKeeper::keep);
}

// Takes over the given back end and hands it on to the channel, which is a child of the keeper and
// is deleted with it.
ControlKeeper::ControlKeeper(std::unique_ptr<NativeCameraControls> backEnd, QObject *parent)
    : QObject(parent), controlChannel(new CameraControlChannel(std::move(backEnd), this))
{
    connect(controlChannel, &CameraControlChannel::opened, this, &ControlKeeper::takeBinding);
    connect(controlChannel, &CameraControlChannel::changedOutside, this, &ControlKeeper::keep);
}

bool ControlKeeper::hasControls() const
{
    // A name only says that a camera was asked for. Until the open has answered, the requests
    // guarded by this do nothing.
    return !boundName.isEmpty() && controlChannel->isBound() && !controlChannel->isOpening();
}

void ControlKeeper::bind(const QByteArray &deviceId, const QString &description)
{
    // Raised first, also when the same camera is bound again: a run that captured 4 finds 5 here
    // when it answers and is ignored.
    ++binding;
    // Set before the open, because takeBinding ignores an answer while the name is empty.
    boundName = description;
    boundId = deviceId;
    // The remembered values are keyed by control id alone, so an entry of the earlier camera could
    // be taken for one of the new camera.
    forgetKeeping();
    controlChannel->open(deviceId, description);
    emit deviceChanged();
}

void ControlKeeper::release()
{
    ++binding;
    // With the name empty, hasControls() is false and an open that answers late is ignored by
    // takeBinding.
    boundName.clear();
    boundId.clear();
    forgetKeeping();
    controlChannel->close();
    emit deviceChanged();
}

void ControlKeeper::takeBinding(bool found)
{
    // An open asked for before the latest bind answers first: only the
    // latest one's answer counts.
    if (controlChannel->isOpening() || boundName.isEmpty())
        return;
    // Sent before the preset is applied, so listeners hear of the controls before they hear of the
    // result.
    emit bound(found);
    if (found && option(PresetOption::ApplyOnConnect))
        apply(Occasion::OnConnect);
}

void ControlKeeper::savePreset()
{
    if (!hasControls())
        return;
    StoredPreset preset{ boundName, {} };
    QList<ControlId> saved;
    for (const NativeControlDescriptor &descriptor : controlChannel->controls()) {
        // Applying and restoring skip these controls too, so the preset holds nothing that could
        // not be written back.
        if (!descriptor.isStorable())
            continue;
        // A named control gets its name from its key; any other has just its label, which is
        // stored along with it.
        const QString name = descriptor.key == extraControlKey ? descriptor.label : QString();
        preset.controls.insert(descriptor.id.text(), StoredControl{ descriptor.value, descriptor.automatic, name });
        saved.append(descriptor.id);
    }
    // On failure the remembered values stay as they were, since the preset they belong to was not
    // replaced.
    if (!PresetStore::save(boundName, preset)) {
        emit note(QCoreApplication::translate("MainWindow", "保存失败：无法写入本机设置"));
        return;
    }
    // The camera's present native values now stand for the preset exactly. Controls in automatic
    // mode are included, but holdsPresetValue looks at their mode first.
    rememberHeldValues(saved);
    // One substitution pass: a description may itself contain "%2".
    emit note(QCoreApplication::translate("MainWindow", "保存成功：已保存“%1”的 %2 项参数")
                      .arg(boundName, QString::number(saved.size())));
}

void ControlKeeper::applyPreset()
{
    if (hasControls())
        apply(Occasion::ByUser);
}

void ControlKeeper::applyAfterWake()
{
    // Uses the connect occasion, so a camera without a preset causes no note and the result goes
    // out through appliedOnConnect.
    if (hasControls() && option(PresetOption::ApplyOnConnect))
        apply(Occasion::OnConnect);
}

// Writes the bound camera's stored preset. Writing a value also leaves
// automatic mode, so a stored manual mode needs no write of its own.
void ControlKeeper::apply(Occasion occasion)
{
    // Loaded here and copied into the work below, so a later save does not alter a run already
    // asked for.
    const std::optional<StoredPreset> preset = PresetStore::load(boundName);
    if (!preset) {
        if (occasion == Occasion::ByUser)
            emit note(QCoreApplication::translate("MainWindow", "当前摄像头还没有已保存的设置"));
        return;
    }
    struct Applied
    {
        Outcome outcome;
        QList<ControlId> manualValues; // written and left in manual mode
    };
    const quint64 at = binding;
    // The first function captures nothing but its copy of the preset: it runs off the GUI thread
    // and must not touch the keeper's members.
    controlChannel->run<Applied>(
            [preset = *preset](NativeCameraControls &controls) {
                Applied applied;
                Outcome &outcome = applied.outcome;
                // Goes through the camera's controls, not the preset's entries, so an entry for a
                // control this camera lacks is passed over without counting as a failure.
                for (const NativeControlDescriptor &descriptor : controls.controls()) {
                    const auto stored = preset.controls.constFind(descriptor.id.text());
                    if (!descriptor.isStorable() || stored == preset.controls.cend())
                        continue;
                    // A value that is not a number is not the user's setting:
                    // writing 0 in its place would change the camera and still
                    // count as applied.
                    if (!stored->value) {
                        appendOnce(outcome.failed, descriptor.id);
                        continue;
                    }
                    // The value goes before the mode: for a control stored as 60 with automatic
                    // on, the reverse order would leave it in manual mode.
                    const bool written = controls.setValue(descriptor.id, *stored->value);
                    if (written)
                        ++outcome.succeeded;
                    else
                        outcome.failed.append(descriptor.id);
                    const bool automatic = stored->automatic && descriptor.supportsAutomatic;
                    // If the value was accepted but the mode refused, the control counts as a
                    // success and is also named as failed. If both were refused, it is named once.
                    if (automatic && !controls.setAutomatic(descriptor.id, true))
                        appendOnce(outcome.failed, descriptor.id);
                    // In automatic mode the camera moves the value itself, so its native value
                    // would not stand for the preset's.
                    if (written && !automatic)
                        applied.manualValues.append(descriptor.id);
                }
                return applied;
            },
            [this, at, occasion](const Applied &applied) {
                if (at != binding)
                    return;
                rememberHeldValues(applied.manualValues);
                tellApplied(occasion, applied.outcome);
            });
}

void ControlKeeper::tellApplied(Occasion occasion, const Outcome &outcome)
{
    const QString names = failedNames(outcome.failed);
    const QString count = QString::number(outcome.succeeded);
    if (occasion == Occasion::OnConnect) {
        emit appliedOnConnect(
                outcome.failed.isEmpty()
                        ? QCoreApplication::translate("MainWindow", "连接时已自动应用保存的参数：已更新 %1 项").arg(count)
                        : QCoreApplication::translate("MainWindow", "连接时自动应用的参数部分未应用：%1（成功 %2 项）")
                                  .arg(names, count));
        // A result on connect has its own signal and must not go out as a note as well.
        return;
    }
    emit note(outcome.failed.isEmpty()
                      ? QCoreApplication::translate("MainWindow", "应用成功：已更新 %1 项参数").arg(count)
                      : QCoreApplication::translate("MainWindow", "部分参数未应用：%1（成功 %2 项）").arg(names, count));
}

// Writes only to the camera: the stored preset and the remembered values stay as they are.
void ControlKeeper::restoreInitialValues()
{
    if (!hasControls())
        return;
    const quint64 at = binding;
    controlChannel->run<Outcome>(
            [](NativeCameraControls &controls) {
                Outcome outcome;
                for (const NativeControlDescriptor &descriptor : controls.controls()) {
                    if (!descriptor.isStorable())
                        continue;
                    // As in apply, the value is written before the mode, so that the mode set last
                    // is the one that remains.
                    if (controls.restoreInitialValue(descriptor.id))
                        ++outcome.succeeded;
                    else
                        outcome.failed.append(descriptor.id);
                    // Also a manual initial mode is written: the control may be automatic now.
                    if (descriptor.supportsAutomatic && !controls.setAutomatic(descriptor.id, descriptor.initialAutomatic))
                        appendOnce(outcome.failed, descriptor.id);
                }
                return outcome;
            },
            [this, at](const Outcome &outcome) {
                if (at != binding)
                    return;
                if (outcome.failed.isEmpty()) {
                    emit note(QCoreApplication::translate("MainWindow", "恢复成功：已恢复 %1 项初始设置")
                                      .arg(outcome.succeeded));
                } else {
                    emit note(QCoreApplication::translate("MainWindow", "部分参数未恢复：%1（成功 %2 项）")
                                      .arg(failedNames(outcome.failed), QString::number(outcome.succeeded)));
                }
            });
}

bool ControlKeeper::option(PresetOption option) const
{
    // With no camera bound the answer is false, without asking the store.
    return !boundName.isEmpty() && PresetStore::option(boundName, option);
}

bool ControlKeeper::storeOption(const QString &description, PresetOption option, bool on)
{
    if (!PresetStore::storeOption(description, option, on)) {
        emit note(QCoreApplication::translate("MainWindow", "保存失败：无法写入本机设置"));
        return false;
    }
    // Keeping starts afresh: the controls given up on are tried again.
    if (option == PresetOption::KeepSettings && description == boundName) {
        // The remembered native values are kept, because the preset they stand for has not
        // changed.
        undoTimes.clear();
        givenUp.clear();
    }
    return true;
}

// Answers an outside change of a control with the preset's value while the
// camera's preset asks to be kept, until the change keeps coming back.
void ControlKeeper::keep(const ControlId &id)
{
    if (!hasControls() || givenUp.contains(id) || !option(PresetOption::KeepSettings))
        return;
    const std::optional<StoredPreset> preset = PresetStore::load(boundName);
    if (!preset)
        return;
    const auto stored = preset->controls.constFind(id.text());
    const QList<NativeControlDescriptor> controls = controlChannel->controls();
    const NativeControlDescriptor *descriptor = findControl(controls, id);
    // These cases return before the change is counted, so a control that is not in the preset, or
    // already holds its value, never comes closer to being given up.
    if (stored == preset->controls.cend() || !stored->value || !descriptor || !descriptor->isStorable()
        || holdsPresetValue(*descriptor, *stored))
        return;

    // One clock serves the times of all controls. It is started at the first need and not
    // restarted, so the times stay comparable.
    if (!keepClock.isValid())
        keepClock.start();
    // The first change of a control creates its empty list here.
    if (keepsBeingUndone(undoTimes[id], keepClock.elapsed())) {
        // From now on the check at the top ends each call for this control, until the option is
        // stored again or a bind or release clears the set.
        givenUp.insert(id);
        emit note(QCoreApplication::translate("MainWindow", "%1一再被摄像头或其他程序改动，已停止保持该参数")
                          .arg(controlDisplayName(*descriptor)));
        return;
    }
    // Copied out because the work may run after this function has returned, when the local preset
    // that stored points into is gone.
    const bool automatic = stored->automatic && descriptor->supportsAutomatic;
    const qint64 value = *stored->value;
    const QString name = controlDisplayName(*descriptor);
    const quint64 at = binding;
    controlChannel->run<bool>(
            [id, automatic, value](NativeCameraControls &camera) {
                // One write is enough: setting a value also leaves automatic mode.
                return automatic ? camera.setAutomatic(id, true) : camera.setValue(id, value);
            },
            [this, at, id, automatic, name](const bool &written) {
                if (at != binding)
                    return;
                // The control is not given up here, so the next outside change leads to another
                // try.
                if (!written) {
                    emit note(QCoreApplication::translate("MainWindow", "%1设置失败，摄像头未接受该数值").arg(name));
                    return;
                }
                if (!automatic)
                    rememberHeldValues({ id });
            });
}

// Whether the camera holds what the preset stores for a control: its mode,
// and the value the camera made of the preset's when it was written (a
// camera rounds to its steps), else the stored value itself.
bool ControlKeeper::holdsPresetValue(const NativeControlDescriptor &descriptor, const StoredControl &stored) const
{
    // The value is not compared, as the camera changes it by itself in this mode.
    if (stored.automatic && descriptor.supportsAutomatic)
        return descriptor.automatic;
    if (descriptor.automatic)
        return false;
    const auto held = heldPresetValues.constFind(descriptor.id);
    // If the preset says 53 and the camera made 55 of it, comparing with 53 would see a change
    // where there is none and write again.
    if (held != heldPresetValues.cend())
        return descriptor.nativeValue == *held;
    // The stored value must be a number here; keep checks that before it calls.
    return descriptor.value == valueWithinRange(descriptor, *stored.value);
}

void ControlKeeper::rememberHeldValues(const QList<ControlId> &ids)
{
    const QList<NativeControlDescriptor> controls = controlChannel->controls();
    for (const ControlId &id : ids) {
        // A new value replaces the earlier one; a control that is no longer listed keeps what was
        // remembered.
        if (const NativeControlDescriptor *descriptor = findControl(controls, id))
            heldPresetValues.insert(id, descriptor->nativeValue);
    }
}

QString ControlKeeper::failedNames(const QList<ControlId> &ids) const
{
    const QList<NativeControlDescriptor> controls = controlChannel->controls();
    QStringList names;
    for (const ControlId &id : ids) {
        const NativeControlDescriptor *descriptor = findControl(controls, id);
        // A control that has left the list is named by its id. Controls that share a label appear
        // once.
        const QString name = descriptor ? descriptor->label : id.text();
        if (!names.contains(name))
            names.append(name);
    }
    return names.join(failedNameSeparator);
}

// The clock may run on, since no times measured by it remain.
void ControlKeeper::forgetKeeping()
{
    heldPresetValues.clear();
    undoTimes.clear();
    givenUp.clear();
}
