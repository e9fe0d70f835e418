# Third-party libraries: zlib, libdeflate, libgcrypt, libjpeg-turbo, libzstd,
# nlohmann/json. Native builds use Debian's -dev packages; Windows builds use
# Debian's MinGW packages (static) and libjpeg-turbo, libdeflate and libzstd
# cross-built by scripts/setup.sh. Windows gets libzstd's decoder only: the
# programs apply deltas, and only the publisher's tool (native) makes them.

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

  # A static library that scripts/setup.sh cross-built into its cache:
  # imported as <target> from <prefix variable> (overridable) / lib/<file>.
  function(lumo_import_cross_built target prefix_var folder file)
    set(${prefix_var} "/var/cache/lumo-deps/${folder}/${LUMO_MINGW_TRIPLET}" CACHE PATH
        "Prefix of the cross-built static ${folder} (scripts/setup.sh)")
    set(_prefix ${${prefix_var}})
    if(NOT EXISTS ${_prefix}/lib/${file})
      message(FATAL_ERROR "${folder} for ${LUMO_MINGW_TRIPLET} not found in ${_prefix}; run scripts/setup.sh")
    endif()
    add_library(${target} STATIC IMPORTED GLOBAL)
    set_target_properties(${target} PROPERTIES IMPORTED_LOCATION ${_prefix}/lib/${file}
      INTERFACE_INCLUDE_DIRECTORIES ${_prefix}/include)
  endfunction()
  lumo_import_cross_built(lumo_jpeg LUMO_JPEG_PREFIX libjpeg-turbo libjpeg.a)
  lumo_import_cross_built(lumo_deflate LUMO_DEFLATE_PREFIX libdeflate libdeflate.a)
  lumo_import_cross_built(lumo_zstd LUMO_ZSTD_PREFIX libzstd libzstd.a)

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
  find_library(DEFLATE_LIB deflate REQUIRED)
  add_library(lumo_deflate INTERFACE)
  target_link_libraries(lumo_deflate INTERFACE ${DEFLATE_LIB})
  find_library(ZSTD_LIB zstd REQUIRED)
  add_library(lumo_zstd INTERFACE)
  target_link_libraries(lumo_zstd INTERFACE ${ZSTD_LIB})
  find_package(nlohmann_json REQUIRED)
  add_library(lumo_json INTERFACE)
  target_link_libraries(lumo_json INTERFACE nlohmann_json::nlohmann_json)
endif()
