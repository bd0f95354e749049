#pragma once
// The skeletal runtime's core, framework-free: skeleton data read from its JSON asset, skeletons
// with bones, and the animation state with tracks of queued entries and their notifications.
// Mixing is bookkeeping only (an entry remembers what it mixes out for how long); nothing is posed,
// skinned or drawn, so bones keep their setup values unless a caller sets them. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/base/math.h"
#include "engine/content/bundle_asset.h"

namespace engine {

class Material;

// Misuse of the runtime (unknown animation, missing data): the runtime's argument error.
class SkeletonArgumentError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// A timed event key of an animation.
struct SkeletonEvent {
  std::string name;
  float time = 0;
  int intValue = 0;
  float floatValue = 0;
  std::string stringValue;
};

struct Animation {
  std::string name;
  float duration = 0;
  std::vector<SkeletonEvent> events;  // by time
};

struct BoneData {
  std::string name;
  int parent = -1;  // index of an earlier bone, or -1
  // Setup pose in skeleton space.
  float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1;
};

class SkeletonData {
 public:
  // Reads the asset's JSON; throws SkeletonArgumentError naming what is wrong (bounds, names,
  // sizes). Limits on counts are kMax*.
  static std::unique_ptr<SkeletonData> FromJson(std::string_view text);
  static constexpr size_t kMaxBones = 4096;
  static constexpr size_t kMaxAnimations = 4096;
  static constexpr size_t kMaxEvents = 65536;  // per animation
  static constexpr size_t kMaxName = 1024;

  const std::string& name() const { return name_; }
  const std::vector<BoneData>& bones() const { return bones_; }
  const std::vector<Animation>& animations() const { return animations_; }  // in data order
  const Animation* FindAnimation(std::string_view name) const;
  const BoneData* FindBone(std::string_view name) const;
  int FindBoneIndex(std::string_view name) const;
  float defaultMix() const { return defaultMix_; }
  // The mix time from one animation to another: the table's entry, else the default.
  float GetMix(const Animation* from, const Animation* to) const;

 private:
  std::string name_;
  std::vector<BoneData> bones_;
  std::vector<Animation> animations_;
  std::unordered_map<std::string, size_t> animationIndex_;
  std::unordered_map<std::string, float> mix_;  // "from\nto"
  float defaultMix_ = 0;
};

// An atlas asset: its materials (the first is the one skeleton graphics start from). Clear drops
// the loaded data, which the next read makes again.
class AtlasAsset : public Asset {
 public:
  static constexpr const char* kTypeName = "AtlasAsset";
  const std::vector<Ref<Material>>& materials() const { return materials_; }
  Material* PrimaryMaterial() const;
  void Clear() { loaded_ = false; }
  bool loaded() const { return loaded_; }
  void Load() { loaded_ = true; }

  std::vector<Ref<Material>> materials_;

 private:
  bool loaded_ = true;
};

// A skeleton data asset: the checked JSON, its atlas assets and the data read from it on demand.
class SkeletonDataAsset : public Asset {
 public:
  static constexpr const char* kTypeName = "SkeletonDataAsset";
  // Checks and reads the data; throws SkeletonArgumentError on a bad one.
  explicit SkeletonDataAsset(std::string json);
  // The data, read again after Clear. Skeletons and state data made from the shared form keep it
  // alive past a Clear.
  SkeletonData* GetSkeletonData() { return GetSkeletonDataShared().get(); }
  std::shared_ptr<SkeletonData> GetSkeletonDataShared();
  // Drops the loaded data (and the atlas assets' loaded data).
  void Clear();
  bool loaded() const { return data_ != nullptr; }
  const std::vector<Ref<AtlasAsset>>& atlasAssets() const { return atlasAssets_; }

  std::vector<Ref<AtlasAsset>> atlasAssets_;

 private:
  std::string json_;
  std::shared_ptr<SkeletonData> data_;
};

// Makes a skeleton data asset from its file or bundle entry: the data asset as the first asset,
// then its atlas assets, materials and textures, all adopted by the current asset store. Nothing
// is adopted and the error text is set when the data is bad.
std::vector<Asset*> LoadSkeletonAssets(std::string_view json, std::string* error);

struct Bone {
  const BoneData* data = nullptr;
  // World values (skeleton space): position, rotation of the x axis in degrees, scale.
  float worldX = 0, worldY = 0, worldRotationX = 0, worldScaleX = 1, worldScaleY = 1;
};

class Skeleton {
 public:
  // The raw form borrows the data, the shared form keeps it.
  explicit Skeleton(const SkeletonData* data);
  explicit Skeleton(std::shared_ptr<const SkeletonData> data);
  const SkeletonData* data() const { return data_.get(); }
  std::vector<Bone>& bones() { return bones_; }
  Bone* FindBone(std::string_view name);
  void SetToSetupPose();
  // Bones are not posed by animations: world values stay as set.
  void UpdateWorldTransform() {}
  void Update(float delta) { time += delta; }
  // Flipped on exactly one axis when exactly one scale is negative.
  bool FlippedOnOneAxis() const { return (scaleX < 0) != (scaleY < 0); }

