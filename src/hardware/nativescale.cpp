#include "nativescale.h"

#include "nativecameracontrols.h"

#include <algorithm>
#include <cmath>

qint64 normalizedFromNative(double native, double minimum, double maximum)
{
    const double ratio = (native - minimum) / (maximum - minimum);
    if (!(ratio >= 0))
        return normalizedMinimum;
    return std::llround(std::min(ratio, 1.0) * double(normalizedMaximum));
}

double continuousNativeFromNormalized(qint64 normalized, double minimum, double maximum)
{
    const double fraction = double(qBound(normalizedMinimum, normalized, normalizedMaximum))
            / double(normalizedMaximum);
    return std::fma(fraction, maximum - minimum, minimum);
}

qint64 steppedNativeFromNormalized(qint64 normalized, qint64 minimum, qint64 maximum, qint64 step)
{
    const double fraction = double(qBound(normalizedMinimum, normalized, normalizedMaximum))
            / double(normalizedMaximum);
    const qint64 stride = qMax<qint64>(step, 1);
    const qint64 lastStep = (maximum - minimum) / stride;
    const qint64 steps = std::llround(fraction * double(maximum - minimum) / double(stride));
    return minimum + qBound<qint64>(0, steps, lastStep) * stride;
}
