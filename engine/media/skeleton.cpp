/*
 * Turns skeleton JSON into checked, indexed data, wraps that data in assets, and runs tracks of
 * queued animation entries over it. Parsing and loading report bad input by throwing, which the
 * asset loader turns into an error text and an empty result. The animation state works in a cycle:
 * Update moves track times and queues notices, Drain delivers them, and Apply records the time
 * that lets a queued entry take over on a later Update. Entries are pooled, and a discarded one
 * becomes reusable once the notices of that round are out.
 */
#include "engine/media/skeleton.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "engine/base/limits.h"
#include "engine/base/runtime.h"
#include "engine/canvas/material.h"
#include "engine/content/texture.h"

namespace engine {

namespace {

using nlohmann::json;

[[noreturn]] void Bad(const std::string& why) { throw SkeletonArgumentError("skeleton data: " + why); }

// Demands both presence and the exact JSON type. The result refers into j, so j must outlive it.
const json& Member(const json& j, const char* key, json::value_t type, const std::string& where) {
  auto it = j.find(key);
  if (it == j.end() || it->type() != type) Bad(where + ": \"" + key + "\" missing or of the wrong type");
  return *it;
}

std::string Name(const json& j, const std::string& where) {
  const json& n = Member(j, "name", json::value_t::string, where);
  const auto& s = n.get_ref<const std::string&>();
  if (s.empty() || s.size() > SkeletonData::kMaxName) Bad(where + ": a name must be 1 to 1024 bytes");
  return s;
}

// A finite number, or the fallback when absent.
float Number(const json& j, const char* key, float fallback, const std::string& where) {
  auto it = j.find(key);
  if (it == j.end()) return fallback;
  if (!it->is_number()) Bad(where + ": \"" + key + "\" is not a number");
  // Checked as a double before narrowing. A key that is present but null is refused above and does
  // not take the fallback.
  const double d = it->get<double>();
  if (!std::isfinite(d) || std::fabs(d) > 1e9) Bad(where + ": \"" + key + "\" is out of range");
  return static_cast<float>(d);
}

const json& List(const json& j, const char* key, size_t max, const std::string& where) {
  // Static because a reference is returned: an absent list must still refer to something that
  // outlives the call.
  static const json empty = json::array();
  auto it = j.find(key);
  if (it == j.end()) return empty;
  if (!it->is_array()) Bad(where + ": \"" + key + "\" is not a list");
  if (it->size() > max) Bad(where + ": more than " + std::to_string(max) + " \"" + key + "\"");
  return *it;
}

std::string MixKey(std::string_view from, std::string_view to) {
  std::string k(from);
  // The separator keeps pairs such as "ab" + "c" and "a" + "bc" from sharing a key.
  k += '\n';
  k += to;
  return k;
}

}  // namespace

// ---- data ----

std::unique_ptr<SkeletonData> SkeletonData::FromJson(std::string_view text) {
  // Sections are read in dependency order: bones, animations, then the mix table, whose rows name
  // animations. A throw at any point discards the half-built data with its owner.
  std::string why;
  json j = ParseJsonWithin(text, DataLimits::maxJsonDepth(), &why);
  if (j.is_discarded()) Bad("not JSON: " + why);
  if (!j.is_object()) Bad("not a JSON object");
  auto d = std::make_unique<SkeletonData>();
  d->name_ = j.contains("name") ? Name(j, "skeleton") : std::string();

  const json& bones = List(j, "bones", kMaxBones, "skeleton");
  for (size_t i = 0; i < bones.size(); ++i) {
    const std::string where = "bone " + std::to_string(i);
    const json& b = bones[i];
    if (!b.is_object()) Bad(where + " is not an object");
    BoneData bd;
    bd.name = Name(b, where);
    // The bone is appended at the end of the loop body, so this search sees earlier bones and
    // nothing else. That also makes the parent lookup below refuse a bone naming itself or a later
    // one, which rules out cycles and puts parents before children.
    if (d->FindBoneIndex(bd.name) >= 0) Bad("bone '" + bd.name + "' twice");
    if (auto p = b.find("parent"); p != b.end() && !p->is_null()) {
      if (!p->is_string()) Bad("bone '" + bd.name + "': the parent is not a name");
      bd.parent = d->FindBoneIndex(p->get_ref<const std::string&>());
      if (bd.parent < 0) Bad("bone '" + bd.name + "': its parent must be an earlier bone");
    }
    bd.x = Number(b, "x", 0, where);
    bd.y = Number(b, "y", 0, where);
    bd.rotation = Number(b, "rotation", 0, where);
    bd.scaleX = Number(b, "scaleX", 1, where);
    bd.scaleY = Number(b, "scaleY", 1, where);
    d->bones_.push_back(std::move(bd));
  }

  const json& anims = List(j, "animations", kMaxAnimations, "skeleton");
  d->animations_.reserve(anims.size());
  for (size_t i = 0; i < anims.size(); ++i) {
    std::string where = "animation " + std::to_string(i);
    const json& a = anims[i];
    if (!a.is_object()) Bad(where + " is not an object");
    Animation an;
    an.name = Name(a, where);
    where = "animation '" + an.name + "'";
    if (d->animationIndex_.contains(an.name)) Bad(where + " twice");
    an.duration = Number(a, "duration", 0, where);
    if (an.duration < 0) Bad(where + ": a negative duration");
    const json& events = List(a, "events", kMaxEvents, where);
    for (size_t k = 0; k < events.size(); ++k) {
      const std::string ew = where + ", event " + std::to_string(k);
      const json& e = events[k];
      if (!e.is_object()) Bad(ew + " is not an object");
      SkeletonEvent ev;
      ev.name = Name(e, ew);
      ev.time = Number(e, "time", 0, ew);
      // Both ends are allowed: with a duration of 2, an event at 2 passes and one at 2.5 is
      // refused.
      if (ev.time < 0 || ev.time > an.duration) Bad(ew + ": its time lies outside the animation");
      if (auto it = e.find("int"); it != e.end()) {
        if (!it->is_number_integer()) Bad(ew + ": \"int\" is not an integer");
        // Read as 64 bits first, so 3000000000 is refused rather than cut down to an int.
        const auto v = it->get<int64_t>();
        if (v < INT32_MIN || v > INT32_MAX) Bad(ew + ": \"int\" is out of range");
        ev.intValue = static_cast<int>(v);
      }
      ev.floatValue = Number(e, "float", 0, ew);
      if (auto it = e.find("string"); it != e.end()) {
        if (!it->is_string()) Bad(ew + ": \"string\" is not a text");
        ev.stringValue = it->get<std::string>();
      }
      an.events.push_back(std::move(ev));
    }
    // Advance walks the events in list order, so they must be sorted by time. The stable sort
    // keeps events of equal time in the order of the data.
    std::stable_sort(an.events.begin(), an.events.end(),
                     [](const SkeletonEvent& x, const SkeletonEvent& y) { return x.time < y.time; });
    // The index stores a position, taken before the append, so it stays right when the vector
    // moves its elements.
    d->animationIndex_.emplace(an.name, d->animations_.size());
    d->animations_.push_back(std::move(an));
  }

  d->defaultMix_ = Number(j, "defaultMix", 0, "skeleton");
  if (d->defaultMix_ < 0) Bad("a negative default mix");
  const json& mix = List(j, "mix", kMaxAnimations * 4, "skeleton");
  for (size_t i = 0; i < mix.size(); ++i) {
    const std::string where = "mix " + std::to_string(i);
    const json& m = mix[i];
    if (!m.is_object()) Bad(where + " is not an object");
    const auto& from = Member(m, "from", json::value_t::string, where).get_ref<const std::string&>();
    const auto& to = Member(m, "to", json::value_t::string, where).get_ref<const std::string&>();
    if (!d->FindAnimation(from) || !d->FindAnimation(to)) Bad(where + " names an unknown animation");
    const float t = Number(m, "duration", 0, where);
    if (t < 0) Bad(where + ": a negative duration");
    // Direction matters: a to b and b to a are separate entries. A repeated pair keeps the last
    // row's time.
    d->mix_[MixKey(from, to)] = t;
  }
  return d;
}

// The pointer refers into animations_, so it is good for as long as this data lives.
const Animation* SkeletonData::FindAnimation(std::string_view name) const {
  auto it = animationIndex_.find(std::string(name));
  return it == animationIndex_.end() ? nullptr : &animations_[it->second];
}

int SkeletonData::FindBoneIndex(std::string_view name) const {
  for (size_t i = 0; i < bones_.size(); ++i)
    if (bones_[i].name == name) return static_cast<int>(i);
  return -1;
}

const BoneData* SkeletonData::FindBone(std::string_view name) const {
  const int i = FindBoneIndex(name);
  return i < 0 ? nullptr : &bones_[i];
}

// Pairs are matched by animation name rather than by address. A null on either side, or a pair
// without an entry, gets the default.
float SkeletonData::GetMix(const Animation* from, const Animation* to) const {
  if (from && to && !mix_.empty()) {
    auto it = mix_.find(MixKey(from->name, to->name));
    if (it != mix_.end()) return it->second;
  }
  return defaultMix_;
}

// ---- assets ----

Material* AtlasAsset::PrimaryMaterial() const {
  return materials_.empty() ? nullptr : materials_.front().get();
}

SkeletonDataAsset::SkeletonDataAsset(std::string json) : json_(std::move(json)) {
  // Parses the member, because the parameter of nearly the same name has already been moved from.
  // The text is kept so the data can be rebuilt after Clear.
  data_ = SkeletonData::FromJson(json_);
}

// Atlases are checked on each call, even when the data is still there, because an atlas can be
// cleared on its own.
std::shared_ptr<SkeletonData> SkeletonDataAsset::GetSkeletonDataShared() {
  if (!data_) data_ = SkeletonData::FromJson(json_);  // checked when the asset was made
  for (auto& a : atlasAssets_)
    if (a && !a->loaded()) a->Load();
  return data_;
}

void SkeletonDataAsset::Clear() {
  // Gives up this asset's share. Holders of the shared form keep the old object, and the next read
  // builds a new one, so pointers to animations from before and after a Clear differ.
  data_.reset();
  for (auto& a : atlasAssets_)
    if (a) a->Clear();
}

std::vector<Asset*> LoadSkeletonAssets(std::string_view text, std::string* error) {
  std::vector<Asset*> out;
  constexpr size_t kMaxAtlases = 64, kMaxMaterials = 64, kMaxKeywords = 64, kMaxProps = 64;
  constexpr int kMaxTextureSide = 8192;
  try {
    // The constructor parses the text and checks bones, animations and mixes, so bad skeleton data
    // throws before the store is touched. The atlas section is parsed separately below into plain
    // local structs.
    auto asset = std::make_unique<SkeletonDataAsset>(std::string(text));
    // Atlases are checked whole before anything is adopted.
    json j = ParseJsonWithin(text);
    struct Tex {
      std::string prop;
      int w, h;
    };
    struct Mat {
      std::string name, shader;
      std::vector<std::string> keywords;
      std::vector<std::pair<std::string, float>> floats;
      std::vector<Tex> textures;
    };
    std::vector<std::pair<std::string, std::vector<Mat>>> atlases;
    const json& list = List(j, "atlas", kMaxAtlases, "skeleton");
    for (size_t i = 0; i < list.size(); ++i) {
      const std::string where = "atlas " + std::to_string(i);
      if (!list[i].is_object()) Bad(where + " is not an object");
      // The references point into the vector's last element. They hold for this pass because the
      // next append happens in the next one.
      auto& [atlasName, mats] = atlases.emplace_back(Name(list[i], where), std::vector<Mat>{});
      const json& ml = List(list[i], "materials", kMaxMaterials, where);
      for (size_t k = 0; k < ml.size(); ++k) {
        const std::string mw = where + ", material " + std::to_string(k);
        const json& m = ml[k];
        if (!m.is_object()) Bad(mw + " is not an object");
        Mat mat;
        mat.name = Name(m, mw);
        // An absent shader gets the default name, while one given as an empty text is refused by
        // the check below.
        mat.shader = m.contains("shader") ? Member(m, "shader", json::value_t::string, mw).get<std::string>()
                                          : std::string("Spine/Skeleton");
        if (mat.shader.empty() || mat.shader.size() > SkeletonData::kMaxName) Bad(mw + ": a bad shader name");
        for (const json& kw : List(m, "keywords", kMaxKeywords, mw)) {
          if (!kw.is_string() || kw.get_ref<const std::string&>().empty())
            Bad(mw + ": a keyword is not a name");
          mat.keywords.push_back(kw.get<std::string>());
        }
        if (auto f = m.find("floats"); f != m.end()) {
          if (!f->is_object() || f->size() > kMaxProps) Bad(mw + ": \"floats\" is not a small object");
          for (auto it = f->begin(); it != f->end(); ++it)
            mat.floats.emplace_back(it.key(), Number(*f, it.key().c_str(), 0, mw));
        }
        if (auto t = m.find("textures"); t != m.end()) {
          if (!t->is_object() || t->size() > kMaxProps) Bad(mw + ": \"textures\" is not a small object");
          for (auto it = t->begin(); it != t->end(); ++it) {
            const json& size = it.value();
            if (!size.is_array() || size.size() != 2 || !size[0].is_number_integer() ||
                !size[1].is_number_integer())
              Bad(mw + ": texture '" + it.key() + "' is not [width, height]");
            // Range-checked at 64 bits before the cast to int: a side of 8192 passes, 8193 does
            // not.
            const auto w = size[0].get<int64_t>(), h = size[1].get<int64_t>();
            if (w < 1 || h < 1 || w > kMaxTextureSide || h > kMaxTextureSide)
              Bad(mw + ": texture '" + it.key() + "' is not 1 to 8192 pixels a side");
            mat.textures.push_back({it.key(), static_cast<int>(w), static_cast<int>(h)});
          }
        }
        mats.push_back(std::move(mat));
      }
    }
    // All input has been checked by now. Each asset is recorded in out as it is made, which is
    // what the handler below uses to undo a failure halfway.
    AssetStore& store = AssetStore::Get();
    SkeletonDataAsset* main = store.Adopt(std::move(asset));
    out.push_back(main);
    for (auto& [atlasName, mats] : atlases) {
      auto* atlas = store.Adopt(std::make_unique<AtlasAsset>());
      atlas->set_name(atlasName);
      out.push_back(atlas);
      for (auto& mat : mats) {
        Material* m = Material::Create(Shader::Add(mat.shader));
        m->set_name(mat.name);
        for (auto& k : mat.keywords) m->EnableKeyword(k);
        for (auto& [k, v] : mat.floats) m->SetFloat(k, v);
        for (auto& t : mat.textures) {
          auto* tex = store.Adopt(std::make_unique<Texture2D>(t.w, t.h));
          // The texture is named by joining material and property: "body" with "_Tex" gives
          // "body_Tex".
          tex->set_name(mat.name + t.prop);
          m->SetTexture(t.prop, tex);
          out.push_back(tex);
        }
        atlas->materials_.emplace_back(m);
        out.push_back(m);
      }
      main->atlasAssets_.emplace_back(atlas);
    }
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    // Undone in reverse order, so a material goes before its textures, those before their atlas,
    // and the data asset last. The caller then gets an empty list.
    for (auto it = out.rbegin(); it != out.rend(); ++it) DestroyAsset(*it);
    out.clear();
  }
  return out;
}

// ---- skeleton ----

Skeleton::Skeleton(const SkeletonData* data)
    : Skeleton(std::shared_ptr<const SkeletonData>(data, [](auto*) {})) {}

// The borrowing constructor ends here too, with a deleter that does nothing. A null raw pointer
// arrives as a null shared pointer and is caught by the same check.
Skeleton::Skeleton(std::shared_ptr<const SkeletonData> data) : data_(std::move(data)) {
  if (!data_) throw SkeletonArgumentError("skeletonData cannot be null.");
  bones_.resize(data_->bones().size());
  SetToSetupPose();
}

// Relies on bones_ running parallel to the data's bones, index for index. Setup values are already
// in skeleton space, so they are copied without combining them with a parent. The skeleton's own
// scale, color and time are left alone.
void Skeleton::SetToSetupPose() {
  for (size_t i = 0; i < bones_.size(); ++i) {
    const BoneData& d = data_->bones()[i];
    bones_[i] = {&d, d.x, d.y, d.rotation, d.scaleX, d.scaleY};
  }
}

Bone* Skeleton::FindBone(std::string_view name) {
  for (auto& b : bones_)
    if (b.data->name == name) return &b;
  return nullptr;
}

AnimationStateData::AnimationStateData(const SkeletonData* data)
    : AnimationStateData(std::shared_ptr<const SkeletonData>(data, [](auto*) {})) {}

AnimationStateData::AnimationStateData(std::shared_ptr<const SkeletonData> data) : data_(std::move(data)) {
  if (!data_) throw SkeletonArgumentError("skeletonData cannot be null.");
}

// ---- animation state ----

AnimationState::AnimationState(const AnimationStateData* data) : data_(data) {
  if (!data) throw SkeletonArgumentError("data cannot be null.");
  queue_.reserve(16);
}

// pool_ owns the entries. The tracks, free list and queue hold plain pointers and release nothing.
AnimationState::~AnimationState() = default;

const Animation& AnimationState::EmptyAnimation() {
  // One shared object with a fixed address, so entries can point at it without depending on any
  // skeleton data.
  static const Animation empty{"<empty>", 0, {}};
  return empty;
}

float AnimationState::CurrentTime() const {
  Runtime* rt = Runtime::TryGet();
  return rt ? static_cast<float>(rt->time()) : 0.f;
}

// Reuses a discarded entry first and resets it to defaults, which puts its time markers back to
// -1. Entries are allocated one by one, so their addresses survive growth of the pool. A caller
// that keeps a pointer past the entry's disposal may find it playing something else.
TrackEntry* AnimationState::Obtain() {
  if (!free_.empty()) {
    TrackEntry* e = free_.back();
    free_.pop_back();
    *e = TrackEntry{};
    return e;
  }
  pool_.push_back(std::make_unique<TrackEntry>());
  return pool_.back().get();
}

// Parks the entry rather than freeing it, because queued notices may still point at it. Drain
// moves it to the free list.
void AnimationState::Dispose(TrackEntry* e) {
  if (e) disposed_.push_back(e);
}

// Discards what is queued behind e and leaves e itself in place.
void AnimationState::DisposeNext(TrackEntry* e) {
  for (TrackEntry* n = e ? e->next : nullptr; n;) {
    TrackEntry* after = n->next;
    Dispose(n);
    n = after;
  }
  if (e) e->next = nullptr;
}

// The mix time comes from the entry this one follows: the current one when setting, the tail of
// the queue when adding. The first entry on a track has nothing to mix from and gets 0.
TrackEntry* AnimationState::NewEntry(int trackIndex, const Animation* animation, bool loop, TrackEntry* last,
                                     bool /*syncPlay*/) {
  TrackEntry* e = Obtain();
  e->trackIndex = trackIndex;
  e->animation = animation;
  e->loop = loop;
  e->animationStart = 0;
  e->animationEnd = animation->duration;
  e->mixDuration = last ? data_->GetMix(last->animation, animation) : 0;
  return e;
}

const Animation* AnimationState::FindOrThrow(std::string_view name) const {
  const Animation* a = data_->skeletonData()->FindAnimation(name);
  if (!a) throw SkeletonArgumentError("Animation not found: " + std::string(name));
  return a;
}

TrackEntry* AnimationState::ExpandToIndex(int trackIndex) {
  if (trackIndex < 0) throw SkeletonArgumentError("trackIndex must be >= 0.");
  if (trackIndex >= kMaxTracks)
    throw SkeletonArgumentError("trackIndex must be < " + std::to_string(kMaxTracks) + ".");
  // New slots are null, meaning an empty track. Index 1023 is the highest accepted.
  if (static_cast<size_t>(trackIndex) >= tracks_.size()) tracks_.resize(trackIndex + 1, nullptr);
  return tracks_[trackIndex];
}

TrackEntry* AnimationState::LastQueued(int trackIndex) {
  TrackEntry* last = ExpandToIndex(trackIndex);
  while (last && last->next) last = last->next;
  return last;
}

// Unlike ExpandToIndex this neither grows the list nor throws; a bad index gives null.
TrackEntry* AnimationState::GetCurrent(int trackIndex) const {
  return trackIndex >= 0 && static_cast<size_t>(trackIndex) < tracks_.size() ? tracks_[trackIndex] : nullptr;
}

// Needs the entry's mixDuration to be final, since it decides whether the old entry is kept for
// mixing or discarded at once. If B is mixing out A and C is set with a mix time, A is discarded
// and C mixes out B. The caller has to drain afterwards.
void AnimationState::SetCurrent(int index, TrackEntry* entry) {
  TrackEntry* from = ExpandToIndex(index);
  tracks_[index] = entry;
  if (from) {
    // Mixing out only the latest entry keeps the chain one deep.
    if (from->mixingFrom) Dispose(from->mixingFrom);
    from->mixingFrom = nullptr;
    entry->mixingFrom = entry->mixDuration > 0 ? from : nullptr;
    entry->mixTime = 0;
    if (!entry->mixingFrom) Dispose(from);
  }
  entry->started_ = true;
  Queue(Notice::Start, entry, nullptr);
}

TrackEntry* AnimationState::SetAnimation(int trackIndex, std::string_view name, bool loop) {
  return SetAnimationWith(trackIndex, FindOrThrow(name), loop, false);
}

TrackEntry* AnimationState::SetAnimation(int trackIndex, const Animation* animation, bool loop) {
  return SetAnimationWith(trackIndex, animation, loop, false);
}

TrackEntry* AnimationState::SetAnimationWith(int trackIndex, const Animation* animation, bool loop,
                                             bool syncPlay) {
  if (!animation) throw SkeletonArgumentError("animation cannot be null.");
  // Done before an entry is taken, so a bad index throws without using one up.
  TrackEntry* current = ExpandToIndex(trackIndex);
  if (current) DisposeNext(current);
  TrackEntry* e = NewEntry(trackIndex, animation, loop, current, syncPlay);
  // -1 means no override, so an override of 0 still counts. It must come before SetCurrent, which
  // reads the mix time.
  if (mixOverride_ >= 0) e->mixDuration = mixOverride_;
  SetCurrent(trackIndex, e);
  // Start reaches the listener before this returns, unless a drain is already under way.
  Drain();
  return e;
}

TrackEntry* AnimationState::AddAnimation(int trackIndex, std::string_view name, bool loop, float delay) {
  return AddAnimationWith(trackIndex, FindOrThrow(name), loop, delay, false);
}

TrackEntry* AnimationState::AddAnimation(int trackIndex, const Animation* animation, bool loop, float delay) {
  return AddAnimationWith(trackIndex, animation, loop, delay, false);
}

TrackEntry* AnimationState::AddAnimationWith(int trackIndex, const Animation* animation, bool loop,
                                             float delay, bool syncPlay) {
  if (!animation) throw SkeletonArgumentError("animation cannot be null.");
  TrackEntry* last = LastQueued(trackIndex);
  TrackEntry* e = NewEntry(trackIndex, animation, loop, last, syncPlay);
  if (mixOverride_ >= 0) e->mixDuration = mixOverride_;
  if (last) {
    last->next = e;
    // A positive delay is used as given, in the previous entry's track time. Otherwise it is
    // measured back from the end of that entry's current pass: with length 2, track time 5, mix
    // 0.5 and delay 0, the pass ends at 2 * (1 + 2) = 6 and the result is 5.5.
    if (delay <= 0) {
      const float d = last->animationEnd - last->animationStart;
      if (d != 0)
        delay += d * (1 + static_cast<float>(static_cast<int64_t>(last->trackTime / d))) - e->mixDuration;
      else
        delay = 0;
    }
  } else {
    SetCurrent(trackIndex, e);
    Drain();
  }
  // On an empty track the entry is already current, and a positive delay makes Update hold its
  // time back.
  e->delay = delay;
  return e;
}

TrackEntry* AnimationState::SetEmptyAnimation(int trackIndex, float mixDuration) {
  mixOverride_ = mixDuration;
  TrackEntry* e;
  try {
    e = SetAnimationWith(trackIndex, &EmptyAnimation(), false, false);
  } catch (...) {
    // The override is a member, so it has to be reset on a throw as well, or later calls would
    // inherit it.
    mixOverride_ = -1;
    throw;
  }
  mixOverride_ = -1;
  return e;
}

TrackEntry* AnimationState::AddEmptyAnimation(int trackIndex, float mixDuration, float delay) {
  // Applied before the delay is worked out: behind a fresh entry of length 2, a mix of 0.5 and
  // delay 0 make the empty entry due at 1.5.
  mixOverride_ = mixDuration;
  TrackEntry* e;
  try {
    e = AddAnimationWith(trackIndex, &EmptyAnimation(), false, delay, false);
  } catch (...) {
    mixOverride_ = -1;
    throw;
  }
  mixOverride_ = -1;
  return e;
}

void AnimationState::SetEmptyAnimations(float mixDuration) {
  for (size_t i = 0; i < tracks_.size(); ++i)
    if (tracks_[i]) SetEmptyAnimation(static_cast<int>(i), mixDuration);
}

void AnimationState::ClearTrack(int trackIndex) {
  if (trackIndex < 0 || static_cast<size_t>(trackIndex) >= tracks_.size()) return;
  TrackEntry* current = tracks_[trackIndex];
  if (!current) return;
  DisposeNext(current);
  if (current->mixingFrom) Dispose(current->mixingFrom);
  Dispose(current);
  // The slot is emptied before the drain, so a listener called from there finds the track clear.
  // Clearing queues no notice of its own.
  tracks_[trackIndex] = nullptr;
  Drain();
}

void AnimationState::ClearTracks() {
  for (size_t i = 0; i < tracks_.size(); ++i) ClearTrack(static_cast<int>(i));
  tracks_.clear();
}

// Queues the events in (last update, trackTime] and one completion per pass over the length.
void AnimationState::Advance(TrackEntry& e, float delta) {
  // A fresh entry starts at -1, which makes the tests below include an event at time 0. After that
  // the start is exclusive, so an event hit exactly by one update is not repeated by the next.
  const float from = e.updateLast_;
  e.trackTime += delta;
  const float to = e.trackTime;
  e.updateLast_ = to;
  const float d = e.animationEnd - e.animationStart;
  const auto& events = e.animation->events;
  if (d <= 0) {
    // Without a length there are no passes to count. The entry completes on the first step that
    // takes it from -1 to 0 or later.
    if (from < 0 && to >= 0) Queue(Notice::Complete, &e, nullptr);
    return;
  }
  if (e.loop) {
    // Passes of the loop between the two times, each with its events and its completion.
    // A huge step over a tiny length is bounded to kMaxPasses passes.
    const double passFrom = from < 0 ? 0 : std::floor(static_cast<double>(from) / d);
    // Passes beyond the limit are dropped, not postponed, because updateLast_ has already moved to
    // the new time.
    const double passTo = std::min(std::floor(static_cast<double>(to) / d), passFrom + kMaxPasses);
    for (double pass = passFrom; pass <= passTo; ++pass) {
      // With length 2 and a step from 1.5 to 4.5, passes 0 to 2 have bases 0, 2 and 4. An event at
      // 1 falls at 1, 3 and 5, and the one at 3 is queued.
      const double base = pass * d;
      for (const auto& ev : events) {
        const double t = base + ev.time - e.animationStart;
        if ((from < 0 ? t >= 0 : t > from) && t <= to) Queue(Notice::Event, &e, &ev);
      }
      // The last pass is still running, so it has no completion yet. The step from 1.5 to 4.5
      // completes twice, at 2 and at 4.
      if (pass < passTo) Queue(Notice::Complete, &e, nullptr);
    }
  } else {
    for (const auto& ev : events) {
      const float t = ev.time - e.animationStart;
      if ((from < 0 ? t >= 0 : t > from) && t <= to) Queue(Notice::Event, &e, &ev);
    }
    // Fires on the step that crosses the end. The entry stays on its track afterwards and its time
    // keeps running.
    if (from < d && to >= d) Queue(Notice::Complete, &e, nullptr);
  }
}

void AnimationState::Update(float delta) {
  delta *= timeScale;
  for (size_t i = 0; i < tracks_.size(); ++i) {
    TrackEntry* current = tracks_[i];
    if (!current) continue;
    float step = delta * current->timeScale;
    // What is left of the step after the wait is played at once: a delay of 0.3 and a step of 0.5
    // leave 0.2. While still waiting, the track is skipped altogether.
    if (current->delay > 0) {
      current->delay -= step;
      if (current->delay > 0) continue;
      step = -current->delay;
      current->delay = 0;
    }
    TrackEntry* next = current->next;
    // The queued entry is due once the current one has played up to its delay.
    if (next && current->trackLast - next->delay >= 0) {
      // The time past the due point carries over: trackLast 2.1 and delay 2 start the next entry
      // 0.1 in, plus this update's step. trackLast changes in Apply, so without Apply the queued
      // entry does not become due.
      const float nextTime = current->trackLast - next->delay;
      next->delay = 0;
      current->next = nullptr;
      // Comes before Advance, so Start is queued ahead of the entry's first events.
      SetCurrent(static_cast<int>(i), next);
      Advance(*next, nextTime + delta * next->timeScale);
      current = next;
    } else {
      Advance(*current, step);
    }
    if (TrackEntry* from = current->mixingFrom) {
      // Mixing runs on the state's scaled time, not the entry's own timeScale. The outgoing entry
      // is no longer advanced and so queues nothing more.
      current->mixTime += delta;
      if (current->mixTime >= current->mixDuration) {
        current->mixingFrom = nullptr;
        Dispose(from);
      }
    }
  }
  // Delivered after the loop, so a listener may change tracks without disturbing the walk over
  // them.
  Drain();
}

void AnimationState::Apply(Skeleton& skeleton) {
  skeleton.UpdateWorldTransform();
  for (TrackEntry* e : tracks_)
    if (e) e->trackLast = e->trackTime;
}

void AnimationState::Drain() {
  // A listener that sets an animation gets here again. It returns at once, and the outer loop
  // delivers the new notices.
  if (draining_) return;
  draining_ = true;
  // A destructor does the cleanup so that it also runs when a listener throws. Otherwise draining_
  // would stay set and block all later delivery.
  struct Reset {
    AnimationState* s;
    ~Reset() {
      s->queue_.clear();
      for (TrackEntry* e : s->disposed_) s->free_.push_back(e);
      s->disposed_.clear();
      s->draining_ = false;
    }
  } reset{this};
  // A listener may queue more (setting animations); those are delivered in the same pass. A throw
  // drops the rest of the notifications.
  for (size_t i = 0; i < queue_.size(); ++i) {
    // Copied because a listener may append to queue_ and move its storage. Without a listener the
    // notices are simply dropped.
    const Pending p = queue_[i];
    if (listener) listener(*p.entry, p.notice, p.event);
  }
}

}  // namespace engine
