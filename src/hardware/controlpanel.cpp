/*
 * Builds a row of widgets for each control the channel lists and keeps the rows in step with the
 * camera. Named controls go to the colour or lens place, the others into one group per driver
 * class, and the widgets are recorded by control id. A change by the user goes from the widget
 * straight to the channel. News from the channel goes through showValues, which fills the recorded
 * widgets without writing back, or rebuilds the rows when the set of controls differs. A refused
 * write becomes a note, followed by the same refresh.
 */
#include "controlpanel.h"

#include "cameracontrolchannel.h"
#include "controlnames.h"
#include "mainwindow/mainwindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWidget>

namespace {
constexpr int spinBoxMaximumWidth = 92;

// Slider, spin box and hint change together: while the camera adjusts the value itself, moving it
// by hand is blocked and the hint says why.
void setRowAutomatic(QSlider *slider, QSpinBox *spinBox, QLabel *hint, bool automatic)
{
    slider->setEnabled(!automatic);
    spinBox->setEnabled(!automatic);
    hint->setVisible(automatic);
}

// What a control that is only shown holds, as text.
QString shownValue(const NativeControlDescriptor &descriptor)
{
    switch (descriptor.type) {
    case ControlType::String:
        return descriptor.text;
    case ControlType::Bitmask:
        // Padded to eight hex digits: 10 is shown as 0x0000000a. The cast keeps the low 32 bits,
        // so -1 is shown as 0xffffffff.
        return QStringLiteral("0x%1").arg(quint32(descriptor.value), 8, 16, QLatin1Char('0'));
    case ControlType::Boolean:
        return descriptor.value ? MainWindow::tr("开") : MainWindow::tr("关");
    case ControlType::Menu:
    case ControlType::IntegerMenu:
        for (const ControlMenuItem &item : descriptor.menuItems) {
            // Compared with the driver's index, not the position in the list, as the indexes may
            // have gaps. A value without an item is shown as a plain number.
            if (item.index == descriptor.value)
                return item.name;
        }
        return QString::number(descriptor.value);
    default:
        return QString::number(descriptor.value);
    }
}

// A 32-bit control small enough for a spin box and a slider; any other
// integer is typed.
bool fitsSpinBox(const NativeControlDescriptor &descriptor)
{
    // Qt's spin box and slider work in int. A range of 0 to 255 fits; 0 to 4294967295 does not,
    // since an int ends at 2147483647.
    return descriptor.minimum >= std::numeric_limits<int>::min() && descriptor.maximum <= std::numeric_limits<int>::max()
            && descriptor.step <= std::numeric_limits<int>::max();
}
} // namespace

// Holds the channel by reference, so the channel must outlive the panel. No rows exist until the
// first rebuild.
ControlPanel::ControlPanel(CameraControlChannel &channel, const ControlPanelPlaces &places, QObject *parent)
    : QObject(parent), channel(channel), places(places)
{
    connect(&channel, &CameraControlChannel::controlsChanged, this, &ControlPanel::showValues);
    connect(&channel, &CameraControlChannel::valueRefused, this,
            [this](const ControlId &id) { showRefusal(id, false); });
    connect(&channel, &CameraControlChannel::automaticRefused, this,
            [this](const ControlId &id) { showRefusal(id, true); });
}

void ControlPanel::clear()
{
    // The records go before the layouts are cleared, so no later lookup finds a row whose widgets
    // were taken away.
    rows.clear();
    otherRows.clear();
    clearLayout(places.colour);
    clearLayout(places.lens);
    clearLayout(places.other);
    emit otherControlsShown(false);
}

