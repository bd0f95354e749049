# External libraries of the core services: the local store, gzip, ciphers, zip entries, JSON,
# allocation-free formatting.
find_package(SQLite3 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(fmt REQUIRED)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
set(VELQO_CORE_LIBS SQLite::SQLite3 ZLIB::ZLIB OpenSSL::Crypto nlohmann_json::nlohmann_json PkgConfig::LIBZIP fmt::fmt)
if(TARGET velqo_core)
  target_link_libraries(velqo_core PUBLIC ${VELQO_CORE_LIBS})
endif()
target_link_libraries(velqo PUBLIC ${VELQO_CORE_LIBS})
