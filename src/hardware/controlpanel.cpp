#include "controlpanel.h"

#include "cameracontrolchannel.h"
#include "controlnames.h"
#include "mainwindow/mainwindow.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWidget>

namespace {
constexpr int spinBoxMaximumWidth = 92;

void setRowAutomatic(QSlider *slider, QSpinBox *spinBox, QLabel *hint, bool automatic)
{
    slider->setEnabled(!automatic);
    spinBox->setEnabled(!automatic);
    hint->setVisible(automatic);
}
} // namespace

ControlPanel::ControlPanel(CameraControlChannel &channel, QVBoxLayout *colourLayout, QVBoxLayout *lensLayout,
                           QObject *parent)
    : QObject(parent), channel(channel), colourLayout(colourLayout), lensLayout(lensLayout)
{
    connect(&channel, &CameraControlChannel::controlsChanged, this, &ControlPanel::showValues);
    connect(&channel, &CameraControlChannel::valueRefused, this,
            [this](const ControlId &id) { showRefusal(id, false); });
    connect(&channel, &CameraControlChannel::automaticRefused, this,
            [this](const ControlId &id) { showRefusal(id, true); });
}

void ControlPanel::clear()
{
    rows.clear();
    clearLayout(colourLayout);
    clearLayout(lensLayout);
}

void ControlPanel::rebuild()
{
    clear();
    const QList<NativeControlDescriptor> list = channel.controls();

    auto *lensLabel = new QLabel(MainWindow::tr("仅显示此摄像头支持的镜头参数。"));
    lensLabel->setObjectName(QStringLiteral("secondaryText"));
    lensLabel->setWordWrap(true);
    lensLayout->addWidget(lensLabel);

    if (list.isEmpty()) {
        auto *errorLabel = new QLabel(channel.lastError());
        errorLabel->setWordWrap(true);
        colourLayout->addWidget(errorLabel);
        return;
    }

    auto *countLabel = new QLabel(MainWindow::tr("已识别 %1 项可调参数，仅显示当前摄像头支持的项目。").arg(list.size()));
    countLabel->setObjectName(QStringLiteral("secondaryText"));
    countLabel->setWordWrap(true);
    colourLayout->addWidget(countLabel);

    for (const NativeControlDescriptor &descriptor : list) {
        if (descriptor.key != extraControlKey)
            addNamedRow(descriptor);
    }
}

void ControlPanel::addNamedRow(const NativeControlDescriptor &descriptor)
{
    const ControlId id = descriptor.id;
    QWidget *owner = colourLayout->parentWidget();

    auto *row = new QWidget(owner);
    auto *rowLayout = new QVBoxLayout(row);
    rowLayout->setContentsMargins(0, 2, 0, 2);

    auto *header = new QHBoxLayout;
    auto *nameLabel = new QLabel(controlDisplayName(descriptor));
    auto *spinBox = new QSpinBox;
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
    slider->setPageStep(int(descriptor.step));
    slider->setValue(int(descriptor.value));
    rowLayout->addWidget(slider);

    auto *hint = new QLabel(MainWindow::tr("自动调节中，关闭自动后可手动修改"));
    hint->setObjectName(QStringLiteral("secondaryText"));
    hint->setWordWrap(true);
    rowLayout->addWidget(hint);

    (isLensControl(descriptor.key) ? lensLayout : colourLayout)->addWidget(row);
    // Hidden only once they have a parent, so neither can become a window.
    automaticCheck->setVisible(descriptor.supportsAutomatic);
    setRowAutomatic(slider, spinBox, hint, descriptor.automatic);

    // Connected only now: giving the widgets their values wrote nothing.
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
    connect(automaticCheck, &QCheckBox::toggled, this, [this, id, spinBox, slider, hint](bool on) {
        setRowAutomatic(slider, spinBox, hint, on);
        channel.setAutomatic(id, on);
    });
    // The camera's value once the user lets go, rounded to its steps.
    connect(slider, &QSlider::sliderReleased, this, &ControlPanel::showValues);

    rows.insert(id, Row{ slider, spinBox, automaticCheck, hint });
}

// Gives the rows the values and modes the camera holds now, without writing
// anything back; a camera whose set of controls changed gets new rows. A row
// the user is moving, or whose value is still on its way, keeps what the user
// chose until the camera has it.
void ControlPanel::showValues()
{
    const QList<NativeControlDescriptor> list = channel.controls();
    qsizetype named = 0;
    bool sameControls = true;
    for (const NativeControlDescriptor &descriptor : list) {
        if (descriptor.key == extraControlKey)
            continue;
        ++named;
        sameControls = sameControls && rows.contains(descriptor.id);
    }
    if (!sameControls || named != rows.size()) {
        if (!channel.isOpening())
            rebuild();
        return;
    }
    for (const NativeControlDescriptor &descriptor : list) {
        const auto found = rows.constFind(descriptor.id);
        if (found == rows.cend())
            continue;
        const Row &row = *found;
        const QSignalBlocker sliderBlocker(row.slider);
        const QSignalBlocker spinBoxBlocker(row.spinBox);
        const QSignalBlocker automaticBlocker(row.automatic);
        if (!row.slider->isSliderDown() && !channel.isWriting(descriptor.id)) {
            row.slider->setValue(int(descriptor.value));
            row.spinBox->setValue(int(descriptor.value));
        }
        row.automatic->setChecked(descriptor.automatic);
        setRowAutomatic(row.slider, row.spinBox, row.hint, descriptor.automatic);
    }
}

void ControlPanel::showRefusal(const ControlId &id, bool automaticMode)
{
    const NativeControlDescriptor *descriptor = findControl(channel.controls(), id);
    if (!descriptor)
        return;
    const QString name = controlDisplayName(*descriptor);
    emit note(automaticMode ? MainWindow::tr("%1的自动模式切换失败").arg(name)
                            : MainWindow::tr("%1设置失败，摄像头未接受该数值").arg(name));
    showValues();
}
