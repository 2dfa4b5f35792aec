# Prints the flags that the build in BUILD_DIR compiles the converter's
# sources with, defines included and include paths left out (the trees' own
# paths shown as SOURCE and BUILD), as CMake's file API reports them.
# bench/run makes the codemodel query before it configures; this reads the
# reply.
#   cmake -DBUILD_DIR=DIR -P bench/compile_flags.cmake
cmake_minimum_required(VERSION 3.25)

set(reply ${BUILD_DIR}/.cmake/api/v1/reply)
file(GLOB indexes ${reply}/index-*.json)
if(NOT indexes)
  message(FATAL_ERROR "no file API reply in ${reply}: configure with a codemodel-v2 query first")
endif()
# The newest reply is the index file whose name sorts last.
list(SORT indexes)
list(GET indexes -1 index)
file(READ ${index} index)
string(JSON codemodel_file GET "${index}" reply codemodel-v2 jsonFile)
file(READ ${reply}/${codemodel_file} codemodel)

# In `${array}`, a JSON array of objects, the value of `field` in the object
# whose `key` matches `pattern`; empty if none does.
function(json_find out array key pattern field)
  set(${out} "" PARENT_SCOPE)
  string(JSON count LENGTH "${array}")
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON value GET "${array}" ${i} ${key})
    if(value MATCHES "${pattern}")
      string(JSON found GET "${array}" ${i} ${field})
      set(${out} "${found}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

string(JSON targets GET "${codemodel}" configurations 0 targets)
json_find(target_file "${targets}" name "^zeth2pas_core$" jsonFile)
if(NOT target_file)
  message(FATAL_ERROR "the file API reply in ${reply} has no target zeth2pas_core")
endif()
file(READ ${reply}/${target_file} target)

# The compile group of one converter source.
string(JSON sources GET "${target}" sources)
json_find(group "${sources}" path "(^|/)src/node_translator\\.cpp$" compileGroupIndex)
if(group STREQUAL "")
  message(FATAL_ERROR "zeth2pas_core in ${reply} does not compile src/node_translator.cpp")
endif()

set(flags)
string(JSON fragments GET "${target}" compileGroups ${group} compileCommandFragments)
string(JSON count LENGTH "${fragments}")
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON fragment GET "${fragments}" ${i} fragment)
  list(APPEND flags "${fragment}")
endforeach()
string(JSON defines ERROR_VARIABLE no_defines GET "${target}" compileGroups ${group} defines)
if(NOT no_defines)
  string(JSON count LENGTH "${defines}")
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON define GET "${defines}" ${i} define)
    list(APPEND flags "-D${define}")
  endforeach()
endif()
# The flags that map the source and build trees' paths name those trees:
# shown as SOURCE and BUILD, the flags are the same for every folder.
string(JSON source_tree GET "${codemodel}" paths source)
string(JSON build_tree GET "${codemodel}" paths build)
list(JOIN flags " " flags)
# The build tree first: it may lie inside the source tree.
string(REPLACE "${build_tree}" "BUILD" flags "${flags}")
string(REPLACE "${source_tree}" "SOURCE" flags "${flags}")
execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${flags}")
