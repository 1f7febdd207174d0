#pragma once
// Tweens of widgets: fades and colours of images and labels, canvas group fades, slider values and
// integer counters written into labels. Each tween is bound to its widget's life.
#include <string>

#include "platform/tween/tween.h"
#include "platform/ui/ui.h"

namespace av {

Tween DOFade(Graphic& g, float alpha, float duration);
Tween DOColor(Graphic& g, Color end, float duration);
Tween DOFade(CanvasGroup& g, float alpha, float duration);
Tween DOFillAmount(Image& img, float end, float duration);
Tween DOValue(Slider& s, float end, float duration);
// Counts the label's text from `from` to `to` as a whole number ("1,250" with separators).
Tween DOCounter(Text& t, int from, int to, float duration, bool thousandsSeparators);

// The whole number a counter label shows ("1,250" reads 1250); 0 when it shows none.
long long CounterValue(const std::string& text);

}  // namespace av
