# Plug-in key settings of the build. The defaults are the development keys in examples/keys;
# a release configures its own (see examples/keys/README.md). Folders that need them link the
# interface target velqo_plugin_keys, which defines VELQO_LUA_KEY and VELQO_PLUGIN_PUBLIC_KEY
# (Base64 DER of the signature-checking public key).
if(TARGET velqo_plugin_keys)
  return()
endif()
set(_velqo_keys ${CMAKE_CURRENT_LIST_DIR}/../examples/keys)
cmake_path(NORMAL_PATH _velqo_keys)

set(VELQO_LUA_KEY_FILE ${_velqo_keys}/development-lua-key.txt CACHE FILEPATH
    "File holding the 32-character plug-in key LUA_KEY")
set(VELQO_LUA_KEY "" CACHE STRING "The plug-in key LUA_KEY itself (overrides VELQO_LUA_KEY_FILE when set)")
set(VELQO_PLUGIN_PUBLIC_KEY_FILE ${_velqo_keys}/development-plugin-public.pem CACHE FILEPATH
    "Public key (PEM, or Base64 DER) that checks plug-in signatures")
set(VELQO_PLUGIN_PRIVATE_KEY_FILE ${_velqo_keys}/development-plugin-private.pem CACHE FILEPATH
    "Private key (PEM) that signs the plug-in files packed at build time")

if(VELQO_LUA_KEY)
  set(_velqo_lua_key "${VELQO_LUA_KEY}")
else()
  file(READ ${VELQO_LUA_KEY_FILE} _velqo_lua_key)
  string(STRIP "${_velqo_lua_key}" _velqo_lua_key)
endif()
string(LENGTH "${_velqo_lua_key}" _len)
if(NOT _len EQUAL 32 OR _velqo_lua_key MATCHES "[\"\\\\]")
  message(FATAL_ERROR "The plug-in key must be 32 characters without quotes or backslashes")
endif()

# A PEM public key's body is the Base64 DER; a .b64 file holds it already.
file(READ ${VELQO_PLUGIN_PUBLIC_KEY_FILE} _velqo_pub)
string(REGEX REPLACE "-----[A-Z ]+-----" "" _velqo_pub "${_velqo_pub}")
string(REGEX REPLACE "[\r\n\t ]" "" _velqo_pub "${_velqo_pub}")
if(NOT _velqo_pub MATCHES "^[A-Za-z0-9+/=]+$")
  message(FATAL_ERROR "${VELQO_PLUGIN_PUBLIC_KEY_FILE} does not hold a PEM or Base64 public key")
endif()

set(VELQO_PLUGIN_KEY_DEFINITIONS VELQO_LUA_KEY="${_velqo_lua_key}" VELQO_PLUGIN_PUBLIC_KEY="${_velqo_pub}")
add_library(velqo_plugin_keys INTERFACE)
target_compile_definitions(velqo_plugin_keys INTERFACE ${VELQO_PLUGIN_KEY_DEFINITIONS})
unset(_velqo_lua_key)
unset(_velqo_pub)
