# Word characters of the tag markup come from ICU's character properties.
pkg_check_modules(ICU_UC REQUIRED IMPORTED_TARGET icu-uc)
if(TARGET velqo_ui_list_text)
  target_link_libraries(velqo_ui_list_text PUBLIC PkgConfig::ICU_UC)
endif()
target_link_libraries(velqo PUBLIC PkgConfig::ICU_UC)
