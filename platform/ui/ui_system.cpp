// The UiSystem: layout from each canvas down, drawing in hierarchy order, pointer routing.
#include <algorithm>
#include <cmath>

#include "platform/input/input.h"
#include "platform/ui/ui.h"

namespace av {
namespace {

// Each frame, input is routed before the scene is laid out and drawn, and both paths go through
// the same walk over root canvases, so what is hit matches what is drawn. Layout runs parent
// first, because a child's rectangle is worked out from its parent's. Raycasts and name lookups
// repeat the layout themselves, so they see moves made since the last frame. A press is remembered
// in a weak reference until the release, which clicks if it lands on the same widget.
bool HasCanvasAbove(const Transform& t) {
  for (const Transform* p = t.parent(); p; p = p->parent())
    if (auto* c = p->gameObject().GetComponent<Canvas>(); c && c->enabled()) return true;
  return false;
}

// Root canvases in drawing order: sorting order, then creation order.
std::vector<Canvas*> RootCanvases(Scene& scene) {
  std::vector<Canvas*> out;
  // A canvas nested under an enabled one is skipped here; the walk from its root reaches it as an
  // ordinary node.
  for (Canvas* c : scene.FindComponents<Canvas>())
    if (!HasCanvasAbove(c->transform())) out.push_back(c);
  std::stable_sort(out.begin(), out.end(), [](Canvas* a, Canvas* b) {
    if (a->sortingOrder != b->sortingOrder) return a->sortingOrder < b->sortingOrder;
    return a->gameObject().id() < b->gameObject().id();
  });
  return out;
}

}  // namespace

struct UiLayout {
static void LayoutNode(Transform& t, const UiRect& parentRect) {
  GameObject& o = t.gameObject();
  if (!o.activeInHierarchy()) return;
  // Must come before the children are visited, so that the fill's new anchors count in this same
  // pass.
  if (auto* s = o.GetComponent<Slider>()) s->ApplyFill();
  UiRect own = parentRect;
  if (auto* rt = o.GetComponent<RectTransform>()) {
    Vec3 lp = t.localPosition();
    // Example: the last layout wrote x = 10 and a tween set 15, so 5 is added to the anchored
    // position. Before the first layout nothing has been written to compare with, so the initial
    // local position is ignored.
    if (rt->laidOut_ && (lp.x != rt->written_.x || lp.y != rt->written_.y)) {
      // Moved since the last layout (a tween or game code): keep that move.
      rt->anchoredPosition += Vec2(lp.x - rt->written_.x, lp.y - rt->written_.y);
    }
    UiRect r = AnchoredRect(parentRect, rt->anchorMin, rt->anchorMax, rt->pivot, rt->sizeDelta, rt->anchoredPosition);
    Vec2 pivotPos = r.min + r.size() * rt->pivot;
    // Re-bases the rectangle on its pivot. With r from (0, 0) to (200, 100) and a centred pivot,
    // the object goes to (100, 50) and the rectangle becomes (-100, -50) to (100, 50). Depth is
    // left as it was.
    rt->rect_ = {r.min - pivotPos, r.max - pivotPos};
    Vec3 np(pivotPos.x, pivotPos.y, lp.z);
    if (np != lp) t.setLocalPosition(np);
    rt->written_ = np;
    rt->laidOut_ = true;
    own = rt->rect_;
  } else {
    Vec3 lp = t.localPosition();
    // A plain object passes its parent's rectangle on, shifted into its own space: a left edge of
    // -360 seen from an object at x = 100 is -460.
    own = {parentRect.min - Vec2(lp.x, lp.y), parentRect.max - Vec2(lp.x, lp.y)};
  }
  for (Transform* c : t.children()) LayoutNode(*c, own);
}

static void LayoutCanvas(Canvas& canvas) {
  Transform& t = canvas.transform();
  const float k = canvas.scaleFactor();
  const Vec2 px = canvas.pixelSize();
  const Vec3 centre(px.x * 0.5f, px.y * 0.5f, 0);
  if (t.position() != centre) t.setPosition(centre);
  if (t.localScale() != Vec3(k)) t.setLocalScale(Vec3(k));
  if (t.rotation() != QuatIdentity()) t.setRotation(QuatIdentity());
  const Vec2 size = px / k;
  UiRect rect{-size * 0.5f, size * 0.5f};
  if (auto* rt = canvas.GetComponent<RectTransform>()) {
    // The canvas's own rectangle is dictated by the screen, so values set on these fields are
    // overwritten at each layout.
    rt->anchorMin = rt->anchorMax = rt->pivot = {0.5f, 0.5f};
    rt->sizeDelta = size;
    rt->anchoredPosition = {0, 0};
    rt->rect_ = rect;
    rt->written_ = t.localPosition();
    rt->laidOut_ = true;
  }
  for (Transform* c : t.children()) LayoutNode(*c, rect);
}
};

namespace {

struct Walker {
  // Visits active objects depth first in drawing order with the group alpha and raycast blocking.
  template <class F>
  static void Walk(Transform& t, float alpha, bool blocks, Graphic::DrawContext ctx, F& f) {
    GameObject& o = t.gameObject();
    if (!o.activeInHierarchy()) return;
    if (auto* g = o.GetComponent<CanvasGroup>(); g && g->enabled()) {
      // Nested groups multiply: 0.5 inside 0.5 gives 0.25. Blocking, once turned off, cannot be
      // turned back on by a group further down.
      alpha *= std::clamp(g->alpha, 0.0f, 1.0f);
      if (!g->blocksRaycasts) blocks = false;
    }
    if (auto* b = o.GetComponent<Button>(); b && b->isActiveAndEnabled() && b->pressed() && b->pressScale != 1) {
      if (auto* rt = o.GetComponent<RectTransform>()) {
        Vec3 c3 = t.TransformPoint(Vec3(rt->rect().center(), 0));
        Vec2 c = ctx.Map({c3.x, c3.y});
        // Shrinks about the button's centre after the mapping inherited so far. With centre 100
        // and scale 0.94 the offset is 6, so 100 stays at 100 while 200 moves to 194. The context
        // is passed by value, so siblings are unaffected.
        ctx.mapOffset = c * (1 - b->pressScale) + ctx.mapOffset * b->pressScale;
        ctx.mapScale *= b->pressScale;
      }
    }
    ctx.alpha = alpha;
    f(o, ctx, blocks);
    for (Transform* c : t.children()) Walk(*c, alpha, blocks, ctx, f);
  }
};

bool HitsRect(const Graphic& g, Vec2 pixel) {
  auto* rt = g.GetComponent<RectTransform>();
  if (!rt) return false;
  const Transform& t = g.transform();
  // Going back to local space accounts for scale and rotation. The press scale is left out, so a
  // held button keeps its full hit area.
  Vec3 local = t.InverseTransformPoint(Vec3(pixel, t.position().z));
  return rt->rect().Contains({local.x, local.y});
}

// The search starts at the widget itself. A Selectable that is enabled but not interactable still
// ends it, so the press does not pass to one further up.
Selectable* SelectableAbove(Graphic* g) {
  for (Transform* t = g ? &g->transform() : nullptr; t; t = t->parent())
    for (auto* s : t->gameObject().GetComponents<Selectable>())
      if (s->enabled()) return s;
  return nullptr;
}

}  // namespace

void UiSystem::Layout(Scene& scene) {
  for (Canvas* c : RootCanvases(scene)) UiLayout::LayoutCanvas(*c);
}

void UiSystem::Draw(Scene& scene, Overlay2D& out) {
  Graphic::DrawContext base{&out, 1};
  auto draw = [](GameObject& o, const Graphic::DrawContext& ctx, bool) {
    for (auto* g : o.GetComponents<Graphic>())
      if (g->enabled()) g->Draw(ctx);
  };
  for (Canvas* c : RootCanvases(scene)) Walker::Walk(c->transform(), 1, true, base, draw);
}

Graphic* UiSystem::Raycast(Scene& scene, Vec2 pixel) {
  Layout(scene);
  Graphic* hit = nullptr;
  // The test never draws, so it needs no overlay. Alpha is not consulted either: a fully faded
  // widget can still be hit unless its group stops blocking.
  Graphic::DrawContext base{nullptr, 1};
  auto test = [&](GameObject& o, const Graphic::DrawContext&, bool blocks) {
    if (!blocks) return;
    for (auto* g : o.GetComponents<Graphic>())
      if (g->enabled() && g->raycastTarget && HitsRect(*g, pixel)) hit = g;  // later draws on top
  };
  for (Canvas* c : RootCanvases(scene)) Walker::Walk(c->transform(), 1, true, base, test);
  return hit;
}

void UiSystem::PointerDown(Scene& scene, Vec2 pixel) {
  if (Selectable* old = pressed_.get()) old->pressed_ = false;
  pressed_.reset();
  Selectable* s = SelectableAbove(Raycast(scene, pixel));
  if (s && s->IsInteractable()) {
    s->pressed_ = true;
    pressed_ = Weak<Selectable>(s);
  }
}

void UiSystem::PointerUp(Scene& scene, Vec2 pixel) {
  Selectable* s = pressed_.get();
  // Cleared before any listener runs, so a press made from inside a click is not wiped afterwards.
  pressed_.reset();
  if (!s) return;
  s->pressed_ = false;
  // Interactability is checked again because it may have changed while the button was held.
  if (SelectableAbove(Raycast(scene, pixel)) != s || !s->IsInteractable()) return;
  if (auto* b = dynamic_cast<Button*>(s)) b->onClick.Invoke();
}

void UiSystem::BeginFrame(Scene& scene) {
  const InputFrame& f = GameInput().frame();
  if (f.pointerDown && f.pointerUp && f.pointerHeld) {  // released, then pressed again
    PointerUp(scene, f.pointer);
    PointerDown(scene, f.pointer);
  } else {
    // A quick tap can have both flags set in one frame; pressing first lets the release complete
    // the click.
    if (f.pointerDown) PointerDown(scene, f.pointer);
    if (f.pointerUp) PointerUp(scene, f.pointer);
  }
  // Held as a plain pointer, so the scene must outlive later IsPointerOverWidget calls until the
  // next BeginFrame replaces it.
  pointerScene_ = &scene;
  pointer_ = f.pointer;
}

bool UiSystem::IsPointerOverWidget() { return pointerScene_ && Raycast(*pointerScene_, pointer_) != nullptr; }

void UiSystem::EndFrame(Scene& scene) {
  // Runs even without an overlay, so rectangles stay current when nothing is drawn.
  Layout(scene);
  if (!overlay_) return;
  overlay_->Clear();
  overlay_->Paint([this, &scene](Overlay2D& out) { Draw(scene, out); });
}

std::optional<Vec2> UiSystem::WidgetCenter(Scene& scene, std::string_view name) {
  Layout(scene);
  RectTransform* any = nullptr;
  for (Canvas* c : RootCanvases(scene)) {
    for (auto* rt : c->gameObject().GetComponentsInChildren<RectTransform>()) {
      if (rt->gameObject().name() != name) continue;
      // A Selectable wins at once, even over a plain match already found in an earlier canvas;
      // among plain matches the first one is kept.
      if (rt->GetComponent<Selectable>()) return rt->screenRect().center();
      if (!any) any = rt;
    }
  }
  if (any) return any->screenRect().center();
  return std::nullopt;
}

}  // namespace av
