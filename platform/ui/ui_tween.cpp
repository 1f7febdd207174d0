/*
 * Builds tweens that read and write widget fields, and reads a number back out of label text.
 * Where the tween works through callbacks, they hold a weak reference, so a step after the widget
 * has gone reads a default and writes nothing. Where it works on a field's address, the widget's
 * life token is passed along to bound the tween.
 */
#include "platform/ui/ui_tween.h"

#include <cctype>

namespace av {

Tween DOFade(Graphic& g, float alpha, float duration) {
  Weak<Graphic> w(&g);
  return Tweens::FadeTo([w] { return w ? w->color : Color::Clear(); },
                        [w](Color c) {
                          if (w) w->color = c;
                        },
                        alpha, duration, g.life());
}

Tween DOColor(Graphic& g, Color end, float duration) {
  Weak<Graphic> w(&g);
  return Tweens::ColorTo([w] { return w ? w->color : Color::Clear(); },
                         [w](Color c) {
                           if (w) w->color = c;
                         },
                         end, duration, g.life());
}

Tween DOFade(CanvasGroup& g, float alpha, float duration) {
  return Tweens::To(&g.alpha, alpha, duration, g.life());
}

Tween DOFillAmount(Image& img, float end, float duration) {
  return Tweens::To(&img.fillAmount, end, duration, img.life());
}

Tween DOValue(Slider& s, float end, float duration) {
  Weak<Slider> w(&s);
  return Tweens::To([w] { return w ? w->value : 0.0f; },
                    [w](float v) {
                      // Goes through SetValue so that clamping, rounding, the fill and the change
                      // callback all apply at each step.
                      if (w) w->SetValue(v);
                    },
                    end, duration)
      .SetTarget(s.life());
}

Tween DOCounter(Text& t, int from, int to, float duration, bool sep) {
  Weak<Text> w(&t);
  // Shows the starting number at once, before the counter's first step.
  t.text = FormatCounter(from, sep);
  return Tweens::Counter(from, to, duration,
                         [w, sep](int v) {
                           if (w) w->text = FormatCounter(v, sep);
                         },
                         t.life());
}

long long CounterValue(const std::string& text) {
  long long v = 0;
  bool neg = false, any = false;
  // "Gold 1,250/3" reads 1250: commas are skipped, and the slash after the digits ends the scan. A
  // minus counts only before the first digit.
  for (char c : StripRichText(text)) {
    if (c == '-' && !any) neg = true;
    else if (std::isdigit(static_cast<unsigned char>(c))) {
      v = v * 10 + (c - '0');
      any = true;
    } else if (c != ',' && any) {
      break;
    }
  }
  return neg ? -v : v;
}

}  // namespace av
