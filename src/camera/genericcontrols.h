#pragma once

#include <QString>

// Qt's exposure compensation (EV) and zoom factor travel on the sliders in
// hundredths.
int toSliderUnits(double value);
float fromSliderUnits(int sliderValue);

// "0.5" for exposure compensation, "1.0×" for a zoom factor; one decimal.
QString exposureCompensationText(double value);
QString zoomFactorText(double value);
