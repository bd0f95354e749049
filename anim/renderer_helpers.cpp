/*
 * Writes float and colour overrides into renderers and lays children out in a row. Each override
 * is a read, change and write back of the renderer's property block, so values set by others stay
 * in it. The property helper does this from its update when its animated fields change; material
 * items do it on request, and a group passes calls on to its items and applies its authored list
 * at creation. The row layout relies on the child list taken at creation, which caps how many
 * children it can show.
 */
#include "anim/renderer_helpers.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/base/scene_object.h"
#include "engine/scene/registry.h"

namespace {

using Property = RendererMaterialItem::RendererMaterialProperty;

const engine::Registrar kRegister([] {
  engine::Register<RendererPropertyHelper>("RendererPropertyHelper")
      .Field("_renderer", &RendererPropertyHelper::_renderer)
      .Field("_fValue", &RendererPropertyHelper::_fValue)
      .Field("_fKey", &RendererPropertyHelper::_fKey)
      .Field("_clrValue", &RendererPropertyHelper::_clrValue)
      .Field("_clrKey", &RendererPropertyHelper::_clrKey);
  engine::RegisterRecord<Property>("RendererMaterialItem.RendererMaterialProperty")
      .Field("Name", &Property::Name)
      .Field("FValue", &Property::FValue)
      .Field("ClrValue", &Property::ClrValue);
  engine::Register<RendererMaterialItem>("RendererMaterialItem");
  engine::Register<RendererMaterialGroup>("RendererMaterialGroup")
      .Field("_itemList", &RendererMaterialGroup::_itemList)
      .Field("_propertyList", &RendererMaterialGroup::_propertyList)
      .Field("_name", &RendererMaterialGroup::_name);
  engine::Register<RendererLayoutGroup>("RendererLayoutGroup")
      .Field("_groupSize", &RendererLayoutGroup::_groupSize)
      .Field("_itemSize", &RendererLayoutGroup::_itemSize)
      .Field("_alignment", &RendererLayoutGroup::_alignment)
      .Field("_spaceList", &RendererLayoutGroup::_spaceList)
      .Field("_itemCount", &RendererLayoutGroup::_itemCount);
});

}  // namespace

// ---- animated properties ----

void RendererPropertyHelper::OnCreate() {
  if (!_renderer) _renderer = sceneObject()->GetComponent<engine::Renderer>();
  _mpBlock = engine::MaterialPropertyBlock();
  // Decided once here: a key filled in after creation is not picked up by OnUpdate.
  _hasFloat = !_fKey.empty();
  _hasColor = !_clrKey.empty();
}

void RendererPropertyHelper::OnUpdate() {
  _isDirty = false;
  engine::Renderer* r = _renderer.get();
  if (!r) return;
  bool read = false;
  // The comparison is with the last value written, not the last frame's, so slow drift still gets
  // through: at 0.0004 a frame from 0, the third frame reaches 0.0012 and writes. The last values
  // begin at 0 and white, so fields still at those values write nothing.
  if (_hasFloat && std::fabs(_fLastValue - _fValue) > 0.001f) {
    r->GetPropertyBlock(_mpBlock);
    read = true;
    _fLastValue = _fValue;
    _mpBlock.SetFloat(_fKey, _fValue);
    _isDirty = true;
  }
  if (_hasColor && _clrValue != _clrLastValue) {
    // Reading again after a float change would replace the block and lose the float just set in
    // it, so one read serves both.
    if (!read) r->GetPropertyBlock(_mpBlock);
    _clrLastValue = _clrValue;
    _mpBlock.SetColor(_clrKey, _clrValue);
    _isDirty = true;
  }
  if (_isDirty) r->SetPropertyBlock(_mpBlock);
}

// ---- material items and groups ----

engine::Renderer* RendererMaterialItem::Renderer() {
  // Found on demand, so a group can use the item whatever order the objects are created in.
  if (!_Renderer) _Renderer = sceneObject()->GetComponent<engine::Renderer>();
  return _Renderer.get();
}

void RendererMaterialItem::SetFloat(const std::string& name, float value) {
  engine::Renderer* r = Renderer();
  if (!r) return;
  r->GetPropertyBlock(_materialBlock);
  _materialBlock.SetFloat(name, value);
  r->SetPropertyBlock(_materialBlock);
}

