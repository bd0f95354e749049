#pragma once
// Helpers designers put on battle and effect objects: animated renderer properties written into
// the renderer's own override block, material items and groups, and a row layout of children.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/component.h"
#include "engine/base/math.h"
#include "engine/canvas/renderer.h"

// Writes an animated float and colour into the renderer's override block when they change.
class RendererPropertyHelper : public engine::Component {
 public:
  // Stored fields.
  engine::Ref<engine::Renderer> _renderer;  // the object's renderer when not set
  float _fValue = 0;
  std::string _fKey;
  engine::Color _clrValue = engine::Color::white();
  std::string _clrKey;

  engine::MaterialPropertyBlock _mpBlock;
  bool _hasFloat = false;
  bool _hasColor = false;
  float _fLastValue = 0;
  engine::Color _clrLastValue = engine::Color::white();
  bool _isDirty = false;

 protected:
  void OnCreate() override;
  void OnUpdate() override;
};

class RendererMaterialItem : public engine::Component {
 public:
  struct RendererMaterialProperty {
    std::string Name;
    float FValue = 0;
    engine::Color ClrValue = engine::Color::white();
  };

  // The object's renderer, found on first use.
  engine::Renderer* Renderer();
  engine::MaterialPropertyBlock& materialBlock() { return _materialBlock; }
  // Reads the renderer's block, sets the value, writes the block back; nothing without a renderer.
  void SetFloat(const std::string& name, float value);
  void SetColor(const std::string& name, engine::Color value);

  engine::Ref<engine::Renderer> _Renderer;
  engine::MaterialPropertyBlock _materialBlock;
};

class RendererMaterialGroup : public engine::Component {
 public:
  // Stored fields.
  std::vector<engine::Ref<RendererMaterialItem>> _itemList;
  std::vector<RendererMaterialItem::RendererMaterialProperty> _propertyList;
  std::string _name;

  // On every item that exists, in list order.
  void SetFloat(const std::string& name, float value);
  void SetColor(const std::string& name, engine::Color value);
  void SetName(const std::string& name) { _name = name; }
  // With _name.
  void SetFloat(float value) { SetFloat(_name, value); }
  void SetColor(engine::Color value) { SetColor(_name, value); }

 protected:
  void OnCreate() override;
};

// Shows the first n children and places them in a row.
class RendererLayoutGroup : public engine::Component {
 public:
  enum class AlignType : int32_t { Middle = 0, Left = 1, Right = 2 };

  // Stored fields.
  float _groupSize = 0;
  float _itemSize = 0;
  AlignType _alignment = AlignType::Middle;
  std::vector<float> _spaceList;  // the gap by number of items shown
  int32_t _itemCount = 0;

  std::vector<engine::Ref<engine::SceneObject>> _itemList;  // the children, filled at creation

  float groupSize() const { return _groupSize; }
  void set_groupSize(float v) {
    _groupSize = v;
    Layout(-1);
  }
  float itemSize() const { return _itemSize; }
  void set_itemSize(float v) {
    _itemSize = v;
    Layout(-1);
  }
  AlignType alignment() const { return _alignment; }
  void set_alignment(AlignType v) {
    _alignment = v;
    Layout(-1);
  }
  int32_t itemCount() const { return _itemCount; }
  void set_itemCount(int32_t v) { Layout(v); }

  // Shows the first count children (negative: the current count) and places them.
  void Layout(int32_t count);
  // Appends every child in order to _itemList, then lays all of them out.
  void OnCreate() override;
};
