#pragma once
// Localised texts, images and fonts. The scripts own the strings and choose the images of a
// language; two registries keep the enabled elements that show localised content and refill them
// when the scripts switch the language:
// - TextLocalizer keeps the UILocalizeText components and fills them through a script function
//   from key to text, and picks a font size per language;
// - ImageLocalizer keeps the UILocalizeImage components and has a script function choose the
//   resource of the current language, loaded through GOUtils::SetImage.
// Fonts are swapped per language by UILocalizeFont with a UILocalizeFontPack, whose language index
// is read from the local key-value store.
//
// A script function that raises, or that returns something other than a text (texts) or a table
// (images), changes nothing for that element: the error goes through the script error path and a
// refresh goes on with the next element.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/base/component.h"
#include "engine/base/object.h"
#include "engine/canvas/image.h"
#include "luabind/refs.h"

namespace engine {
class Font;
class UIText;
}  // namespace engine

namespace VelqoUI {

class UILocalizeText;
class UILocalizeImage;

// The text registry; one instance, kept across scene loads.
class TextLocalizer : public engine::Component {
 public:
  // The instance; a new scene object "TextLocalizer" with the component when there is none.
  static TextLocalizer* INSTANCE();
  // Ensures the instance and sets the current language and the language type of English.
  static void Initialize(int32_t languageType, int32_t typeEnglish);
  // The current language, 0 without an instance.
  static int32_t GetLanguageType();
  // Localises one text: nothing without an instance or when it is in the current language already;
  // otherwise it takes the current language, shows OnLocalizeText(key) when that is set and the key
  // is not empty, and sets its font size.
  static void ExecLocalizeText(UILocalizeText* uiText, const std::string& key);
  // Switches the language and localises every registered text, then calls OnRefreshAllText.
  // Without an instance or without OnLocalizeText nothing happens (the language stays).
  static void RefreshAllText(int32_t languageType);
  // Adds or replaces, and removes, a registry entry; nothing without an instance.
  static void RegisterText(UILocalizeText* uiText, const std::string& key);
  static void UnRegisterText(UILocalizeText* uiText);
  // Whether the language type (the current one for -1) is below the type of English; false
  // before any instance exists.
  static bool IsChinese(int32_t languageType);

  // Set by the scripts: the text of the current language for a key, and the notice after every
  // full refresh.
  static inline luabind::LuaFunctionRef OnLocalizeText;
  static inline std::function<void()> OnRefreshAllText;

  int32_t languageType() const { return _languageType; }
  void InternalRegisterText(UILocalizeText* uiText, const std::string& key);
  // Whether the text has an entry (for tests and tools).
  bool IsRegistered(const UILocalizeText* uiText) const;
  size_t registeredCount() const { return _allLocalizerText.size(); }

  int32_t _languageType = 0;
  int32_t _typeEnglish = 0;

 protected:
  void OnCreate() override;
  void OnDestroy() override;

 private:
  struct Entry {
    engine::Ref<UILocalizeText> text;
    std::string key;
  };
  static inline engine::Ref<TextLocalizer> _instance;
  // By instance id: one entry per text, a destroyed text's entry never mistaken for a new one.
  std::map<int32_t, Entry> _allLocalizerText;
};

// The image registry; one instance, kept across scene loads.
class ImageLocalizer : public engine::Component {
 public:
  // The instance; a new scene object "ImageLocalizer" with the component when there is none.
  static ImageLocalizer* INSTANCE();
  static void Initialize(int32_t languageType);
  // The current and the default language, 0 without an instance.
  static int32_t GetLanguageType();
  static int32_t GetDefaultLanguageType();
  // Localises one image: nothing without an instance, without OnLocalizeImage, for an empty path or
  // when it is in the current language; otherwise OnLocalizeImage(path, extension, folder) gives a
  // table {resource path, suffix}, the image's object shows resource path + suffix + extension
  // (".png" when empty), loaded synchronously, and the image takes the current language.
  static void ExecLocalizeImage(UILocalizeImage* image, const std::string& path, const std::string& extension,
                                const std::string& folder);
  // Switches the language and localises every registered image, then calls OnRefreshAllImage.
  // Without an instance or without OnLocalizeImage nothing happens (the language stays).
  static void RefreshAllImage(int32_t languageType);
  static void RegisterImage(UILocalizeImage* image, const std::string& path, const std::string& extension,
                            const std::string& folder);
  static void UnRegisterImage(UILocalizeImage* image);

  static inline luabind::LuaFunctionRef OnLocalizeImage;
  static inline std::function<void()> OnRefreshAllImage;