void ControlPanel::rebuild()
{
    clear();
    const QList<NativeControlDescriptor> list = channel.controls();

    auto *lensLabel = new QLabel(MainWindow::tr("仅显示此摄像头支持的镜头参数。"));
    lensLabel->setObjectName(QStringLiteral("secondaryText"));
    lensLabel->setWordWrap(true);
    // Added before the list is checked, so the lens place has its hint even when no controls were
    // found.
    places.lens->addWidget(lensLabel);

    if (list.isEmpty()) {
        auto *errorLabel = new QLabel(channel.lastError());
        errorLabel->setWordWrap(true);
        places.colour->addWidget(errorLabel);
        // No signal is needed on this path: clear() has already told that there are no other
        // controls.
        return;
    }

    auto *countLabel = new QLabel(MainWindow::tr("已识别 %1 项可调参数，仅显示当前摄像头支持的项目。").arg(list.size()));
    countLabel->setObjectName(QStringLiteral("secondaryText"));
    countLabel->setWordWrap(true);
    places.colour->addWidget(countLabel);

    // The driver's classes, each a group, in the order the driver lists them.
    QHash<QString, QVBoxLayout *> groups;
    for (const NativeControlDescriptor &descriptor : list) {
        if (descriptor.key != extraControlKey) {
            addNamedRow(descriptor);
            continue;
        }
        // A reference to the hash entry: the first control of a class finds a null pointer and
        // fills it in, and the next one finds the group. Nothing may be inserted into the hash
        // while the reference is in use, as that could move the entry.
        QVBoxLayout *&groupLayout = groups[descriptor.group];
        if (!groupLayout) {
            // Controls without a class share one group, under the empty key.
            auto *group = new QGroupBox(descriptor.group.isEmpty() ? MainWindow::tr("其他参数") : descriptor.group);
            group->setObjectName(QStringLiteral("otherControlGroup"));
            groupLayout = new QVBoxLayout(group);
            places.other->addWidget(group);
        }
        addOtherRow(descriptor, groupLayout);
    }
    // Takes up the space left below, so the groups stay together at the top.
    if (!groups.isEmpty())
        places.other->addStretch();
    emit otherControlsShown(!groups.isEmpty());
}

// Ties the two widgets together and to the channel. Each handler moves the other widget with its
// signals blocked; otherwise moving the slider to 40 would also set off the spin box's handler,
// and 40 would be written twice.
void ControlPanel::writeFromSliderAndSpinBox(const ControlId &id, QSlider *slider, QSpinBox *spinBox)
{
    connect(slider, &QSlider::valueChanged, this, [this, id, spinBox](int value) {
        const QSignalBlocker blocker(spinBox);
        spinBox->setValue(value);
        channel.setValue(id, value);
    });
    connect(spinBox, &QSpinBox::valueChanged, this, [this, id, slider](int value) {
        const QSignalBlocker blocker(slider);
        slider->setValue(value);
        channel.setValue(id, value);
    });
}

