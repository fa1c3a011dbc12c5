#pragma once

// The mapping between a control's native range and the 0..1000 scale the
// window works on, the same for every back end.

#include <QtGlobal>

// A native value on the 0..1000 scale: linear over [minimum, maximum],
// clamped to the scale, halves rounded away from zero; 0 where the ratio is
// not a number. Needs minimum < maximum.
qint64 normalizedFromNative(double native, double minimum, double maximum);

// The native value for a value on the 0..1000 scale (clamped first), linear
// over [minimum, maximum], for a control that takes any value in between.
double continuousNativeFromNormalized(qint64 normalized, double minimum, double maximum);

// The native value to write for a value on the 0..1000 scale (clamped first):
// linear over [minimum, maximum], then snapped to the nearest multiple of step
// above minimum (halves away from zero) that still lies within the range.
qint64 steppedNativeFromNormalized(qint64 normalized, qint64 minimum, qint64 maximum, qint64 step);
