# The build stamp: what the programs were built from. The version resource of
# both programs carries it (cmake/version.rc.in), so that scripts/release.sh
# can tell programs built from its settings file and commit from any others.
# Included by LumoSettings.cmake, and in script mode by scripts/release.sh,
# which computes the digest of its settings file with the same function.

# Every setting compiled into the programs, in the order the digest reads them.
set(LUMO_COMPILED_SETTINGS
  LUMO_ZONE_API_HOST LUMO_PROMO_HOST LUMO_DIST_HOST LUMO_MEMBER_HOST LUMO_SERVICE_HOST
  LUMO_ZONE_HOME_HOST LUMO_COMIC_HOST LUMO_BROWSER_DOWNLOAD_HOST LUMO_ZONE_API_KEY
  LUMO_UPDATE_PUBLIC_KEY)

# lumo_settings_digest(<out>): SHA-256 (lower-case hex) of "NAME=value" and a
# line feed for every compiled-in setting, read from the variables in scope.
function(lumo_settings_digest out)
  set(text "")
  foreach(name IN LISTS LUMO_COMPILED_SETTINGS)
    string(APPEND text "${name}=${${name}}\n")
  endforeach()
  string(SHA256 digest "${text}")
  set(${out} "${digest}" PARENT_SCOPE)
endfunction()

# lumo_source_commit(<out>): the full commit the source tree is checked out at,
# "unknown" outside git. The tree is configured again when HEAD moves (a commit,
# a checkout), so a build never carries the commit it was configured at before.
function(lumo_source_commit out)
  execute_process(COMMAND git -C "${CMAKE_SOURCE_DIR}" rev-parse HEAD
                  OUTPUT_VARIABLE commit RESULT_VARIABLE failed ERROR_QUIET
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(failed OR NOT commit MATCHES "^[0-9a-f]+$")
    set(${out} "unknown" PARENT_SCOPE)
    return()
  endif()
  foreach(file HEAD logs/HEAD)
    execute_process(COMMAND git -C "${CMAKE_SOURCE_DIR}" rev-parse --git-path ${file}
                    OUTPUT_VARIABLE path ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    get_filename_component(path "${path}" ABSOLUTE BASE_DIR "${CMAKE_SOURCE_DIR}")
    if(EXISTS "${path}")
      set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${path}")
    endif()
  endforeach()
  set(${out} "${commit}" PARENT_SCOPE)
endfunction()

# lumo_source_tree_state(<out> <source dir>): "clean" when the source tree has no changes and
# no untracked files (git status), "changes" when it has, "unknown" outside git.
function(lumo_source_tree_state out source_dir)
  execute_process(COMMAND git -C "${source_dir}" status --porcelain --untracked-files=all
                  OUTPUT_VARIABLE changes RESULT_VARIABLE failed ERROR_QUIET)
  if(failed)
    set(${out} "unknown" PARENT_SCOPE)
  elseif(changes STREQUAL "")
    set(${out} "clean" PARENT_SCOPE)
  else()
    set(${out} "changes" PARENT_SCOPE)
  endif()
endfunction()

# In script mode with LUMO_TREE_STATE_FILE: writes that header (#define LUMO_BUILD_TREE
# "<state>") when its text changes. Every build runs it (lumo_tree_stamp), since an edit
# reconfigures nothing.
if(CMAKE_SCRIPT_MODE_FILE AND LUMO_TREE_STATE_FILE)
  lumo_source_tree_state(_state "${LUMO_SOURCE_DIR}")
  set(_text "#define LUMO_BUILD_TREE \"${_state}\"\n")
  set(_old "")
  if(EXISTS "${LUMO_TREE_STATE_FILE}")
    file(READ "${LUMO_TREE_STATE_FILE}" _old)
  endif()
  if(NOT _old STREQUAL _text)
    file(WRITE "${LUMO_TREE_STATE_FILE}" "${_text}")
  endif()
endif()