void ControlPanel::addNamedRow(const NativeControlDescriptor &descriptor)
{
    // Copied for the handlers below, which outlive the descriptor passed in.
    const ControlId id = descriptor.id;
    QWidget *owner = places.colour->parentWidget();

    auto *row = new QWidget(owner);
    auto *rowLayout = new QVBoxLayout(row);
    rowLayout->setContentsMargins(0, 2, 0, 2);

    auto *header = new QHBoxLayout;
    auto *nameLabel = new QLabel(controlDisplayName(descriptor));
    auto *spinBox = new QSpinBox;
    // The range comes before the value: both widgets start with 0 to 99, so a value of 200 set
    // first would be cut to 99.
    spinBox->setRange(int(descriptor.minimum), int(descriptor.maximum));
    spinBox->setSingleStep(int(descriptor.step));
    spinBox->setValue(int(descriptor.value));
    spinBox->setToolTip(MainWindow::tr("范围：%1 ～ %2，初始值：%3")
                                .arg(QString::number(descriptor.minimum), QString::number(descriptor.maximum),
                                     QString::number(descriptor.initialValue)));
    spinBox->setMaximumWidth(spinBoxMaximumWidth);
    auto *automaticCheck = new QCheckBox(MainWindow::tr("自动"));
    automaticCheck->setChecked(descriptor.automatic);
    header->addWidget(nameLabel);
    header->addStretch();
    header->addWidget(spinBox);
    header->addWidget(automaticCheck);
    rowLayout->addLayout(header);

    auto *slider = new QSlider(Qt::Horizontal);
    slider->setRange(int(descriptor.minimum), int(descriptor.maximum));
    slider->setSingleStep(int(descriptor.step));
    // A click beside the handle moves by one step of the control, not by the slider's default of
    // 10.
    slider->setPageStep(int(descriptor.step));
    slider->setValue(int(descriptor.value));
    rowLayout->addWidget(slider);

    auto *hint = new QLabel(MainWindow::tr("自动调节中，关闭自动后可手动修改"));
    hint->setObjectName(QStringLiteral("secondaryText"));
    hint->setWordWrap(true);
    rowLayout->addWidget(hint);

    (isLensControl(descriptor.key) ? places.lens : places.colour)->addWidget(row);
    // Hidden only once they have a parent, so neither can become a window.
    automaticCheck->setVisible(descriptor.supportsAutomatic);
    setRowAutomatic(slider, spinBox, hint, descriptor.automatic);

    // Connected only now: giving the widgets their values wrote nothing.
    writeFromSliderAndSpinBox(id, slider, spinBox);
    // The row switches over at once, without waiting for the camera. If the camera refuses the
    // mode, showRefusal refreshes the row from the channel.
    connect(automaticCheck, &QCheckBox::toggled, this, [this, id, spinBox, slider, hint](bool on) {
        setRowAutomatic(slider, spinBox, hint, on);
        channel.setAutomatic(id, on);
    });
    // The camera's value once the user lets go, rounded to its steps.
    connect(slider, &QSlider::sliderReleased, this, &ControlPanel::showValues);

    // The check box is recorded even when it is hidden, so showNamedValue can use all four widgets
    // without testing them.
    rows.insert(id, Row{ slider, spinBox, automaticCheck, hint });
}

