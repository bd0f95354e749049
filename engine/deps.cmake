# External libraries of the engine stand-in: HTTP, images, fonts, zlib, JSON, ciphers (key store),
# TLS and Beast (WebSocket client).
find_package(CURL REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(Freetype REQUIRED)
find_package(ZLIB REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(Boost 1.81 CONFIG REQUIRED)  # Beast and Asio for the WebSocket client
target_link_libraries(engine PUBLIC CURL::libcurl PNG::PNG JPEG::JPEG Freetype::Freetype ZLIB::ZLIB
                                    nlohmann_json::nlohmann_json OpenSSL::Crypto
                                    OpenSSL::SSL Boost::headers)
# Fonts the engine falls back to when a text names none.
set(VELQO_DEFAULT_FONT_DIR "/usr/share/fonts/truetype/dejavu" CACHE PATH "Folder of the default font faces")
target_compile_definitions(engine PUBLIC VELQO_DEFAULT_FONT_DIR="${VELQO_DEFAULT_FONT_DIR}")

# The plug-in key settings, defined here so that every folder's deps.cmake and the tools see them.
include(${CMAKE_CURRENT_SOURCE_DIR}/tools/keys.cmake)
