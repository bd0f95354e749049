/*
 * Keeps texts and images showing the language that the scripts choose. An element that becomes
 * enabled localises itself first and then enters its registry under its instance id; a refresh
 * stores the new language and sends the registered elements through the same Exec function. Each
 * element remembers the language it last took, and when that equals the registry's language the
 * work ends early. The script functions and the instance handles are static, and a script call may
 * destroy elements or the registry itself, so handles are tested again after such calls. Fonts go
 * a separate way: they are swapped once, at creation, through a pack that reads its own language
 * index.
 */
#include "ui_list_text/localizer.h"

#include <charconv>
#include <string_view>

#include "core/game_local_db.h"
#include "engine/base/scene_object.h"
#include "engine/base/utf.h"
#include "engine/content/font.h"
#include "engine/scene/registry.h"
#include "lua/go_utils.h"
#include "luabind/error.h"
#include "luabind/state.h"

namespace VelqoUI {

namespace {

// Used for the error messages about a wrong return value. Types without a case of their own,
// threads and light userdata included, read "userdata".
const char* LuaTypeName(int type) {
  switch (type) {
    case LUA_TNIL:
      return "nil";
    case LUA_TBOOLEAN:
      return "boolean";
    case LUA_TNUMBER:
      return "number";
    case LUA_TSTRING:
      return "string";
    case LUA_TTABLE:
      return "table";
    case LUA_TFUNCTION:
      return "function";
    default:
      return "userdata";
  }
}

// A stored language index: a whole number, blanks around it allowed; anything else reads 0.
int32_t WholeNumber(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  // std::from_chars takes a minus sign but no plus sign, so a leading plus has to go first: "+3"
  // then reads 3.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  int32_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Parsing must have used up the whole text: "3x" stops before the x and reads 0, as does a
  // number too large for 32 bits.
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return 0;
  return v;
}

}  // namespace

// ---- TextLocalizer ----

TextLocalizer* TextLocalizer::INSTANCE() {
  if (TextLocalizer* t = _instance.get()) return t;
  engine::SceneObject::Create("TextLocalizer")->AddComponent<TextLocalizer>();
  // The new component puts itself into _instance in OnCreate, so the handle is read again here. It
  // can still be null, which is why Initialize tests the result.
  return _instance.get();
}

// Only stores the two numbers. Texts already on screen keep their content until RefreshAllText or
// their own next localising step.
void TextLocalizer::Initialize(int32_t languageType, int32_t typeEnglish) {
  TextLocalizer* t = INSTANCE();
  if (!t) return;
  t->_languageType = languageType;
  t->_typeEnglish = typeEnglish;
}

int32_t TextLocalizer::GetLanguageType() {
  TextLocalizer* t = _instance.get();
  return t ? t->_languageType : 0;
}

void TextLocalizer::ExecLocalizeText(UILocalizeText* uiText, const std::string& key) {
  TextLocalizer* t = _instance.get();
  if (!t || !uiText || !uiText->alive()) return;
  const int32_t language = t->_languageType;
  const int32_t before = uiText->_languageType;
  // A text starts with language 0, so while the current language is 0 too, a new text ends here
  // and keeps its authored content and size.
  if (before == language) return;
  // Taken before the script runs, so a script that localises the text again ends there.
  uiText->_languageType = language;
  // The script function may destroy the text. This handle then reads null, while the raw pointer
  // would dangle.
  engine::Ref<UILocalizeText> kept(uiText);
  // Without a function or with an empty key the content stays as it is, but the font size below is
  // still set for the new language.
  if (OnLocalizeText && !key.empty()) {
    luabind::LuaRef result;
    bool failed = false;
    try {
      result = OnLocalizeText.Call<luabind::LuaRef>(key);
    } catch (const luabind::ScriptError&) {
      failed = true;  // reported already
    }
    if (!kept) return;
    if (!failed && result.type() != LUA_TSTRING) {
      failed = true;
      // A dead runtime gives nothing and is no error.
      if (OnLocalizeText)
        luabind::ReportError(std::string("TextLocalizer.OnLocalizeText gave a ") +
                             LuaTypeName(result.type()) + ", not a text, for the key \"" + key + "\"");
    }
    // The earlier language comes back only if the field still holds the value written above; a
    // script that set another one in the meantime keeps its choice.
    if (failed) {
      // Nothing changes for this text: a later switch to this language tries it again.
      if (uiText->_languageType == language) uiText->_languageType = before;
      return;
    }
    if (engine::UIText* element = uiText->uiText())
      element->set_text(engine::Utf8ToUtf16(result.As<std::string>()));
    if (!kept) return;
  }
  // SetFontSize reads the text's own _languageType, so the field must already hold the new
  // language at this point.
  uiText->SetFontSize();
}

void TextLocalizer::RefreshAllText(int32_t languageType) {
  TextLocalizer* t = _instance.get();
  if (!t || !OnLocalizeText) return;
  t->_languageType = languageType;
  engine::Ref<TextLocalizer> self(t);
  // A script function may register, unregister or destroy texts: walk a copy and re-check each.
  std::vector<std::pair<int32_t, engine::Ref<UILocalizeText>>> entries;
  entries.reserve(t->_allLocalizerText.size());
  for (const auto& [id, e] : t->_allLocalizerText) entries.emplace_back(id, e.text);
  for (const auto& [id, text] : entries) {
    if (!self) return;
    // Looked up again by id, because a script function called for an earlier text may have removed
    // this entry.
    auto it = t->_allLocalizerText.find(id);
    if (it == t->_allLocalizerText.end() || !it->second.text || !text) continue;
    // A copy, since the script function may erase the entry and a reference into the map would
    // then dangle.
    const std::string key = it->second.key;
    ExecLocalizeText(text.get(), key);
  }
  // The notice is left out when one of the script calls destroyed the registry.
  if (self && OnRefreshAllText) OnRefreshAllText();
}

void TextLocalizer::RegisterText(UILocalizeText* uiText, const std::string& key) {
  if (TextLocalizer* t = _instance.get()) t->InternalRegisterText(uiText, key);
}

void TextLocalizer::UnRegisterText(UILocalizeText* uiText) {
  TextLocalizer* t = _instance.get();
  if (!t || !uiText) return;
  // Erasing an id that has no entry does nothing, so a text may be unregistered on disabling and
  // once more on destruction.
  t->_allLocalizerText.erase(uiText->GetInstanceID());
}

// Compares by order alone. With _typeEnglish 3, the types 1 and 2 give true while 3 and 4 give
// false.
bool TextLocalizer::IsChinese(int32_t languageType) {
  TextLocalizer* t = _instance.get();
  if (!t) return false;
  if (languageType == -1) languageType = t->_languageType;
  return languageType < t->_typeEnglish;
}

void TextLocalizer::InternalRegisterText(UILocalizeText* uiText, const std::string& key) {
  if (!uiText || !uiText->alive()) return;
  _allLocalizerText[uiText->GetInstanceID()] = Entry{engine::Ref<UILocalizeText>(uiText), key};
}

bool TextLocalizer::IsRegistered(const UILocalizeText* uiText) const {
  if (!uiText) return false;
  auto it = _allLocalizerText.find(uiText->GetInstanceID());
  // The id alone is not enough: an entry whose handle no longer leads to this very object counts
  // as not registered.
  return it != _allLocalizerText.end() && it->second.text.get() == uiText;
}

// The component created last becomes the instance. An earlier one that is destroyed afterwards
// sees this in OnDestroy and leaves the shared functions alone.
void TextLocalizer::OnCreate() {
  _instance = engine::Ref<TextLocalizer>(this);
  engine::KeepAcrossLoads(sceneObject());
}

void TextLocalizer::OnDestroy() {
  _allLocalizerText.clear();
  // Handles read none once the destruction began, so the instance is told by its pointer.
  if (_instance.raw() != this) return;  // another localiser is the instance: its functions stay
  // The functions are static and would outlive the component, so they are released by hand.
  // Scripts have to set them again for a later instance.
  OnLocalizeText.Reset();
  OnRefreshAllText = nullptr;
  _instance = engine::Ref<TextLocalizer>();
}

// ---- ImageLocalizer ----

ImageLocalizer* ImageLocalizer::INSTANCE() {
  if (ImageLocalizer* i = _instance.get()) return i;
  engine::SceneObject::Create("ImageLocalizer")->AddComponent<ImageLocalizer>();
  return _instance.get();
}

void ImageLocalizer::Initialize(int32_t languageType) {
  if (ImageLocalizer* i = INSTANCE()) i->_languageType = languageType;
}

int32_t ImageLocalizer::GetLanguageType() {
  ImageLocalizer* i = _instance.get();
  return i ? i->_languageType : 0;
}

int32_t ImageLocalizer::GetDefaultLanguageType() {
  ImageLocalizer* i = _instance.get();
  return i ? i->defaultLanguageType : 0;
}

// Unlike a text, an image takes the new language last, after SetImage. Each early return therefore
// leaves its old language in place, and the next refresh tries the image again.
void ImageLocalizer::ExecLocalizeImage(UILocalizeImage* image, const std::string& path,
                                       const std::string& extension, const std::string& folder) {
  ImageLocalizer* i = _instance.get();
  if (!i || !OnLocalizeImage || path.empty() || !image || !image->alive()) return;
  const int32_t language = i->_languageType;
  if (image->_languageType == language) return;
  engine::Ref<UILocalizeImage> kept(image);
  luabind::LuaRef result;
  try {
    result = OnLocalizeImage.Call<luabind::LuaRef>(path, extension, folder);
  } catch (const luabind::ScriptError&) {
    return;  // reported; the image stays as it was
  }
  if (!kept) return;
  if (result.type() != LUA_TTABLE) {
    if (OnLocalizeImage)
      luabind::ReportError(std::string("ImageLocalizer.OnLocalizeImage gave a ") +
                           LuaTypeName(result.type()) + ", not a table, for the path \"" + path + "\"");
    return;
  }
  const auto table = result.As<luabind::LuaTableRef>();
  // The table is read as a Lua array, whose positions count from 1: the resource path first, the
  // suffix second.
  const auto resource = table.Get<std::string>(1);
  const auto suffix = table.Get<std::string>(2);
  if (!kept) return;  // a metamethod may have destroyed it
  GOUtils::SetImage(image->sceneObject(), resource, extension, suffix, false);
  // Records the language read at the start, not the registry's present one. If the script switched
  // languages meanwhile, the two differ and a later call loads the image again.
  if (kept) image->_languageType = language;
}

void ImageLocalizer::RefreshAllImage(int32_t languageType) {
  ImageLocalizer* i = _instance.get();
  if (!i || !OnLocalizeImage) return;
  i->_languageType = languageType;
  engine::Ref<ImageLocalizer> self(i);
  std::vector<std::pair<int32_t, engine::Ref<UILocalizeImage>>> entries;
  entries.reserve(i->_allLocalizerImage.size());
  for (const auto& [id, e] : i->_allLocalizerImage) entries.emplace_back(id, e.image);
  for (const auto& [id, image] : entries) {
    if (!self) return;
    auto it = i->_allLocalizerImage.find(id);
    if (it == i->_allLocalizerImage.end() || !it->second.image || !image) continue;
    // The whole entry is copied, because the script function may erase it while its strings are
    // still in use.
    const Entry e = it->second;
    ExecLocalizeImage(image.get(), e.path, e.extension, e.folder);
  }
  if (self && OnRefreshAllImage) OnRefreshAllImage();
}

void ImageLocalizer::RegisterImage(UILocalizeImage* image, const std::string& path,
                                   const std::string& extension, const std::string& folder) {
  ImageLocalizer* i = _instance.get();
  if (!i || !image || !image->alive()) return;
  i->_allLocalizerImage[image->GetInstanceID()] =
      Entry{engine::Ref<UILocalizeImage>(image), path, extension, folder};
}

void ImageLocalizer::UnRegisterImage(UILocalizeImage* image) {
  ImageLocalizer* i = _instance.get();
  if (!i || !image) return;
  i->_allLocalizerImage.erase(image->GetInstanceID());
}

bool ImageLocalizer::IsRegistered(const UILocalizeImage* image) const {
  if (!image) return false;
  auto it = _allLocalizerImage.find(image->GetInstanceID());
  return it != _allLocalizerImage.end() && it->second.image.get() == image;
}

void ImageLocalizer::OnCreate() {
  _instance = engine::Ref<ImageLocalizer>(this);
  engine::KeepAcrossLoads(sceneObject());
}

void ImageLocalizer::OnDestroy() {
  _allLocalizerImage.clear();
  // A localiser that was replaced as the instance stops here, so the static functions stay with
  // the current one.
  if (_instance.raw() != this) return;
  OnLocalizeImage.Reset();
  OnRefreshAllImage = nullptr;
  _instance = engine::Ref<ImageLocalizer>();
}

// ---- UILocalizeFontPack ----

engine::Font* UILocalizeFontPack::GetLocalizeFont(const std::string& srcFontName) {
  // The store is read only while the index is -1. An empty value leaves it at -1 and the next call
  // looks again; a value that is no whole number becomes 0 and is kept.
  if (_languageType == -1) {
    GameLocalDB* db = GameLocalDB::INSTANCE();
    const std::string stored = db ? db->GetValue(languageLocalKey) : std::string();
    if (!stored.empty()) _languageType = WholeNumber(stored);
  }
  // This index counts from 0: with the keys {"a", "b", "c"}, 2 picks "c", while 3 leaves the key
  // empty and no font is found. The negative test comes before the cast, which would turn -1 into
  // a huge number. A key once found is not looked up again.
  if (_languageKey.empty() && _languageType >= 0 && static_cast<size_t>(_languageType) < languageKeys.size())
    _languageKey = languageKeys[static_cast<size_t>(_languageType)];
  const FontMap& map = localizeFontMap();
  if (_languageKey.empty()) return nullptr;
  auto src = map.find(srcFontName);
  if (src == map.end()) return nullptr;
  auto font = src->second.find(_languageKey);
  return font == src->second.end() ? nullptr : font->second.get();
}

const UILocalizeFontPack::FontMap& UILocalizeFontPack::localizeFontMap() {
  // The map is built a single time, so changes made to localizeFonts after the first call do not
  // reach it.
  if (!_mapBuilt) {
    _mapBuilt = true;
    for (const LocalizeFonts& entry : localizeFonts) {
      auto& inner = _localizeFontMap[entry.srcFontName];
      for (const LocalizeFont& f : entry.targetFonts) inner[f.languageKey] = f.font;
    }
  }
  return _localizeFontMap;
}

// ---- UILocalizeFont ----

engine::UIText* UILocalizeFont::uiText() {
  if (!_uiText) _uiText = GetComponent<engine::UIText>();
  return _uiText.get();
}

// The lookup uses the name of the font that the element holds at creation. A later language switch
// does not come back here, and without a replacement the font stays.
void UILocalizeFont::OnCreate() {
  UILocalizeFontPack* pack = _uiFontPack.get();
  engine::UIText* text = uiText();
  if (!pack || !text || !text->font()) return;
  if (engine::Font* f = pack->GetLocalizeFont(text->font()->name())) text->set_font(f);
}

// ---- UILocalizeText ----

void UILocalizeText::SetFontSize() {
  // With {30, 26} a type below English gets 30 and the others 26. With {30, 28, 26} type 3 gets
  // 26, while type 4 has no entry and leaves the size unchanged.
  if (_fontSizeList.empty()) return;
  engine::UIText* text = uiText();
  if (!text) return;
  const int32_t t = _languageType;
  if (_fontSizeList.size() == 2) {
    text->set_fontSize(TextLocalizer::IsChinese(t) ? _fontSizeList[0] : _fontSizeList[1]);
    return;
  }
  // Language types count from 1; a type below 1 has no entry.
  if (t >= 1 && _fontSizeList.size() >= static_cast<size_t>(t))
    text->set_fontSize(_fontSizeList[static_cast<size_t>(t) - 1]);
}

// The flag is fixed here: a key set after creation does not make a text localise itself if it had
// none before.
void UILocalizeText::OnCreate() {
  _isTextNeedLocalize = !_textKey.empty();
  UILocalizeFont::OnCreate();
}

// A disabled text is not in the registry and misses language switches, so it catches up here
// before it registers. The script may destroy it on the way, hence the handle.
void UILocalizeText::OnEnable() {
  if (!_isTextNeedLocalize) return;
  engine::Ref<UILocalizeText> self(this);
  TextLocalizer::ExecLocalizeText(this, _textKey);
  if (self) TextLocalizer::RegisterText(this, _textKey);
}

// Does nothing when OnEnable already brought the text to the current language; it acts if that
// attempt failed or the language changed since.
void UILocalizeText::OnStart() {
  if (_isTextNeedLocalize) TextLocalizer::ExecLocalizeText(this, _textKey);
}

void UILocalizeText::OnDisable() {
  if (_isTextNeedLocalize) TextLocalizer::UnRegisterText(this);
}

void UILocalizeText::OnDestroy() {
  if (_isTextNeedLocalize) TextLocalizer::UnRegisterText(this);
}

// ---- UILocalizeImage ----

void UILocalizeImage::OnEnable() {
  engine::UIImage::OnEnable();
  engine::Ref<UILocalizeImage> self(this);
  ImageLocalizer::ExecLocalizeImage(this, _imagePath, _imageExt, _imageFolder);
  if (self) ImageLocalizer::RegisterImage(this, _imagePath, _imageExt, _imageFolder);
}

void UILocalizeImage::OnStart() {
  engine::UIImage::OnStart();
  // Resetting the language first forces a comparison with the template's own image. With default 1
  // and current 2 the script is asked again even if OnEnable has just localised the image; with
  // both equal nothing is loaded.
  _languageType = ImageLocalizer::GetDefaultLanguageType();
  ImageLocalizer::ExecLocalizeImage(this, _imagePath, _imageExt, _imageFolder);
}

void UILocalizeImage::OnDisable() {
  ImageLocalizer::UnRegisterImage(this);
  engine::UIImage::OnDisable();
}

void UILocalizeImage::OnDestroy() {
  ImageLocalizer::UnRegisterImage(this);
  engine::UIImage::OnDestroy();
}

namespace {
// The strings are the registered names and can differ from the members: _textKey goes by
// "textKey". UILocalizeText names UILocalizeFont as its base and does not list _uiFontPack itself.
const engine::Registrar kRegister([] {
  engine::Register<TextLocalizer>("TextLocalizer")
      .Field("_languageType", &TextLocalizer::_languageType)
      .Field("_typeEnglish", &TextLocalizer::_typeEnglish);
  engine::Register<ImageLocalizer>("ImageLocalizer")
      .Field("defaultLanguageType", &ImageLocalizer::defaultLanguageType)
      .Field("_languageType", &ImageLocalizer::_languageType);
  engine::RegisterRecord<UILocalizeFontPack::LocalizeFont>("UILocalizeFontPack.LocalizeFont")
      .Field("languageKey", &UILocalizeFontPack::LocalizeFont::languageKey)
      .Field("font", &UILocalizeFontPack::LocalizeFont::font);
  engine::RegisterRecord<UILocalizeFontPack::LocalizeFonts>("UILocalizeFontPack.LocalizeFonts")
      .Field("srcFontName", &UILocalizeFontPack::LocalizeFonts::srcFontName)
      .Field("targetFonts", &UILocalizeFontPack::LocalizeFonts::targetFonts);
  engine::Register<UILocalizeFontPack>("UILocalizeFontPack")
      .Field("languageLocalKey", &UILocalizeFontPack::languageLocalKey)
      .Field("languageKeys", &UILocalizeFontPack::languageKeys)
      .Field("localizeFonts", &UILocalizeFontPack::localizeFonts);
  engine::Register<UILocalizeFont>("UILocalizeFont").Field("_uiFontPack", &UILocalizeFont::_uiFontPack);
  engine::Register<UILocalizeText>("UILocalizeText")
      .Base<UILocalizeFont>()
      .Field("_fontSizeList", &UILocalizeText::_fontSizeList)
      .Field("textKey", &UILocalizeText::_textKey)
      .Field("_languageType", &UILocalizeText::_languageType);
  engine::Register<UILocalizeImage>("UILocalizeImage")
      .Base<engine::UIImage>()
      .Field("_imagePath", &UILocalizeImage::_imagePath)
      .Field("_imageExt", &UILocalizeImage::_imageExt)
      .Field("_imageFolder", &UILocalizeImage::_imageFolder)
      .Field("_languageType", &UILocalizeImage::_languageType);
});
}  // namespace

}  // namespace VelqoUI