// A row for a control beyond the named ones, on the camera's own scale: a
// spin box and slider for an integer, a text field for one too large for
// them, a check box for a switch, a list for a menu, a button for an action,
// and the value as text for what can only be read.
void ControlPanel::addOtherRow(const NativeControlDescriptor &descriptor, QVBoxLayout *groupLayout)
{
    const ControlId id = descriptor.id;
    auto *row = new QWidget(groupLayout->parentWidget());
    row->setObjectName(QStringLiteral("otherControlRow"));
    auto *rowLayout = new QVBoxLayout(row);
    rowLayout->setContentsMargins(0, 2, 0, 2);
    auto *header = new QHBoxLayout;
    rowLayout->addLayout(header);
    auto *nameLabel = new QLabel(descriptor.label);
    nameLabel->setWordWrap(true);
    header->addWidget(nameLabel, 1);
    groupLayout->addWidget(row);

    // Just the widgets of the chosen kind are filled in; showOtherValue tells from them what it
    // has to update.
    OtherRow widgets;
    // Tested before the other types, so a read-only integer, switch or menu is shown as text and
    // gets no editor.
    const bool onlyShown = descriptor.readOnly || descriptor.type == ControlType::String
            || descriptor.type == ControlType::Bitmask;
    if (onlyShown) {
        widgets.valueLabel = new QLabel;
        widgets.valueLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
        header->addWidget(widgets.valueLabel);
    } else if (descriptor.type == ControlType::Button) {
        auto *button = new QPushButton(MainWindow::tr("执行"));
        header->addWidget(button);
        widgets.editor = button;
        // The 1 only sets off the action. A button has no value to show, so nothing but its editor
        // is recorded.
        connect(button, &QPushButton::clicked, this, [this, id] { channel.setValue(id, 1); });
    } else if (descriptor.type == ControlType::Boolean) {
        widgets.check = new QCheckBox;
        header->addWidget(widgets.check);
        widgets.editor = widgets.check;
        connect(widgets.check, &QCheckBox::toggled, this, [this, id](bool on) { channel.setValue(id, on ? 1 : 0); });
    } else if (descriptor.type == ControlType::Menu || descriptor.type == ControlType::IntegerMenu) {
        widgets.combo = new QComboBox;
        for (const ControlMenuItem &item : descriptor.menuItems)
            widgets.combo->addItem(item.name, item.index);
        header->addWidget(widgets.combo);
        widgets.editor = widgets.combo;
        QComboBox *combo = widgets.combo;
        // This signal comes from a choice by the user, not from setCurrentIndex, so a refresh
        // writes nothing. The handler gets a position and looks up the driver's index: with items
        // 1 and 3, choosing the second writes 3.
        connect(combo, &QComboBox::activated, this,
                [this, id, combo](int index) { channel.setValue(id, combo->itemData(index).toLongLong()); });
    } else if (fitsSpinBox(descriptor)) {
        widgets.spinBox = new QSpinBox;
        widgets.spinBox->setRange(int(descriptor.minimum), int(descriptor.maximum));
        // With a step of 0 the arrows would not move the value, so at least 1 is used.
        widgets.spinBox->setSingleStep(int(qMax<qint64>(descriptor.step, 1)));
        widgets.spinBox->setMaximumWidth(spinBoxMaximumWidth);
        widgets.spinBox->setToolTip(MainWindow::tr("范围：%1 ～ %2，初始值：%3")
                                            .arg(QString::number(descriptor.minimum),
                                                 QString::number(descriptor.maximum),
                                                 QString::number(descriptor.initialValue)));
        header->addWidget(widgets.spinBox);
        widgets.slider = new QSlider(Qt::Horizontal);
        widgets.slider->setRange(int(descriptor.minimum), int(descriptor.maximum));
        widgets.slider->setSingleStep(int(qMax<qint64>(descriptor.step, 1)));
        widgets.slider->setPageStep(int(qMax<qint64>(descriptor.step, 1)));
        rowLayout->addWidget(widgets.slider);
        // The whole row is the editor, so an inactive control disables the spin box and the slider
        // together.
        widgets.editor = row;
        QSpinBox *spinBox = widgets.spinBox;
        QSlider *slider = widgets.slider;
        writeFromSliderAndSpinBox(id, slider, spinBox);
        // Values that arrive during a drag are passed over by showOtherValue, so the row is
        // refreshed once the slider is let go.
        connect(slider, &QSlider::sliderReleased, this, &ControlPanel::showValues);
    } else {
        widgets.line = new QLineEdit;
        widgets.line->setToolTip(MainWindow::tr("范围：%1 ～ %2，初始值：%3")
                                         .arg(QString::number(descriptor.minimum),
                                              QString::number(descriptor.maximum),
                                              QString::number(descriptor.initialValue)));
        rowLayout->addWidget(widgets.line);
        widgets.editor = widgets.line;
        QLineEdit *line = widgets.line;
        connect(line, &QLineEdit::editingFinished, this, [this, id, line] {
            bool isNumber = false;
            // The conversion fails for empty text, for letters and for numbers beyond 64 bits.
            // Then nothing is written and a refresh is asked for instead.
            const qint64 value = line->text().trimmed().toLongLong(&isNumber);
            if (isNumber)
                channel.setValue(id, value);
            else
                showValues();
        });
    }
    otherRows.insert(id, widgets);
    // The first value takes the same path as later ones. The handlers are already connected, and
    // showOtherValue keeps them from writing it to the camera.
    showOtherValue(widgets, descriptor);
}

// Each listed control must have a row of its kind, and the counts must agree. With rows for three
// controls and a list of two of them, each is found, but 2 is not 3, so the rows are out of date.
bool ControlPanel::sameControls(const QList<NativeControlDescriptor> &list) const
{
    qsizetype named = 0;
    qsizetype others = 0;
    for (const NativeControlDescriptor &descriptor : list) {
        const bool isNamed = descriptor.key != extraControlKey;
        (isNamed ? named : others) += 1;
        if (!(isNamed ? rows.contains(descriptor.id) : otherRows.contains(descriptor.id)))
            return false;
    }
    return named == rows.size() && others == otherRows.size();
}

