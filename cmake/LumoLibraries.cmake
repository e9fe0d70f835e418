# lumo_public_headers(<target> PREFIX <folder> HEADERS <files...> [PRIVATE_HEADERS <files...>])
#
# The headers of <target> as others include them: "<folder>/<file>". Each one
# is linked into a folder of the build tree of its own,
# <build>/include/<target>/<folder>/<file>, and only that folder is the
# target's include directory. A target therefore sees the headers of the
# libraries it links (directly or through their public links) and nothing
# else: an include of a layer above, or of a library it does not link, fails
# to compile. PRIVATE_HEADERS are seen by the target's own sources only.
#
# Every include is written from that root ("gfx/Bitmap.h",
# "launcher/banners/lumo.bannerlist.h"), never relative to the including file.
function(lumo_public_headers target)
  cmake_parse_arguments(ARG "" "PREFIX" "HEADERS;PRIVATE_HEADERS" ${ARGN})
  if(NOT ARG_PREFIX)
    message(FATAL_ERROR "lumo_public_headers(${target}): PREFIX is required")
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    set(scope INTERFACE)
  else()
    set(scope PUBLIC)
  endif()
  _lumo_link_headers(${target} ${CMAKE_BINARY_DIR}/include/${target} "${ARG_PREFIX}"
                     ${scope} ${ARG_HEADERS})
  if(ARG_PRIVATE_HEADERS)
    _lumo_link_headers(${target} ${CMAKE_BINARY_DIR}/include-private/${target} "${ARG_PREFIX}"
                       PRIVATE ${ARG_PRIVATE_HEADERS})
  endif()
endfunction()

# Links each header into <root>/<prefix>/ (the folder made anew, so a header
# taken off the list is gone too) and adds <root> to the target's include path.
function(_lumo_link_headers target root prefix scope)
  file(REMOVE_RECURSE ${root})
  foreach(header IN LISTS ARGN)
    set(source ${CMAKE_CURRENT_SOURCE_DIR}/${header})
    if(NOT EXISTS ${source})
      message(FATAL_ERROR "lumo_public_headers(${target}): no file ${source}")
    endif()
    set(link ${root}/${prefix}/${header})
    get_filename_component(folder ${link} DIRECTORY)
    file(MAKE_DIRECTORY ${folder})
    file(CREATE_LINK ${source} ${link} SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${scope} ${root})
endfunction()
