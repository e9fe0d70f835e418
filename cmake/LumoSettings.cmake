# Build-time settings of both programs (hosts, API key, update-signing key).
# The sandbox values point every host at the local stand-in service and use the
# test key pair in tests/fixtures/keys. A release configure must name every one.

option(LUMO_RELEASE "Release configure: every setting must be given a real value" OFF)

set(_lumo_sandbox_host "127.0.0.1:18080")
set(LUMO_SANDBOX_UPDATE_PUBLIC_KEY "" CACHE INTERNAL "")
file(READ "${CMAKE_SOURCE_DIR}/tests/fixtures/keys/sandbox.pub" LUMO_SANDBOX_UPDATE_PUBLIC_KEY)
string(STRIP "${LUMO_SANDBOX_UPDATE_PUBLIC_KEY}" LUMO_SANDBOX_UPDATE_PUBLIC_KEY)

include(${CMAKE_CURRENT_LIST_DIR}/LumoStamp.cmake)

foreach(_name IN LISTS LUMO_COMPILED_SETTINGS)
  if(LUMO_RELEASE)
    set(_default "")
  elseif(_name STREQUAL "LUMO_ZONE_API_KEY")
    set(_default "0123456789ABCDEF0123456789ABCDEF")
  elseif(_name STREQUAL "LUMO_UPDATE_PUBLIC_KEY")
    set(_default "${LUMO_SANDBOX_UPDATE_PUBLIC_KEY}")
  else()
    set(_default "${_lumo_sandbox_host}")
  endif()
  set(${_name} "${_default}" CACHE STRING "LUMO build setting ${_name}")
  if(LUMO_RELEASE)
    if("${${_name}}" STREQUAL "")
      message(FATAL_ERROR "Release configure: the setting ${_name} has no value. Pass -D${_name}=...")
    endif()
    # Host names and hex digits in any letter case; a host with or without its port.
    string(TOLOWER "${${_name}}" _value)
    if(_value MATCHES "^(127\\.|0\\.0\\.0\\.0(:|$)|localhost(\\.?(:|$))|[^/]*\\.localhost\\.?(:|$)|\\[?::1\\]?(:|$)|\\[::1\\]|\\[?0+:0+:0+:0+:0+:0+:0+:0*1\\]?(:|$)|\\[?::ffff:127\\.)")
      message(FATAL_ERROR "Release configure: the setting ${_name} points at the sandbox (${${_name}}).")
    endif()
    if(_value MATCHES "^[^/:]*\\.test\\.?(:|$)|^test(:|$)")
      message(FATAL_ERROR "Release configure: the setting ${_name} is a .test host (${${_name}}), a name reserved for tests.")
    endif()
    string(TOLOWER "${LUMO_SANDBOX_UPDATE_PUBLIC_KEY}" _sandbox_key)
    if(_name STREQUAL "LUMO_UPDATE_PUBLIC_KEY" AND _value STREQUAL _sandbox_key)
      message(FATAL_ERROR "Release configure: LUMO_UPDATE_PUBLIC_KEY is the sandbox test key.")
    endif()
  endif()
endforeach()

# lumo_check_hex_setting(<variable> <digits> <class> <what>): the setting is
# exactly <digits> characters of the regex class <class>, or the configure stops.
function(lumo_check_hex_setting variable digits class what)
  string(LENGTH "${${variable}}" _length)
  if(NOT "${${variable}}" MATCHES "^[${class}]+$" OR NOT _length EQUAL ${digits})
    message(FATAL_ERROR "${variable} must be ${digits} ${what} (got ${_length} characters)")
  endif()
endfunction()
lumo_check_hex_setting(LUMO_ZONE_API_KEY 32 "0-9A-F" "upper-case hexadecimal digits")
lumo_check_hex_setting(LUMO_UPDATE_PUBLIC_KEY 64 "0-9a-fA-F" "hexadecimal digits")

configure_file(${CMAKE_SOURCE_DIR}/cmake/Settings.h.in ${CMAKE_BINARY_DIR}/generated/lumo/Settings.h @ONLY)
add_library(lumo_settings INTERFACE)
target_include_directories(lumo_settings INTERFACE ${CMAKE_BINARY_DIR}/generated)

# The build stamp of the version resources: a release build or one with the
# sandbox defaults, the commit, and the digest of the settings above.
if(LUMO_RELEASE)
  set(LUMO_BUILD_KIND release)
else()
  set(LUMO_BUILD_KIND sandbox)
endif()
if(LUMO_WINDOWS)
  lumo_source_commit(LUMO_BUILD_COMMIT)
  lumo_settings_digest(LUMO_SETTINGS_SHA256)
  # Whether the tree had changes when the programs were built: looked at on every build.
  set(LUMO_TREE_STATE_FILE ${CMAKE_BINARY_DIR}/generated/lumo/BuildTree.h)
  add_custom_target(lumo_tree_stamp
    COMMAND ${CMAKE_COMMAND} -DLUMO_SOURCE_DIR=${CMAKE_SOURCE_DIR}
            -DLUMO_TREE_STATE_FILE=${LUMO_TREE_STATE_FILE} -P ${CMAKE_CURRENT_LIST_DIR}/LumoStamp.cmake
    BYPRODUCTS ${LUMO_TREE_STATE_FILE}
    COMMENT "Build stamp: the source tree's state"
    VERBATIM)
endif()

# lumo_add_version_resource(<target> <name> <description>): VERSIONINFO and manifest.
set(LUMO_FILE_VERSION "${PROJECT_VERSION}" CACHE STRING
    "FileVersion a.b.c.d of both programs (defaults to the project's version)")
if(NOT LUMO_FILE_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "LUMO_FILE_VERSION must be a.b.c.d, got '${LUMO_FILE_VERSION}'")
endif()
string(REPLACE "." ";" _lumo_version_parts "${LUMO_FILE_VERSION}")
list(GET _lumo_version_parts 0 LUMO_VERSION_A)
list(GET _lumo_version_parts 1 LUMO_VERSION_B)
list(GET _lumo_version_parts 2 LUMO_VERSION_C)
list(GET _lumo_version_parts 3 LUMO_VERSION_D)

function(lumo_add_version_resource target name description)
  set(LUMO_RC_NAME ${name})
  set(LUMO_RC_DESCRIPTION ${description})
  configure_file(${CMAKE_SOURCE_DIR}/cmake/version.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${name}.version.rc @ONLY)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${name}.manifest.rc
    "1 24 \"${CMAKE_SOURCE_DIR}/cmake/app.manifest\"\n")
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${name}.version.rc
                                   ${CMAKE_CURRENT_BINARY_DIR}/${name}.manifest.rc)
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${name}.version.rc PROPERTIES
    OBJECT_DEPENDS ${LUMO_TREE_STATE_FILE})
  target_include_directories(${target} PRIVATE ${CMAKE_BINARY_DIR}/generated)
  add_dependencies(${target} lumo_tree_stamp)
  set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON OUTPUT_NAME ${name})
endfunction()
