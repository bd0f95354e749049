# The Lua host reads plug-in files with the build's plug-in keys and uses the core's ciphers.
include(${CMAKE_CURRENT_SOURCE_DIR}/tools/keys.cmake)
if(TARGET velqo_lua)
  target_link_libraries(velqo_lua PUBLIC velqo_plugin_keys)
endif()
target_link_libraries(velqo PUBLIC velqo_plugin_keys)
