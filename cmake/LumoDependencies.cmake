# Third-party libraries: zlib, libgcrypt, libjpeg-turbo, nlohmann/json.
# Native builds use Debian's -dev packages; Windows builds use Debian's MinGW
# packages (static) and a libjpeg-turbo cross-built by scripts/setup.sh.

if(LUMO_WINDOWS)
  set(_sysroot /usr/${LUMO_MINGW_TRIPLET})
  add_library(lumo_zlib STATIC IMPORTED GLOBAL)
  set_target_properties(lumo_zlib PROPERTIES IMPORTED_LOCATION ${_sysroot}/lib/libz.a)

  add_library(lumo_gpgerror STATIC IMPORTED GLOBAL)
  set_target_properties(lumo_gpgerror PROPERTIES IMPORTED_LOCATION ${_sysroot}/lib/libgpg-error.a
    INTERFACE_LINK_LIBRARIES "ws2_32")
  add_library(lumo_gcrypt STATIC IMPORTED GLOBAL)
  set_target_properties(lumo_gcrypt PROPERTIES IMPORTED_LOCATION ${_sysroot}/lib/libgcrypt.a
    INTERFACE_LINK_LIBRARIES "lumo_gpgerror;ws2_32")

  set(LUMO_JPEG_PREFIX "/var/cache/lumo-deps/libjpeg-turbo/${LUMO_MINGW_TRIPLET}" CACHE PATH
      "Prefix of the cross-built static libjpeg-turbo (scripts/setup.sh)")
  if(NOT EXISTS ${LUMO_JPEG_PREFIX}/lib/libjpeg.a)
    message(FATAL_ERROR "libjpeg-turbo for ${LUMO_MINGW_TRIPLET} not found in ${LUMO_JPEG_PREFIX}; run scripts/setup.sh")
  endif()
  add_library(lumo_jpeg STATIC IMPORTED GLOBAL)
  set_target_properties(lumo_jpeg PROPERTIES IMPORTED_LOCATION ${LUMO_JPEG_PREFIX}/lib/libjpeg.a
    INTERFACE_INCLUDE_DIRECTORIES ${LUMO_JPEG_PREFIX}/include)

  # nlohmann/json is header-only; expose only its own folder to the cross compiler.
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/thirdparty)
  file(CREATE_LINK /usr/include/nlohmann ${CMAKE_BINARY_DIR}/thirdparty/nlohmann SYMBOLIC)
  add_library(lumo_json INTERFACE)
  target_include_directories(lumo_json SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/thirdparty)
else()
  find_package(ZLIB REQUIRED)
  add_library(lumo_zlib INTERFACE)
  target_link_libraries(lumo_zlib INTERFACE ZLIB::ZLIB)
  find_library(GCRYPT_LIB gcrypt REQUIRED)
  find_library(GPGERROR_LIB gpg-error REQUIRED)
  add_library(lumo_gcrypt INTERFACE)
  target_link_libraries(lumo_gcrypt INTERFACE ${GCRYPT_LIB} ${GPGERROR_LIB})
  find_package(JPEG REQUIRED)
  add_library(lumo_jpeg INTERFACE)
  target_link_libraries(lumo_jpeg INTERFACE JPEG::JPEG)
  find_package(nlohmann_json REQUIRED)
  add_library(lumo_json INTERFACE)
  target_link_libraries(lumo_json INTERFACE nlohmann_json::nlohmann_json)
endif()