  float scaleX = 1, scaleY = 1;
  Color color = Color::white();
  float time = 0;

 private:
  std::shared_ptr<const SkeletonData> data_;
  std::vector<Bone> bones_;
};

struct TrackEntry {
  int trackIndex = 0;
  const Animation* animation = nullptr;
  bool loop = false;
  float trackTime = 0;
  float trackLast = -1;  // track time at the last apply; -1 while fresh
  float animationStart = 0, animationEnd = 0;
  float delay = 0;
  TrackEntry* next = nullptr;
  TrackEntry* mixingFrom = nullptr;
  float mixDuration = 0, mixTime = 0;
  float timeScale = 1;

 private:
  friend class AnimationState;
  float updateLast_ = -1;  // track time at the last update, for events and completion
  bool started_ = false;
};

// Mix times of a skeleton data.
class AnimationStateData {
 public:
  explicit AnimationStateData(const SkeletonData* data);
  explicit AnimationStateData(std::shared_ptr<const SkeletonData> data);
  const SkeletonData* skeletonData() const { return data_.get(); }
  float GetMix(const Animation* from, const Animation* to) const { return data_->GetMix(from, to); }

 private:
  std::shared_ptr<const SkeletonData> data_;
};

class AnimationState {
 public:
  enum class Notice : uint8_t { Start, Complete, Event };
  using Listener = std::function<void(TrackEntry& entry, Notice notice, const SkeletonEvent* event)>;

  // Missing state data is an argument error.
  explicit AnimationState(const AnimationStateData* data);
  virtual ~AnimationState();
  AnimationState(const AnimationState&) = delete;
  AnimationState& operator=(const AnimationState&) = delete;

  const AnimationStateData* data() const { return data_; }
  float timeScale = 1;
  // Notifications are queued while the state works and delivered after it.
  Listener listener;

  TrackEntry* SetAnimation(int trackIndex, std::string_view animationName, bool loop);
  TrackEntry* SetAnimation(int trackIndex, const Animation* animation, bool loop);
  TrackEntry* AddAnimation(int trackIndex, std::string_view animationName, bool loop, float delay);
  TrackEntry* AddAnimation(int trackIndex, const Animation* animation, bool loop, float delay);
  TrackEntry* SetEmptyAnimation(int trackIndex, float mixDuration);
  TrackEntry* AddEmptyAnimation(int trackIndex, float mixDuration, float delay);
  void SetEmptyAnimations(float mixDuration);
  void ClearTrack(int trackIndex);
  void ClearTracks();

  // Advances the tracks by delta seconds (times timeScale): due queued entries take over, mixing
  // ends, events and completions are queued; then delivers the notifications.
  void Update(float delta);
  // Applies the current entries to the skeleton (bones are not posed) and records trackLast.
  void Apply(Skeleton& skeleton);

  const std::vector<TrackEntry*>& tracks() const { return tracks_; }
  TrackEntry* GetCurrent(int trackIndex) const;

  // The animation every empty entry plays: no name, no length.
  static const Animation& EmptyAnimation();
  static constexpr int kMaxPasses = 1000;  // loop passes handled in one update
  static constexpr int kMaxTracks = 1024;  // track indices below this

 protected:
  // Seam: the state's clock in seconds (the engine's scaled time since start-up here).
  virtual float CurrentTime() const;
  // Seam: makes a track entry; syncPlay is passed through from the caller and unused here.
  virtual TrackEntry* NewEntry(int trackIndex, const Animation* animation, bool loop, TrackEntry* last,
                               bool syncPlay);
  // The set and add operations with the flag for entry creation.
  TrackEntry* SetAnimationWith(int trackIndex, const Animation* animation, bool loop, bool syncPlay);
  TrackEntry* AddAnimationWith(int trackIndex, const Animation* animation, bool loop, float delay,
                               bool syncPlay);
  // Grows the track list to hold the index; the entry there (may be none).
  TrackEntry* ExpandToIndex(int trackIndex);
  // The last entry queued on the track, following next; none for an empty track.
  TrackEntry* LastQueued(int trackIndex);
  const Animation* FindOrThrow(std::string_view name) const;
  void Drain();

 private:
  TrackEntry* Obtain();
  void Dispose(TrackEntry* e);
  void DisposeNext(TrackEntry* e);
  void SetCurrent(int index, TrackEntry* entry);
  void Queue(Notice n, TrackEntry* e, const SkeletonEvent* ev) { queue_.push_back({n, e, ev}); }
  void Advance(TrackEntry& e, float delta);

  struct Pending {
    Notice notice;
    TrackEntry* entry;
    const SkeletonEvent* event;
  };
  const AnimationStateData* data_;
  std::vector<TrackEntry*> tracks_;
  std::vector<std::unique_ptr<TrackEntry>> pool_;
  std::vector<TrackEntry*> free_;
  std::vector<TrackEntry*> disposed_;  // freed once the notifications naming them are delivered
  std::vector<Pending> queue_;
  bool draining_ = false;
  float mixOverride_ = -1;  // the empty forms' own mix duration
};

}  // namespace engine
