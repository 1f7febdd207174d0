// Component registration and the state dump of the screen interface.
#include <nlohmann/json.hpp>

#include "platform/ui/ui.h"

namespace av {

// Binds each screen component type to the name the registry knows it by, and turns a scene's
// labels, buttons, images and sliders into JSON. The dump gathers one array per kind straight from
// the scene, then stores all four under "ui"; the other registered types are not listed.
void RegisterUiComponents(ComponentRegistry& r) {
  r.Register<Canvas>("Canvas");
  r.Register<RectTransform>("RectTransform");
  r.Register<Image>("Image");
  r.Register<Text>("Text");
  r.Register<Button>("Button");
  r.Register<Slider>("Slider");
  r.Register<CanvasGroup>("CanvasGroup");
  r.Register<SafeAreaFitter>("SafeAreaFitter");
}

void DumpUi(Scene& scene, nlohmann::json& out) {
  // Created as arrays, so a scene with no component of a kind still gives [] and not null.
  nlohmann::json labels = nlohmann::json::array(), buttons = nlohmann::json::array(),
                 images = nlohmann::json::array(), sliders = nlohmann::json::array();
  for (Text* t : scene.FindComponents<Text>())
    labels.push_back({{"name", t->gameObject().name()}, {"text", t->text}, {"shown", StripRichText(t->text)}});
  for (Button* b : scene.FindComponents<Button>())
    buttons.push_back({{"name", b->gameObject().name()}, {"interactable", b->IsInteractable()}});
  for (Image* i : scene.FindComponents<Image>())
    images.push_back({{"name", i->gameObject().name()}, {"sprite", i->sprite.path}, {"alpha", i->color.a}});
  for (Slider* s : scene.FindComponents<Slider>())
    sliders.push_back({{"name", s->gameObject().name()}, {"value", s->value}});
  // Replaces an earlier "ui" entry whole; other keys in `out` stay.
  out["ui"] = {{"labels", labels}, {"buttons", buttons}, {"images", images}, {"sliders", sliders}};
}

}  // namespace av
