/*
 * Runs a building site from the player's first contact to the finished building. Entering the
 * trigger makes the site the interactor's active construction; IncreaseWood and IncreaseStone then
 * raise the counters, and UpdateCraftingStatus compares them with the requirements. Once these are
 * met it saves and, after a delay, calls FinishBuilding and then CompleteBuilding, which ends in
 * ProcessBuilding for the effects of the building's type. CompleteBuilding(true) sets the finished
 * look at once instead of animating it. Scene objects are held weakly and tested before use,
 * because they can be missing or destroyed in between.
 */
#include "construction/structure_controller.h"

#include <string>

#include "character/char_interactor.h"
#include "character/craft_resource.h"
#include "core/animation_manager.h"
#include "core/best_ad_manager.h"
#include "core/game_play_manager.h"
#include "core/resource_loader.h"
#include "core/world_manager.h"
#include "platform/assets/template.h"
#include "platform/physics/physics.h"
#include "platform/render/components.h"
#include "platform/tween/tween.h"
#include "services/audio_manager.h"

namespace av {

namespace {

// A missing child gives nullptr, which is how a site can do without optional parts.
GameObject* Child(Transform& root, const char* name) {
  Transform* t = root.Find(name);
  return t ? &t->gameObject() : nullptr;
}

// Tweens of a label's colour (alpha only with FadeTo) and of a renderer's instance colour.
Tween FadeLabel(TextMeshLabel& label, float alpha, float duration) {
  // The tween calls both lambdas on later frames, so they hold a weak reference: once the label is
  // gone, reads give white and writes do nothing.
  Weak<TextMeshLabel> ref(&label);
  return Tweens::FadeTo([ref] { return ref.get() ? ref.get()->color : Color::White(); },
                        [ref](Color c) {
                          if (TextMeshLabel* l = ref.get()) l->color = c;
                        },
                        alpha, duration, label.life());
}
Tween ColorLabel(TextMeshLabel& label, Color to, float duration) {
  Weak<TextMeshLabel> ref(&label);
  return Tweens::ColorTo([ref] { return ref.get() ? ref.get()->color : Color::White(); },
                         [ref](Color c) {
                           if (TextMeshLabel* l = ref.get()) l->color = c;
                         },
                         to, duration, label.life());
}
Tween ColorRenderer(MeshRenderer& r, Color to, float duration) {
  Weak<MeshRenderer> ref(&r);
  return Tweens::ColorTo([ref] { return ref.get() ? ref.get()->instanceMaterial().color() : Color::White(); },
                         [ref](Color c) {
                           if (MeshRenderer* m = ref.get()) m->instanceMaterial().setColor(c);
                         },
                         to, duration, r.life());
}

void SetAlpha(TextMeshLabel* label, float a) {
  if (label) label->color.a = a;
}

// The word brings its own leading space: Counter(3, 8, " Wood") gives "3/8 Wood".
std::string Counter(int cur, int required, const char* word) {
  return std::to_string(cur) + "/" + std::to_string(required) + word;
}

}  // namespace

// The named parts are siblings of the block holder, so they are searched from its parent. The
// loops below treat every child of the holder itself as a block.
Transform& StructureController::Root() {
  Transform* p = transform().parent();
  return p ? *p : transform();
}

void StructureController::Awake() { CacheObjects(); }

void StructureController::Start() { LoadManagers(); }

void StructureController::CacheObjects() {
  // This can run again from CompleteBuilding or ProcessBuilding; without clearing, each object
  // would be listed twice.
  enableOnFinish.clear();
  disableOnFinish.clear();
  Transform& root = Root();
  vfx = Child(root, "VFX");
  buildingName = Child(root, "BuildingName");
  completedText = Child(root, "CompletedText");
  makyajObj = Child(root, "Makyaj");
  constructionSite = Child(root, "ConstructionSite");
  textWoodObject = Child(root, "TextWood");
  textStoneObject = Child(root, "TextStone");
  spawnPointObject = Child(root, "SpawnPoint");
  textWoodMesh = textWoodObject ? textWoodObject->GetComponent<TextMeshLabel>() : nullptr;
  textStoneMesh = textStoneObject ? textStoneObject->GetComponent<TextMeshLabel>() : nullptr;
  for (const char* name : {"WoodIcon", "StoneIcon", "TextWood", "TextStone"})
    if (GameObject* o = Child(root, name)) disableOnFinish.emplace_back(o);
  if (GameObject* c = Child(root, "Collision")) enableOnFinish.emplace_back(c);
  // Switched off as soon as the parts are cached, not when the building finishes.
  if (GameObject* d = Child(root, "DisableThese")) d->SetActive(false);
  if (GameObject* e = Child(root, "EnableThese")) enableOnFinish.emplace_back(e);
}

// Works from the counters alone, unlike the isCompleted flag that CompleteBuilding sets. A
// requirement of 0 is met from the start, so a site needing only wood waits for wood alone.
bool StructureController::IsCompleted() const {
  return curGold >= requiredGold && curStone >= requiredStone && curWood >= requiredWood;
}

// ---------------------------------------------------------------------------------------- contacts

void StructureController::OnTriggerEnter(Collider& other) {
  if (!other.gameObject().CompareTag("Player")) return;
  // The collider may sit on a child of the player, so the interactor is searched upwards, then
  // kept for later contacts.
  if (!interactor) interactor = other.gameObject().GetComponentInParent<CharInteractor>();
  CharInteractor* i = interactor.get();
  if (!i) return;
  // Testing the counters rather than the flag also turns the player away during the delay, when
  // everything is delivered but the building is not yet completed.
  if (i->activeConstruction.get() == this || IsCompleted()) return;
  i->activeConstruction = this;
  i->StartStructureChain(*this);
}

void StructureController::OnTriggerExit(Collider& other) {
  if (!other.gameObject().CompareTag("Player")) return;
  // Stops the work only if this site is still the active one; the player may already have entered
  // another site, whose construction must go on.
  if (CharInteractor* i = interactor.get())
    if (i->activeConstruction.get() == this) i->StopConstructing();
  if (adManager) adManager->TryShowInterstitial(false);
}

// ---------------------------------------------------------------------------------------- counters

namespace {

// One more piece of a kind counted: the counter pops (alpha from 0.5, scale from 0.9), shows the new
// count and turns green once the requirement is met.
void CountPiece(int& cur, int required, const char* word, TextMeshLabel* text, GameObject* textObject) {
  // Counted before any label is touched, so a site without counter texts still progresses.
  ++cur;
  if (text) {
    FadeLabel(*text, 1.0f, 0.3f).From(0.5f);
    text->text = Counter(cur, required, word);
    // Equality starts the green tween once: with 4 required, the fourth piece triggers it and a
    // fifth would not.
    if (cur == required) ColorLabel(*text, Color(0, 1, 0, 1), 1.0f);
  }
  if (textObject) Tweens::Scale(textObject->transform(), 1.0f, 0.3f).From(0.9f);
}

}  // namespace

void StructureController::IncreaseWood() {
  CountPiece(curWood, requiredWood, " Wood", textWoodMesh.get(), textWoodObject.get());
}

void StructureController::IncreaseStone() {
  CountPiece(curStone, requiredStone, " Stone", textStoneMesh.get(), textStoneObject.get());
}

void StructureController::UpdateTexts() {
  if (TextMeshLabel* t = textWoodMesh.get()) t->text = Counter(curWood, requiredWood, " Wood");
  if (TextMeshLabel* t = textStoneMesh.get()) t->text = Counter(curStone, requiredStone, " Stone");
}

// ---------------------------------------------------------------------------------------- completion

void StructureController::UpdateCraftingStatus() {
  // The flag keeps completion from being scheduled again by a piece that lands during the delay.
  if (curGold < requiredGold || curStone < requiredStone || curWood < requiredWood || isBuildingProcessed) return;
  // Saved before the delay, with the counters already full, so the save does not wait for the
  // building to appear.
  if (worldManager) worldManager->SaveStructures();
  isBuildingProcessed = true;
  // The site may be destroyed during the delay; the callback then finds nothing and does nothing.
  Weak<StructureController> self(this);
  auto complete = [self] {
    if (StructureController* s = self.get()) {
      s->FinishBuilding();
      s->CompleteBuilding(false);
    }
  };
  if (animManager)
    animManager->CallAfter(complete, kCompleteDelay);
  else
    Tweens::DelayedCall(kCompleteDelay, complete).SetTarget(life());
  if (adManager) adManager->TryShowInterstitial(true);
}

void StructureController::FinishBuilding() {
  std::vector<Weak<CraftResource>> delivered = std::move(activeResources);
  // A moved-from vector has no guaranteed content, so it is emptied explicitly.
  activeResources.clear();
  for (auto& piece : delivered)
    if (CraftResource* r = piece.get()) scene().Destroy(&r->gameObject(), kPieceCleanupDelay);
  // The children are gathered first, so the walk does not depend on the child list while blocks
  // are being destroyed or activated.
  std::vector<GameObject*> blocks;
  for (int i = 0; i < transform().childCount(); ++i) blocks.push_back(&transform().GetChild(i)->gameObject());
  for (GameObject* b : blocks) {
    if (type == StructureType::Statue)
      scene().Destroy(b);
    else
      b->SetActive(true);
  }
}

void StructureController::CompleteBuilding(bool isCompletedBySave) {
  if (isCompleted) return;
  // A site restored from the save may get here before its Awake and Start have run. A site without
  // a "SpawnPoint" also comes through here and has its lists rebuilt.
  if (!spawnPointObject || !gameplayManager) {
    CacheObjects();
    LoadManagers();
  }
  isCompleted = true;
  // Raises the counters to the requirements so that IsCompleted agrees with the flag: a site at 3
  // of 10 wood completed this way holds 10.
  curGold = requiredGold;
  curStone = requiredStone;
  curWood = requiredWood;
  constructionObjects.clear();
  for (auto& o : enableOnFinish)
    if (GameObject* g = o.get()) g->SetActive(true);
  for (auto& o : disableOnFinish)
    if (GameObject* g = o.get()) g->SetActive(false);

  TextMeshLabel* nameLabel = buildingName ? buildingName->GetComponent<TextMeshLabel>() : nullptr;
  if (isCompletedBySave) {
    SetAlpha(nameLabel, 1);
  } else {
    // Scales the block holder only; the name plate and the other children of the root keep their
    // size.
    Tweens::Scale(transform(), 1.5f, 1.0f).From(1.35f).SetEase(Ease::OutBounce);
    if (audioManager) {
      audioManager->PlaySfx("BuildingComplete1", 1.0f);
      audioManager->PlaySfx("BuildingComplete2", 0.8f);
    }
    if (CharInteractor* i = interactor.get()) i->PlayerConstructing(false);
    if (GameObject* v = vfx.get()) {
      if (auto* ps = v->GetComponent<ParticleSystem>()) ps->Play();
      // The search can return the component on the object itself, which was already played above,
      // so that one is skipped.
      for (ParticleSystem* ps : v->GetComponentsInChildren<ParticleSystem>())
        if (&ps->gameObject() != v) ps->Play();
      scene().Destroy(v, 2.0);
    }
    if (GameObject* c = completedText.get()) {
      if (auto* label = c->GetComponent<TextMeshLabel>()) {
        Weak<TextMeshLabel> done(label);
        Weak<TextMeshLabel> plate(nameLabel);
        // Timed from completion, the text is opaque at 1.5 s, starts to fade at 2.0 s and is gone
        // at 3.5 s, while the name plate starts at 2.5 s and is opaque at 4.0 s.
        FadeLabel(*label, 1.0f, 1.5f).OnComplete([done, plate] {
          if (TextMeshLabel* l = done.get()) FadeLabel(*l, 0.0f, 1.5f).SetDelay(0.5f);
          if (TextMeshLabel* p = plate.get()) FadeLabel(*p, 1.0f, 1.5f).SetDelay(1.0f);
        });
      }
    } else if (nameLabel) {
      // With no completion text to wait for, the plate starts after 1 s and is opaque at 2.5 s.
      FadeLabel(*nameLabel, 1.0f, 1.5f).SetDelay(1.0f);
    }
  }

  if (GameObject* site = constructionSite.get()) {
    if (auto* r = site->GetComponent<MeshRenderer>()) {
      if (isCompletedBySave)
        r->instanceMaterial().setColor(Color(0, 0, 0, 0));
      else
        ColorRenderer(*r, Color(0, 0, 0, 0), 1.5f);
    }
  }
  // Changes the height only, keeping x and z: at once for a restored building, over 2 s for a live
  // one.
  auto settle = [&](GameObject* o, float y) {
    if (!o) return;
    Transform& t = o->transform();
    const Vec3 p = t.localPosition();
    if (isCompletedBySave) {
      t.setLocalPosition(Vec3(p.x, y, p.z));
    } else {
      Tweens::LocalMove(t, Vec3(p.x, y, p.z), 2.0f);
    }
  };
  if (GameObject* plate = buildingName.get()) {
    const Vec3 p = plate->transform().localPosition();
    // The plate is raised to 2.0 first, which gives the live move a start above its resting height
    // of 1.35.
    plate->transform().setLocalPosition(Vec3(p.x, 2.0f, p.z));
    settle(plate, 1.35f);
  }
  settle(makyajObj.get(), 0.0f);

  if (!triggerTutorial.empty() && ConstructionLinks::processTutorialStep)
    for (const std::string& step : triggerTutorial) ConstructionLinks::processTutorialStep(step, isCompletedBySave);
  if (gameplayManager) gameplayManager->BuildingCompleted(isCompletedBySave, type);
  ProcessBuilding(isCompletedBySave);
}

void StructureController::ProcessBuilding(bool isCompletedBySave) {
  // This method is public, so it may be called before the children have been cached.
  if (!spawnPointObject) CacheObjects();
  const bool live = !isCompletedBySave;
  // The pad loads are for live completion only. They come after CompleteBuilding has switched on
  // "EnableThese", so pads in there are already active.
  if (type == StructureType::WorkerHouse && live && worldManager) worldManager->LoadMiscZones();
  if (type == StructureType::Stable && live && worldManager) worldManager->LoadMountZones();
  if (type == StructureType::Outlet && live && worldManager) worldManager->LoadItemZones();
  // Every building finished in play may have shown upgrade pads (a workshop's, or the storage's and
  // the market's): they take the player's levels now, as the pads restored at load did.
  if (live && worldManager) worldManager->LoadUpgradeZones();
  // The cart is created for live and restored buildings alike.
  if (type == StructureType::GoldMine) {
    GameObject* spawn = spawnPointObject.get();
    // Without a spawn point the cart takes the block holder's own position and rotation.
    const Vec3 at = spawn ? spawn->transform().position() : transform().position();
    const Quat rot = spawn ? spawn->transform().rotation() : transform().rotation();
    GameObject& cart = Instantiate(*ResourceLoader::LoadPrefab("Prefabs/GoldMine/MineCart"), scene(), &transform());
    cart.transform().setPosition(at);
    cart.transform().setRotation(rot);
    // Both points are looked up under the root, and either may be passed on as null.
    Transform& root = Root();
    if (ConstructionLinks::setupMineCart)
      ConstructionLinks::setupMineCart(cart, root.Find("MineDropPoint"), root.Find("MineProgressInfoPoint"));
  }
  if (type == StructureType::Farm && live && ConstructionLinks::farmTrigger) {
    if (Collider* trigger = ConstructionLinks::farmTrigger(Root())) {
      // Keeps the farm's trigger from reacting for the first 3 s after a live completion; a
      // restored farm leaves it as it is.
      trigger->setEnabled(false);
      Weak<Collider> ref(trigger);
      auto enable = [ref] {
        if (Collider* c = ref.get()) c->setEnabled(true);
      };
      if (animManager)
        animManager->CallAfter(enable, 3.0f);
      else
        Tweens::DelayedCall(3.0f, enable).SetTarget(trigger->life());
    }
  }
  // CompleteBuilding does not itself call FinishBuilding, so a statue completed directly from the
  // save loses its blocks here.
  if (type == StructureType::Statue) {
    std::vector<GameObject*> blocks;
    for (int i = 0; i < transform().childCount(); ++i) blocks.push_back(&transform().GetChild(i)->gameObject());
    for (GameObject* b : blocks) scene().Destroy(b);
  }
}

void StructureController::UpdateInitialBlocks() {
  // Local copies are counted down, so the delivered totals stay intact. With 2 wood and 1 stone,
  // the blocks W W W S S show the first two W and the first S; the others keep waiting.
  int wood = curWood;
  int stone = curStone;
  std::vector<Weak<GameObject>> waiting;
  for (auto& w : constructionObjects) {
    GameObject* b = w.get();
    if (!b) continue;
    if (wood > 0 && b->CompareTag("BuildingWood")) {
      --wood;
      b->SetActive(true);
    } else if (stone > 0 && b->CompareTag("BuildingStone")) {
      --stone;
      b->SetActive(true);
    } else {
      waiting.push_back(w);
    }
  }
  // Keeps only the blocks still hidden, in their old order, so later pieces are not matched with a
  // block already shown.
  constructionObjects = std::move(waiting);
}

}  // namespace av
