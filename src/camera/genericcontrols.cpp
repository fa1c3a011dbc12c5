#include "genericcontrols.h"

#include "mainwindow/mainwindow.h"

#include "hardware/controlkeeper.h"

#include <QGroupBox>
#include <QLabel>
#include <QSlider>

#include <cmath>

namespace {
constexpr int exposureSliderLimit = 400;
constexpr float zoomRate = 0.15f;
const QString unavailable = QStringLiteral("--");
} // namespace

int toSliderUnits(double value)
{
    return int(std::lround(value * 100.0));
}

float fromSliderUnits(int sliderValue)
{
    return float(sliderValue) / 100.0f;
}

QString exposureCompensationText(double value)
{
    return QString::number(value, 'f', 1);
}

QString zoomFactorText(double value)
{
    return QString::number(value, 'f', 1) + QStringLiteral("×");
}

void MainWindow::syncControls()
{
    // Setting the sliders up must never write to the camera.
    const QSignalBlocker exposureBlocker(exposureSlider);
    const QSignalBlocker zoomBlocker(zoomSlider);

    exposureSlider->setEnabled(false);
    zoomSlider->setEnabled(false);
    exposureValueLabel->setText(unavailable);
    zoomValueLabel->setText(unavailable);
    exposureSlider->parentWidget()->hide();
    zoomSlider->parentWidget()->hide();
    if (!camera)
        return;

    if (camera->supportedFeatures().testFlag(QCamera::Feature::ExposureCompensation)) {
        exposureSlider->setRange(-exposureSliderLimit, exposureSliderLimit);
        exposureSlider->setValue(toSliderUnits(camera->exposureCompensation()));
        exposureSlider->setEnabled(true);
        exposureSlider->parentWidget()->show();
        exposureValueLabel->setText(exposureCompensationText(camera->exposureCompensation()));
    }

    if (camera->maximumZoomFactor() > camera->minimumZoomFactor()) {
        zoomSlider->parentWidget()->setVisible(!offersControl(controlKeeper->channel().controls(), Zoom));
        zoomSlider->setRange(toSliderUnits(camera->minimumZoomFactor()), toSliderUnits(camera->maximumZoomFactor()));
        zoomSlider->setValue(toSliderUnits(camera->zoomFactor()));
        zoomSlider->setEnabled(true);
        zoomValueLabel->setText(zoomFactorText(camera->zoomFactor()));
    }
}

void MainWindow::applyExposureCompensation(int sliderValue)
{
    if (!camera)
        return;
    camera->setExposureCompensation(fromSliderUnits(sliderValue));
    exposureValueLabel->setText(exposureCompensationText(fromSliderUnits(sliderValue)));
}

void MainWindow::applyZoom(int sliderValue)
{
    if (!camera)
        return;
    camera->zoomTo(fromSliderUnits(sliderValue), zoomRate);
    zoomValueLabel->setText(zoomFactorText(fromSliderUnits(sliderValue)));
}