// Gives the rows the values and modes the camera holds now, without writing
// anything back; a camera whose set of controls changed gets new rows.
void ControlPanel::showValues()
{
    const QList<NativeControlDescriptor> list = channel.controls();
    if (!sameControls(list)) {
        // While an open is under way the list does not count yet, so the old rows stay until a
        // later call.
        if (!channel.isOpening())
            rebuild();
        return;
    }
    for (const NativeControlDescriptor &descriptor : list) {
        // sameControls has made sure that the row exists. For a missing one, value() would return
        // an empty record, whose widgets showNamedValue uses without a check.
        if (descriptor.key != extraControlKey)
            showNamedValue(rows.value(descriptor.id), descriptor);
        else
            showOtherValue(otherRows.value(descriptor.id), descriptor);
    }
}

// A row the user is moving, or whose value is still on its way, keeps what
// the user chose until the camera has it.
void ControlPanel::showNamedValue(const Row &row, const NativeControlDescriptor &descriptor)
{
    // The blockers last until the function ends. Without them, setting a widget would run the
    // handlers from addNamedRow and write the shown value back to the camera.
    const QSignalBlocker sliderBlocker(row.slider);
    const QSignalBlocker spinBoxBlocker(row.spinBox);
    const QSignalBlocker automaticBlocker(row.automatic);
    if (!row.slider->isSliderDown() && !channel.isWriting(descriptor.id)) {
        row.slider->setValue(int(descriptor.value));
        row.spinBox->setValue(int(descriptor.value));
    }
    // The mode is taken over even while a value is on its way; just the numbers wait.
    row.automatic->setChecked(descriptor.automatic);
    // Called directly, because the blocked check box does not run its own handler.
    setRowAutomatic(row.slider, row.spinBox, row.hint, descriptor.automatic);
}

void ControlPanel::showOtherValue(const OtherRow &row, const NativeControlDescriptor &descriptor)
{
    if (row.valueLabel)
        row.valueLabel->setText(shownValue(descriptor));
    // Done before the return below, so a control that becomes inactive is disabled even while a
    // write is under way. Rows that are only shown have no editor.
    if (row.editor)
        row.editor->setEnabled(!descriptor.inactive);
    // The user's choice stays in the widgets until the camera has it or the slider is let go.
    if (channel.isWriting(descriptor.id) || (row.slider && row.slider->isSliderDown()))
        return;
    if (row.spinBox) {
        const QSignalBlocker spinBoxBlocker(row.spinBox);
        const QSignalBlocker sliderBlocker(row.slider);
        row.spinBox->setValue(int(descriptor.value));
        row.slider->setValue(int(descriptor.value));
    }
    // A field with the focus may hold a number half typed, so it is left alone. setText does not
    // emit editingFinished, so no blocker is needed.
    if (row.line && !row.line->hasFocus())
        row.line->setText(QString::number(descriptor.value));
    if (row.check) {
        const QSignalBlocker blocker(row.check);
        row.check->setChecked(descriptor.value != 0);
    }
    if (row.combo) {
        const QSignalBlocker blocker(row.combo);
        // When no item has this value, findData returns -1 and the list shows no choice.
        row.combo->setCurrentIndex(row.combo->findData(descriptor.value));
    }
}

void ControlPanel::showRefusal(const ControlId &id, bool automaticMode)
{
    const NativeControlDescriptor *descriptor = findControl(channel.controls(), id);
    // The control may have left the list since the write was asked for; then there is no row to
    // correct and no name to tell.
    if (!descriptor)
        return;
    const QString name = controlDisplayName(*descriptor);
    emit note(automaticMode ? MainWindow::tr("%1的自动模式切换失败").arg(name)
                            : MainWindow::tr("%1设置失败，摄像头未接受该数值").arg(name));
    // The widgets still show what the user chose, so they are set again from the values the
    // channel lists.
    showValues();
}
