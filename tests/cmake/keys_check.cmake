# Configure-time key settings (tools/keys.cmake), checked by configuring a small project for each
# case. Run by ctest: cmake -DSOURCE=<repo> -DWORK=<scratch folder> -P keys_check.cmake
cmake_minimum_required(VERSION 3.25)
set(keys ${SOURCE}/examples/keys)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/project)
file(WRITE ${WORK}/project/CMakeLists.txt
     "cmake_minimum_required(VERSION 3.25)\nproject(keys_check LANGUAGES NONE)\ninclude(${SOURCE}/tools/keys.cmake)\n")

file(READ ${keys}/development-plugin-private.pem private_pem)
string(REGEX REPLACE "-----[A-Z ]+-----" "" private_b64 "${private_pem}")
string(REGEX REPLACE "[\r\n]" "" private_b64 "${private_b64}")
file(WRITE ${WORK}/private.b64 "${private_b64}\n")
# A PKCS #1 private key (its SEQUENCE starts with the version 0), with and without its markers.
set(pkcs1 "MIICXAIBAAKBgQC7jOb1Yh0PvbL3uk8XfZGrhGSH6BR7lBVWIM1ghPyZkZ0f")
file(WRITE ${WORK}/pkcs1.pem "-----BEGIN RSA PRIVATE KEY-----\n${pkcs1}\n-----END RSA PRIVATE KEY-----\n")
file(WRITE ${WORK}/pkcs1.b64 "${pkcs1}\n")
# A PKCS #1 public key: a SEQUENCE of the modulus and the exponent.
file(WRITE ${WORK}/pkcs1-public.b64 "MIGJAoGBALuM5vViHQ+9sve6TxdlkauEZIfoFHuUFVYgzWCE/JmRnR9\n")
file(WRITE ${WORK}/garbage.txt "not a key!\n")

set(failures "")
set(n 0)
# Each case: public key file, expected outcome (OK or a text the refusal holds).
foreach(case IN ITEMS
        "${keys}/development-plugin-public.pem|OK"
        "${keys}/development-plugin-public.der.b64|OK"
        "${WORK}/pkcs1-public.b64|OK"
        "${keys}/development-plugin-private.pem|holds a private key"
        "${WORK}/private.b64|holds a private key"
        "${WORK}/pkcs1.pem|holds a private key"
        "${WORK}/pkcs1.b64|holds a private key"
        "${WORK}/garbage.txt|does not hold a PEM or Base64 public key")
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 file)
  list(GET case 1 want)
  math(EXPR n "${n} + 1")
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${WORK}/project -B ${WORK}/build-${n}
                          -DVELQO_PLUGIN_PUBLIC_KEY_FILE=${file}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \t\r\n]+" " " err "${err}")
  if(want STREQUAL "OK")
    if(NOT rc EQUAL 0)
      string(APPEND failures "${file}: refused: ${err}\n")
    endif()
  elseif(rc EQUAL 0)
    string(APPEND failures "${file}: accepted, want refusal\n")
  else()
    string(FIND "${err}" "${want}" at)
    if(at LESS 0)
      string(APPEND failures "${file}: refused without \"${want}\": ${err}\n")
    endif()
  endif()
endforeach()

# A plug-in key given as text is written owner-only for the packer.
execute_process(COMMAND ${CMAKE_COMMAND} -S ${WORK}/project -B ${WORK}/build-key
                        -DVELQO_LUA_KEY=0123456789abcdef0123456789abcdef
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  string(APPEND failures "VELQO_LUA_KEY refused: ${err}\n")
else()
  execute_process(COMMAND stat -c %a ${WORK}/build-key/keys ${WORK}/build-key/keys/lua-key.txt
                  OUTPUT_VARIABLE modes OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REGEX REPLACE "[\r\n]+" " " modes "${modes}")
  if(NOT modes STREQUAL "700 600")
    string(APPEND failures "key folder and file modes are ${modes}, want 700 600\n")
  endif()
  set(written "")
  if(EXISTS ${WORK}/build-key/keys/lua-key.txt)
    file(READ ${WORK}/build-key/keys/lua-key.txt written)
  endif()
  if(NOT written STREQUAL "0123456789abcdef0123456789abcdef")
    string(APPEND failures "key file holds \"${written}\"\n")
  endif()
endif()

file(REMOVE_RECURSE ${WORK})
if(failures)
  message(FATAL_ERROR "key settings:\n${failures}")
endif()
message(STATUS "key settings: all cases hold")