void RendererMaterialItem::SetColor(const std::string& name, engine::Color value) {
  engine::Renderer* r = Renderer();
  if (!r) return;
  r->GetPropertyBlock(_materialBlock);
  _materialBlock.SetColor(name, value);
  r->SetPropertyBlock(_materialBlock);
}

void RendererMaterialGroup::SetFloat(const std::string& name, float value) {
  // By index: an item may change the list.
  for (size_t i = 0; i < _itemList.size(); ++i)
    if (RendererMaterialItem* item = _itemList[i].get()) item->SetFloat(name, value);
}

void RendererMaterialGroup::SetColor(const std::string& name, engine::Color value) {
  for (size_t i = 0; i < _itemList.size(); ++i)
    if (RendererMaterialItem* item = _itemList[i].get()) item->SetColor(name, value);
}

void RendererMaterialGroup::OnCreate() {
  // A value of 0 is applied as a colour: that is how colour entries are authored.
  const std::vector<Property> list = _propertyList;
  for (const Property& p : list) {
    if (p.Name.empty()) continue;
    // True only for 0 and the smallest denormal, so even a tiny value such as 0.000001 goes out as
    // a float.
    if (std::fabs(p.FValue) <= std::numeric_limits<float>::denorm_min())
      SetColor(p.Name, p.ClrValue);
    else
      SetFloat(p.Name, p.FValue);
  }
}

// ---- row layout ----

void RendererLayoutGroup::Layout(int32_t count) {
  // The size and alignment setters pass -1 to place the same number of children again.
  if (count < 0) count = _itemCount;
  const int64_t items = static_cast<int64_t>(_itemList.size());
  // The capped count is what is stored. Before OnCreate the list is empty, so a call then sets the
  // count to 0.
  _itemCount = static_cast<int32_t>(std::min<int64_t>(count, items));
  const int32_t n = _itemCount;

  float g = 0;
  // The gap depends on how many are shown: with spaces 10, 6, 4, two items use 6 and five use the
  // last, 4.
  if (!_spaceList.empty() && n > 0)
    g = static_cast<size_t>(n) <= _spaceList.size() ? _spaceList[static_cast<size_t>(n) - 1]
                                                    : _spaceList.back();

  float x0;
  switch (_alignment) {
    case AlignType::Right:
      x0 = _groupSize * 0.5f - _itemSize * 0.5f;
      break;
    case AlignType::Left:
      // With a group of 100 and items of 20 the first centre is at -40, so its left edge meets the
      // group's at -50.
      x0 = _itemSize * 0.5f - _groupSize * 0.5f;
      break;
    default: {
      // Centres the row on 0. With items of 20 and a gap of 4 the step is 24: three items have k =
      // 1 and stand at -24, 0, 24; four have k = 1.5 and stand at -36, -12, 12, 36.
      const float k = n % 2 != 0 ? static_cast<float>(n / 2) : static_cast<float>(n / 2) - 0.5f;
      x0 = -(g + _itemSize) * k;
      break;
    }
  }

  engine::Transform* group = transform();
  // Runs over the whole list, not just the first n, so that the children past the count are
  // hidden.
  for (int64_t i = 0; i < items; ++i) {
    // The group's children as they are now; one that has gone is skipped.
    engine::Transform* child = group->GetChild(static_cast<size_t>(i));
    if (!child) continue;
    const bool show = i < n;
    child->sceneObject()->SetActive(show);
    if (!show) continue;
    engine::Vector3 p = child->localPosition();
    p.x = x0 + (g + _itemSize) * static_cast<float>(i);
    child->set_localPosition(p);
  }
}

void RendererLayoutGroup::OnCreate() {
  // Made afresh, so a second call does not list the children twice.
  _itemList.clear();
  engine::Transform* t = transform();
  for (size_t i = 0; i < t->childCount(); ++i) _itemList.emplace_back(t->GetChild(i)->sceneObject());
  // Shows every child, replacing the stored _itemCount. Children added later are not counted until
  // this runs again.
  Layout(static_cast<int32_t>(t->childCount()));
}
