/*
 * Turns pieces handed over by the player into counters, board text and thrown coins. Entering the
 * volume makes this market the interactor's active buyer and starts its buyer chain; leaving
 * releases it. Sales arrive in Bought, which raises the counter of the kind, refreshes the
 * matching row and calls VendorPay when a batch is complete. The counters are not reset between
 * visits, so a half-filled batch carries over to the next one.
 */
#include "sources/market_controller.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "character/char_interactor.h"
#include "core/best_ad_manager.h"
#include "core/game_play_manager.h"
#include "core/resource_loader.h"
#include "platform/anim/anim.h"
#include "platform/assets/template.h"
#include "platform/physics/physics.h"
#include "platform/render/components.h"
#include "platform/scene/random.h"
#include "platform/tween/tween.h"
#include "services/audio_manager.h"
#include "sources/goods_common.h"
#include "sources/tree_controller.h"

namespace av {

std::string MarketController::BoardLabel(int n) { return "x " + std::to_string(n) + " ="; }

void MarketController::Start() {
  DuoBehaviour::Start();
  // Only links that are still unset are looked up, and both come from the vendor's hierarchy.
  // Without a vendor they stay as they are, and later uses check them for null.
  if (GameObject* vendor = marketBuyer.get()) {
    if (!vendorAnim) vendorAnim = vendor->GetComponentInChildren<Animator>(true);
    if (!marketVfx) marketVfx = vendor->GetComponentInChildren<ParticleSystem>(true);
  }
  WriteBoard();
}

void MarketController::WriteBoard() {
  for (VendorBuy& row : marketBuying)
    if (TextMeshLabel* label = row.text.get()) label->text = BoardLabel(std::max(1, row.payingEvery));
}

// ---- the player's visits

void MarketController::OnTriggerEnter(Collider& other) {
  GameObject& who = other.gameObject();
  if (!who.CompareTag("Player")) return;
  if (!interactor) interactor = who.GetComponent<CharInteractor>();
  CharInteractor* it = interactor.get();
  // A repeated enter while this market is already the active buyer stops here, so a second chain
  // is not started on top of the first.
  if (!it || it->activeBuyer.get() == this) return;
  SetBuying(true);
  it->activeBuyer = this;
  it->StartBuyerChain(*this);
}

void MarketController::OnTriggerExit(Collider& other) {
  if (!other.gameObject().CompareTag("Player")) return;
  // Only the market that is still the active buyer lets go. If the player has already entered
  // another market, leaving this one must not clear the new link.
  if (CharInteractor* it = interactor.get(); it && it->activeBuyer.get() == this) {
    SetBuying(false);
    it->activeBuyer.reset();
  }
  if (adManager) adManager->TryShowInterstitial(false);
}

// ---- sales

std::vector<ResourceType> MarketController::BuyingKinds() const {
  std::vector<ResourceType> kinds;
  kinds.reserve(marketBuying.size());
  for (const VendorBuy& row : marketBuying) kinds.push_back(row.buying);
  return kinds;
}

void MarketController::SetBuying(bool buying) {
  if (Animator* a = vendorAnim.get()) a->SetBool("Buying", buying);
}

// Hands out the address of the member so that Bought can raise it in place. Null means the kind
// has no counter.
int* MarketController::CounterOf(ResourceType type) {
  switch (type) {
    case ResourceType::Wood: return &boughtWood;
    case ResourceType::Stone: return &boughtStone;
    case ResourceType::Corn: return &boughtCorn;
    case ResourceType::Apple: return &boughtApple;
    case ResourceType::Carrot: return &boughtCarrot;
    case ResourceType::Gold: return nullptr;
  }
  return nullptr;
}

// Read-only counterpart of CounterOf. A new kind needs a case in both switches, or it is counted
// and reported differently.
int MarketController::BoughtOf(ResourceType type) const {
  switch (type) {
    case ResourceType::Wood: return boughtWood;
    case ResourceType::Stone: return boughtStone;
    case ResourceType::Corn: return boughtCorn;
    case ResourceType::Apple: return boughtApple;
    case ResourceType::Carrot: return boughtCarrot;
    case ResourceType::Gold: return 0;
  }
  return 0;
}

// With payingEvery 3 and payingThis 2, the first two sales change the label to "x 2 =" and "x 1
// =". The third gives remainder 0, so the label returns to "x 3 =" and two coins are paid.
void MarketController::Bought(ResourceType resType) {
  auto rowIt = std::find_if(marketBuying.begin(), marketBuying.end(),
                            [&](const VendorBuy& r) { return r.buying == resType; });
  if (audioManager) audioManager->PlaySfx("Sell", 1);
  int c = 0;
  if (int* counter = CounterOf(resType)) c = ++*counter;
  // A kind the board has no row for is counted but never paid for (the board must list every kind
  // the interactor may sell; it only sells listed kinds).
  if (rowIt == marketBuying.end()) return;
  VendorBuy& row = *rowIt;

  if (GameObject* icon = row.icon.get()) {
    Transform& t = icon->transform();
    // A pop may still be running when the next piece is sold. Finishing it first puts the icon
    // back at its full size; otherwise the half-grown scale would be read as full, and the icon
    // would shrink with each quick sale.
    Tweens::Complete(t);
    const Vec3 full = t.localScale();
    Tweens::Scale(t, full, kPopTime).From(full * 0.5f);
  }
  const int every = std::max(1, row.payingEvery);  // a batch of less than one piece counts as one
  const int r = c % every;
  if (TextMeshLabel* label = row.text.get()) {
    Weak<TextMeshLabel> ref(label);
    // Flashes the label from green back to white. Getter and setter both go through the weak
    // reference, because the label can disappear during the tween.
    Tweens::ColorTo(
        [ref] {
          TextMeshLabel* l = ref.get();
          return l ? l->color : Color::White();
        },
        [ref](Color col) {
          if (TextMeshLabel* l = ref.get()) l->color = col;
        },
        Color(1, 1, 1, 1), kPopTime, label->life())
        .From(Color(0, 1, 0, 1));
    // The remainder lies between 0 and every - 1, so the label shows a number from 1 to every and
    // never 0.
    label->text = BoardLabel(every - r);
  }
  if (r == 0) VendorPay(row.payingThis);
}

void MarketController::VendorPay(int n) {
  if (Animator* a = vendorAnim.get()) a->SetTrigger("Bought");
  if (ParticleSystem* vfx = marketVfx.get()) vfx->Play();
  if (audioManager) {
    audioManager->PlaySfx("Pop", 1);
    audioManager->PlaySfx("Gain", 1);
  }
  // The animation, effect and sounds above have already been triggered, so a row that pays nothing
  // still gets the vendor's reaction but throws no coins.
  if (n <= 0) return;
  const Template* coinTemplate = SharedCoinTemplate(gameplayManager);
  GameObject* vendor = marketBuyer.get();
  if (!coinTemplate) return;
  Transform* parent = transform().parent();
  // The throw starts at the vendor's world position, or at the market's own without a vendor,
  // whereas the landing point below is in the space of the parent.
  const Vec3 from = vendor ? vendor->transform().position() : transform().position();
  for (int i = 0; i < n; ++i) {
    GameObject& coin = Instantiate(*coinTemplate, scene(), from, QuatIdentity(), parent);
    ++coinsPaid;
    const float dx = Random::Range(-kCoinSpread, kCoinSpread);
    const float dz = Random::Range(-kCoinSpread, kCoinSpread);
    const float height = Random::Range(1.5f, 2.5f);
    const float duration = Random::Range(1.75f, 2.25f);
    // With coinDropTarget.x at 4 the coin lands between 3.25 and 4.75, and 0.75 above the target's
    // height.
    const Vec3 land(coinDropTarget.x + dx, coinDropTarget.y + 0.75f, coinDropTarget.z + dz);
    Tweens::LocalJump(coin.transform(), land, height, 1, duration).SetEase(Ease::InOutSine);
    // The coin may be gone before the delay ends, so the callback checks it before tagging.
    Weak<GameObject> ref(&coin);
    SourcesCallAfter(*this, kCoinTagDelay, [ref] {
      if (GameObject* c = ref.get()) c->setTag("Coin");
    });
  }
}

// ---- state dump

void DumpMarkets(Scene& scene, nlohmann::json& out) {
  nlohmann::json list = nlohmann::json::array();
  for (MarketController* m : scene.FindComponents<MarketController>()) {
    nlohmann::json rows = nlohmann::json::array();
    for (const VendorBuy& r : m->marketBuying) {
      // A row without a label is dumped as null, which keeps it apart from a label with empty
      // text.
      const TextMeshLabel* label = r.text.get();
      rows.push_back({{"buying", EnumName(r.buying)},
                      {"payingEvery", r.payingEvery},
                      {"payingThis", r.payingThis},
                      {"text", label ? nlohmann::json(label->text) : nlohmann::json(nullptr)}});
    }
    const Animator* vendor = m->vendorAnim.get();
    list.push_back({{"position", VolumePosition(m->gameObject())},
                    {"rows", rows},
                    {"bought",
                     {{"Wood", m->boughtWood},
                      {"Stone", m->boughtStone},
                      {"Corn", m->boughtCorn},
                      {"Apple", m->boughtApple},
                      {"Carrot", m->boughtCarrot}}},
                    {"paid", m->coinsPaid},
                    {"buying", vendor ? nlohmann::json(vendor->GetBool("Buying")) : nlohmann::json(nullptr)}});
  }
  out["markets"] = std::move(list);
}

}  // namespace av
