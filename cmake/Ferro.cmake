# Helpers shared by every folder's CMakeLists.txt.

# How many source files of a library one compiler run builds (1: one run per
# file, as before). Above 1 the libraries also share one precompiled header of
# the standard headers. Most of a library file's compile time goes into
# reading the engine and standard headers again; a batch of files from one
# folder reads them once. The test preset builds batches of 8; the release
# and fuzz presets, and a folder configured without a preset, build one file
# per run. Files whose static initializers fill seams or tables build alone
# (cmake/UnityAlone.cmake), so a test program links the same of them from a
# library archive whatever the batch size.
if(NOT DEFINED FERRO_LIB_UNITY_BATCH)
  set(FERRO_LIB_UNITY_BATCH 1)
endif()
if(NOT FERRO_LIB_UNITY_BATCH MATCHES "^[1-9][0-9]*$")
  message(FATAL_ERROR "FERRO_LIB_UNITY_BATCH must be a positive number, not '${FERRO_LIB_UNITY_BATCH}'")
endif()

# The standard headers most library files include, precompiled once for all
# libraries. Only standard headers: an engine header in it would rebuild every
# library whenever it changes, and would reach files that do not include it.
set(FERRO_LIB_PCH_HEADERS
  <algorithm> <array> <atomic> <cmath> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring> <deque>
  <functional> <map> <memory> <mutex> <optional> <set> <string> <string_view> <unordered_map>
  <utility> <vector>)

# Batches the static library <name>'s files (FERRO_LIB_UNITY_BATCH) and gives
# it the shared precompiled header. Files in a batch share one translation
# unit: names in their anonymous namespaces, their static functions and their
# macros must differ. A file that cannot share its unit is marked
# SKIP_UNITY_BUILD_INCLUSION in its folder's CMakeLists.txt, with the reason;
# files with their own compile options build alone anyway.
function(ferro_library_batches name)
  if(FERRO_LIB_UNITY_BATCH LESS 2)
    return()
  endif()
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${FERRO_LIB_UNITY_BATCH})
  # The header's host builds as a library file does (position-independent,
  # the build type's flags), which a precompiled header needs to be used.
  if(NOT TARGET fw_lib_pch)
    file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/lib_pch/PchHost.cpp
         CONTENT "// Builds the libraries' precompiled header.\n")
    add_library(fw_lib_pch OBJECT ${PROJECT_BINARY_DIR}/lib_pch/PchHost.cpp)
    target_precompile_headers(fw_lib_pch PRIVATE ${FERRO_LIB_PCH_HEADERS})
  endif()
  target_precompile_headers(${name} REUSE_FROM fw_lib_pch)
endfunction()

# ferro_library_alone(<library> <files...>): the library's files (relative to
# its folder) build one compiler run each, outside its unity batches.
function(ferro_library_alone name)
  if(NOT TARGET ${name})
    return()
  endif()
  get_target_property(dir ${name} SOURCE_DIR)
  list(TRANSFORM ARGN PREPEND ${dir}/)
  set_source_files_properties(${ARGN} TARGET_DIRECTORY ${name} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# ferro_library(<folder> [DELIVERABLE Ferrowyn|Dorlink|none] [DEPS targets...] [PACKAGES pkg-config names...]
#               [RECURSE] [INCLUDES dirs...])
# Makes the static library fw_<folder with '/' as '_'> from the folder's *.cpp
# (and *.c) files; RECURSE takes subfolders too (backend folders of platform/).
# Public headers are reached from the project root ("kernel/Foo.h").
function(ferro_library folder)
  cmake_parse_arguments(ARG "RECURSE" "DELIVERABLE" "DEPS;PACKAGES;INCLUDES;LIBS" ${ARGN})
  string(REPLACE "/" "_" name "fw_${folder}")
  set(dir ${PROJECT_SOURCE_DIR}/${folder})
  if(ARG_RECURSE)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  endif()
  if(NOT sources)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR} ${ARG_INCLUDES})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS} ${ARG_LIBS})
  else()
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${ARG_INCLUDES})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} ${ARG_LIBS})
    ferro_library_batches(${name})
  endif()
  foreach(pkg IN LISTS ARG_PACKAGES)
    string(MAKE_C_IDENTIFIER "pc_${pkg}" pcname)
    if(NOT TARGET PkgConfig::${pcname})
      find_package(PkgConfig REQUIRED)
      pkg_check_modules(${pcname} REQUIRED IMPORTED_TARGET GLOBAL ${pkg})
    endif()
    if(sources)
      target_link_libraries(${name} PUBLIC PkgConfig::${pcname})
    else()
      target_link_libraries(${name} INTERFACE PkgConfig::${pcname})
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY FERRO_ALL_LIBS ${name})
  if(ARG_DELIVERABLE STREQUAL "Ferrowyn" OR ARG_DELIVERABLE STREQUAL "Dorlink")
    set_property(GLOBAL APPEND PROPERTY FERRO_LIBS_${ARG_DELIVERABLE} ${name})
  endif()
endfunction()

# The two shared libraries: every static library that names the deliverable
# is linked in whole, and only symbols marked for export are visible.
function(ferro_add_deliverables)
  foreach(lib Ferrowyn Dorlink)
    get_property(parts GLOBAL PROPERTY FERRO_LIBS_${lib})
    set(stub ${PROJECT_BINARY_DIR}/deliver/${lib}.cpp)
    file(WRITE ${stub} "// Linked from the static libraries of its folders.\n")
    add_library(${lib} SHARED ${stub})
    if(parts)
      list(REMOVE_DUPLICATES parts)
      # Whole archives, so that nothing a static library registers at start-up
      # is dropped; listed normally too for their own dependencies.
      set(whole "")
      foreach(part IN LISTS parts)
        get_target_property(type ${part} TYPE)
        if(type STREQUAL "STATIC_LIBRARY")
          list(APPEND whole "$<TARGET_FILE:${part}>")
        endif()
      endforeach()
      target_link_libraries(${lib} PRIVATE "-Wl,--whole-archive" ${whole} "-Wl,--no-whole-archive" ${parts})
      add_dependencies(${lib} ${parts})
    endif()
    # clang's sanitizer runtimes live in the executable, so a fuzz build's
    # shared libraries must leave those symbols open.
    if(NOT FERRO_FUZZ)
      target_link_options(${lib} PRIVATE -Wl,--no-undefined)
    endif()
    # What a folder asks of the library's link (FERRO_LINK_OPTIONS_<lib>),
    # with the files those options read (FERRO_LINK_FILES_<lib>).
    get_property(options GLOBAL PROPERTY FERRO_LINK_OPTIONS_${lib})
    get_property(files GLOBAL PROPERTY FERRO_LINK_FILES_${lib})
    if(options)
      target_link_options(${lib} PRIVATE ${options})
    endif()
    if(files)
      set_property(TARGET ${lib} APPEND PROPERTY LINK_DEPENDS ${files})
    endif()
  endforeach()
endfunction()
