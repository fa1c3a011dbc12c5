#include "controlpanel.h"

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
} // namespace

QString controlDisplayName(const NativeControlDescriptor &descriptor)
{
    switch (descriptor.key) {
    case Brightness:
        return MainWindow::tr("亮度");
    case Contrast:
        return MainWindow::tr("对比度");
    case Hue:
        return MainWindow::tr("色相");
    case Saturation:
        return MainWindow::tr("饱和度");
    case Sharpness:
        return MainWindow::tr("锐度");
    case Gamma:
        return QStringLiteral("Gamma");
    case WhiteBalance:
        return MainWindow::tr("白平衡");
    case BacklightCompensation:
        return MainWindow::tr("背光补偿");
    case Gain:
        return MainWindow::tr("增益");
    case Zoom:
        return MainWindow::tr("变焦");
    case Exposure:
        return MainWindow::tr("曝光");
    case Focus:
        return MainWindow::tr("对焦");
    default:
        return descriptor.label;
    }
}

bool isLensControl(int key)
{
    return key == Zoom || key == Focus;
}

void MainWindow::rebuildNativeControls()
{
    if (!colorControlsLayout || !nativeControls)
        return;

    nativeControlRows.clear();
    clearLayout(colorControlsLayout);
    clearLayout(lensControlsLayout);

    const QList<NativeControlDescriptor> list = nativeControls->controls();
    presetBar->setEnabled(!list.isEmpty());

    zoomSlider->parentWidget()->setVisible(!offersControl(list, Zoom));

    auto *lensLabel = new QLabel(tr("仅显示此摄像头支持的镜头参数。"));
    lensLabel->setObjectName(QStringLiteral("secondaryText"));
    lensLabel->setWordWrap(true);
    lensControlsLayout->addWidget(lensLabel);

    if (list.isEmpty()) {
        auto *errorLabel = new QLabel(nativeControls->lastError());
        errorLabel->setWordWrap(true);
        colorControlsLayout->addWidget(errorLabel);
        return;
    }

    auto *countLabel = new QLabel(tr("已识别 %1 项可调参数，仅显示当前摄像头支持的项目。").arg(list.size()));
    countLabel->setObjectName(QStringLiteral("secondaryText"));
    countLabel->setWordWrap(true);
    colorControlsLayout->addWidget(countLabel);

    for (const NativeControlDescriptor &descriptor : list) {
        const auto key = NativeControlKey(descriptor.key);
        const QString name = controlDisplayName(descriptor);

        auto *row = new QWidget(this);
        auto *rowLayout = new QVBoxLayout(row);
        rowLayout->setContentsMargins(0, 2, 0, 2);

        auto *header = new QHBoxLayout;
        auto *nameLabel = new QLabel(name);
        auto *spinBox = new QSpinBox;
        spinBox->setRange(int(descriptor.minimum), int(descriptor.maximum));
        spinBox->setSingleStep(int(descriptor.step));
        spinBox->setValue(int(descriptor.value));
        spinBox->setToolTip(tr("范围：%1 ～ %2，初始值：%3")
                                    .arg(QString::number(descriptor.minimum), QString::number(descriptor.maximum),
                                         QString::number(descriptor.initialValue)));
        spinBox->setMaximumWidth(spinBoxMaximumWidth);
        spinBox->setEnabled(!descriptor.automatic);
        auto *automaticCheck = new QCheckBox(tr("自动"));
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
        slider->setEnabled(!descriptor.automatic);
        rowLayout->addWidget(slider);

        auto *hint = new QLabel(tr("自动调节中，关闭自动后可手动修改"));
        hint->setObjectName(QStringLiteral("secondaryText"));
        hint->setWordWrap(true);
        rowLayout->addWidget(hint);

        // Hidden only once they have a parent, so neither can become a window.
        automaticCheck->setVisible(descriptor.supportsAutomatic);
        hint->setVisible(descriptor.automatic);

        // Connected only now: giving the widgets their values wrote nothing.
        connect(slider, &QSlider::valueChanged, this, [this, key, name, spinBox](int value) {
            if (nativeControls->setValue(key, value)) {
                const QSignalBlocker blocker(spinBox);
                spinBox->setValue(value);
            } else {
                statusLabel->setText(tr("%1设置失败，摄像头未接受该数值").arg(name));
            }
        });
        connect(spinBox, &QSpinBox::valueChanged, this, [this, key, name, slider](int value) {
            if (nativeControls->setValue(key, value)) {
                const QSignalBlocker blocker(slider);
                slider->setValue(value);
            } else {
                statusLabel->setText(tr("%1设置失败，摄像头未接受该数值").arg(name));
            }
        });
        connect(automaticCheck, &QCheckBox::toggled, this,
                [this, key, name, automaticCheck, spinBox, slider, hint](bool on) {
                    if (nativeControls->setAutomatic(key, on)) {
                        slider->setEnabled(!on);
                        spinBox->setEnabled(!on);
                        hint->setVisible(on);
                    } else {
                        const QSignalBlocker blocker(automaticCheck);
                        automaticCheck->setChecked(!on);
                        statusLabel->setText(tr("%1的自动模式切换失败").arg(name));
                    }
                });

        (isLensControl(descriptor.key) ? lensControlsLayout : colorControlsLayout)->addWidget(row);
        nativeControlRows.insert(descriptor.key, NativeControlRow{ slider, spinBox, automaticCheck, hint });
    }
}

// Gives the rows the values and modes the back end holds now, without writing
// anything back; a camera whose set of controls changed gets new rows.
void MainWindow::showNativeControlValues()
{
    if (!nativeControls)
        return;
    const QList<NativeControlDescriptor> list = nativeControls->controls();
    bool sameControls = list.size() == nativeControlRows.size();
    for (const NativeControlDescriptor &descriptor : list)
        sameControls = sameControls && nativeControlRows.contains(descriptor.key);
    if (!sameControls) {
        rebuildNativeControls();
        return;
    }
    for (const NativeControlDescriptor &descriptor : list) {
        const NativeControlRow &row = nativeControlRows[descriptor.key];
        const QSignalBlocker sliderBlocker(row.slider);
        const QSignalBlocker spinBoxBlocker(row.spinBox);
        const QSignalBlocker automaticBlocker(row.automatic);
        row.slider->setValue(int(descriptor.value));
        row.spinBox->setValue(int(descriptor.value));
        row.automatic->setChecked(descriptor.automatic);
        row.slider->setEnabled(!descriptor.automatic);
        row.spinBox->setEnabled(!descriptor.automatic);
        row.hint->setVisible(descriptor.automatic);
    }
}

void MainWindow::showNativeControlChange(NativeControlKey key)
{
    showNativeControlValues();
    keepPresetValue(key);
}
