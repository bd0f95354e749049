// Script bindings of the text and image localisers and the localised elements.
#include <string>

#include "luabind/registry.h"
#include "ui_list_text/localizer.h"

namespace {

using VelqoUI::ImageLocalizer;
using VelqoUI::TextLocalizer;
using VelqoUI::UILocalizeImage;
using VelqoUI::UILocalizeText;

// Built during static initialization and local to this file, so no other code can refer to reg by
// name. If this is linked from a static library, something else has to make the linker keep the
// object file. The strings are the names registered for scripts and are independent of the C++
// names: renaming a member here leaves scripts alone, changing a string does not.
luabind::Registrar reg([](luabind::Binder& b) {
  // INSTANCE and languageType are bound with one accessor and no setter. OnLocalizeText and
  // OnRefreshAllText are bound as static data, unlike the functions around them.
  b.Class<TextLocalizer, engine::Component>("TextLocalizer")
      .StaticProperty("INSTANCE", &TextLocalizer::INSTANCE)
      .StaticMethod("Initialize", &TextLocalizer::Initialize)
      .StaticMethod("GetLanguageType", &TextLocalizer::GetLanguageType)
      .StaticMethod("ExecLocalizeText", &TextLocalizer::ExecLocalizeText)
      .StaticMethod("RefreshAllText", &TextLocalizer::RefreshAllText)
      .StaticMethod("RegisterText", &TextLocalizer::RegisterText)
      .StaticMethod("UnRegisterText", &TextLocalizer::UnRegisterText)
      .StaticMethod("IsChinese", &TextLocalizer::IsChinese)
      .StaticField("OnLocalizeText", &TextLocalizer::OnLocalizeText)
      .StaticField("OnRefreshAllText", &TextLocalizer::OnRefreshAllText)
      .Property("languageType", &TextLocalizer::languageType)
      .Method("InternalRegisterText", &TextLocalizer::InternalRegisterText);

  // The default language is reachable in two ways: through the static GetDefaultLanguageType and,
  // on an instance, through the data member defaultLanguageType, which is bound directly without
  // accessor functions.
  b.Class<ImageLocalizer, engine::Component>("ImageLocalizer")
      .StaticProperty("INSTANCE", &ImageLocalizer::INSTANCE)
      .StaticMethod("Initialize", &ImageLocalizer::Initialize)
      .StaticMethod("GetLanguageType", &ImageLocalizer::GetLanguageType)
      .StaticMethod("GetDefaultLanguageType", &ImageLocalizer::GetDefaultLanguageType)
      .StaticMethod("ExecLocalizeImage", &ImageLocalizer::ExecLocalizeImage)
      .StaticMethod("RefreshAllImage", &ImageLocalizer::RefreshAllImage)
      .StaticMethod("RegisterImage", &ImageLocalizer::RegisterImage)
      .StaticMethod("UnRegisterImage", &ImageLocalizer::UnRegisterImage)
      .StaticField("OnLocalizeImage", &ImageLocalizer::OnLocalizeImage)
      .StaticField("OnRefreshAllImage", &ImageLocalizer::OnRefreshAllImage)
      .Field("defaultLanguageType", &ImageLocalizer::defaultLanguageType)
      .Property("languageType", &ImageLocalizer::languageType);

  // The font component and the font pack are designer data and stay unbound.
  b.Class<UILocalizeText, engine::Component>("UILocalizeText")
      .Method("SetFontSize", &UILocalizeText::SetFontSize)
      .Property("textKey", &UILocalizeText::textKey, &UILocalizeText::set_textKey)
      .Property("languageType", &UILocalizeText::languageType, &UILocalizeText::set_languageType);

  // Names engine::UIImage as its base, where the other three classes name engine::Component. All
  // four properties pair a getter with a setter, so an assignment goes through the set_ function
  // and not straight to a member.
  b.Class<UILocalizeImage, engine::UIImage>("UILocalizeImage")
      .Property("imagePath", &UILocalizeImage::imagePath, &UILocalizeImage::set_imagePath)
      .Property("imageExt", &UILocalizeImage::imageExt, &UILocalizeImage::set_imageExt)
      .Property("imageFolder", &UILocalizeImage::imageFolder, &UILocalizeImage::set_imageFolder)
      .Property("languageType", &UILocalizeImage::languageType, &UILocalizeImage::set_languageType);
});

}  // namespace
