-- A script owns the strings and the image suffixes of two languages (1 Chinese, 2 English), shows a
-- panel with a localised title and flag, and switches between the languages.
local strings = {
  [1] = { title = "标题" },
  [2] = { title = "Title" },
}
local suffixes = { [1] = "_cn", [2] = "_en" }

textRefreshes, imageRefreshes = 0, 0
local panel, title, titleText, flag

function setup()
  TextLocalizer.OnLocalizeText = function(key)
    return strings[TextLocalizer.GetLanguageType()][key]
  end
  TextLocalizer.OnRefreshAllText = function() textRefreshes = textRefreshes + 1 end
  ImageLocalizer.OnLocalizeImage = function(path, ext, folder)
    return { path, suffixes[ImageLocalizer.GetLanguageType()] }
  end
  ImageLocalizer.OnRefreshAllImage = function() imageRefreshes = imageRefreshes + 1 end
  TextLocalizer.Initialize(1, 2)
  ImageLocalizer.Initialize(1)
  panel = GOUtils.InitializeTemplate("Assets/Game/ui/LocPanel.template", nil, false)
  title = GOUtils.GetChildComponent(panel, "Title", UILocalizeText)
  titleText = GOUtils.GetChildComponent(panel, "Title", UIText)
  flag = GOUtils.GetChildComponent(panel, "Flag", UILocalizeImage)
  assert(title.textKey == "title", "the key of the title")
  assert(flag.imagePath == "Assets/Game/ui/flag" and flag.imageExt == "", "the path of the flag")
  return "ready"
end

function switch(language)
  TextLocalizer.RefreshAllText(language)
  ImageLocalizer.RefreshAllImage(language)
end

-- The title's text and size, the flag's sprite and both languages as the script reads them back.
function shown()
  return string.format("%s %d %s %d %d %s", titleText.text, titleText.fontSize, flag.sprite.name,
    title.languageType, flag.languageType, tostring(TextLocalizer.IsChinese(-1)))
end