  int32_t languageType() const { return _languageType; }
  bool IsRegistered(const UILocalizeImage* image) const;
  size_t registeredCount() const { return _allLocalizerImage.size(); }

  // The language the templates' images are authored in.
  int32_t defaultLanguageType = 0;
  int32_t _languageType = 0;

 protected:
  void OnCreate() override;
  void OnDestroy() override;

 private:
  struct Entry {
    engine::Ref<UILocalizeImage> image;
    std::string path, extension, folder;
  };
  static inline engine::Ref<ImageLocalizer> _instance;
  std::map<int32_t, Entry> _allLocalizerImage;
};

// Fonts per language for the texts that reference the pack. Its language index is read from the
// local store under languageLocalKey once a value is stored, and kept.
class UILocalizeFontPack : public engine::Component {
 public:
  struct LocalizeFont {
    std::string languageKey;
    engine::Ref<engine::Font> font;
  };
  struct LocalizeFonts {
    std::string srcFontName;
    std::vector<LocalizeFont> targetFonts;
  };
  using FontMap = std::map<std::string, std::map<std::string, engine::Ref<engine::Font>>>;

  // The font that replaces the source font in the stored language; none when the pack has no
  // language key or no font for the source name in it.
  engine::Font* GetLocalizeFont(const std::string& srcFontName);

  // -1 until a stored value was read; setting it leaves the language key as it is.
  int32_t languageType() const { return _languageType; }
  void set_languageType(int32_t v) { _languageType = v; }
  const std::string& languageKey() const { return _languageKey; }
  // Source font name to language key to font, built on first use (later entries replace earlier).
  const FontMap& localizeFontMap();

  // Stored fields.
  std::string languageLocalKey = "GameLanguage_1";
  std::vector<std::string> languageKeys;
  std::vector<LocalizeFonts> localizeFonts;

  int32_t _languageType = -1;
  std::string _languageKey;

 private:
  FontMap _localizeFontMap;
  bool _mapBuilt = false;
};

// On an object with a text element: swaps the element's font for the pack's font of the stored
// language when created.
class UILocalizeFont : public engine::Component {
 public:
  // The text element of the object, found on first use.
  engine::UIText* uiText();
  void set_uiText(engine::UIText* t) { _uiText = t; }
  UILocalizeFontPack* uiFontPack() const { return _uiFontPack.get(); }
  void set_uiFontPack(UILocalizeFontPack* p) { _uiFontPack = p; }

  // Stored field.
  engine::Ref<UILocalizeFontPack> _uiFontPack;

 protected:
  void OnCreate() override;

 private:
  engine::Ref<engine::UIText> _uiText;
};

// A text element localised by key: localised and registered when enabled, again at its first
// frame, unregistered when disabled or destroyed (only when it had a key at creation).
class UILocalizeText : public UILocalizeFont {
 public:
  // The font size of its language: with two sizes the first for Chinese and the second otherwise;
  // with another count the size at position languageType - 1 when there is one. Nothing without
  // a list.
  void SetFontSize();

  const std::string& textKey() const { return _textKey; }
  void set_textKey(std::string k) { _textKey = std::move(k); }
  int32_t languageType() const { return _languageType; }
  void set_languageType(int32_t v) { _languageType = v; }
  bool isTextNeedLocalize() const { return _isTextNeedLocalize; }

  // Stored fields.
  std::vector<int32_t> _fontSizeList;
  std::string _textKey;

  int32_t _languageType = 0;
  bool _isTextNeedLocalize = false;

 protected:
  void OnCreate() override;
  void OnEnable() override;
  void OnStart() override;
  void OnDisable() override;
  void OnDestroy() override;
};

// An image element localised by path: after the image's own enabling it is localised and
// registered; after the image's own first-frame step it takes the default language (the templates
// show images of it) and is localised; it is unregistered before the image's own disabling.
class UILocalizeImage : public engine::UIImage {
 public:
  const std::string& imagePath() const { return _imagePath; }
  void set_imagePath(std::string v) { _imagePath = std::move(v); }
  const std::string& imageExt() const { return _imageExt; }
  void set_imageExt(std::string v) { _imageExt = std::move(v); }
  const std::string& imageFolder() const { return _imageFolder; }
  void set_imageFolder(std::string v) { _imageFolder = std::move(v); }
  int32_t languageType() const { return _languageType; }
  void set_languageType(int32_t v) { _languageType = v; }

  // Stored fields.
  std::string _imagePath;
  std::string _imageExt = ".png";
  std::string _imageFolder;

  int32_t _languageType = 0;

 protected:
  void OnEnable() override;
  void OnStart() override;
  void OnDisable() override;
  void OnDestroy() override;
};

}  // namespace VelqoUI
