# The Windows zip: zeth2pas.exe and zethcheck.exe with the README, the
# licence, the manual pages as plain text and the example host, in one
# folder. Included last by the top-level CMakeLists.txt in place of
# Packaging.cmake; building the executables is left to it.
include(${CMAKE_CURRENT_LIST_DIR}/Examples.cmake)
install(TARGETS zeth2pas zethcheck RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)
install_examples(examples)

# Windows has no man: each page goes in rendered as ASCII text, without the
# overstrikes a terminal would turn into bold and underline.
find_program(ZETH2PAS_GROFF groff)
if(NOT ZETH2PAS_GROFF)
  message(FATAL_ERROR "groff renders the manual page for the zip: apt-get install groff-base, "
                      "or run tools/setup windows")
endif()
set(manual_texts)
foreach(program IN ITEMS zeth2pas zethcheck)
  set(manual_text ${PROJECT_BINARY_DIR}/${program}-manual.txt)
  add_custom_command(OUTPUT ${manual_text}
    COMMAND ${ZETH2PAS_GROFF} -man -Tascii -P-cbou ${PROJECT_SOURCE_DIR}/man/${program}.1 > ${manual_text}
    DEPENDS ${PROJECT_SOURCE_DIR}/man/${program}.1
    VERBATIM)
  list(APPEND manual_texts ${manual_text})
endforeach()
add_custom_target(manual_text ALL DEPENDS ${manual_texts})
install(FILES ${manual_texts} DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME zeth2pas)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME zeth2pas-${PROJECT_VERSION}-win64)
# The run-time report names code locations that addr2line resolves only
# against an executable that still has its symbols: do not strip.
set(CPACK_STRIP_FILES OFF)
# Every file in the zip carries the changelog's date, or a SOURCE_DATE_EPOCH
# set where CPack runs, not the time of packaging.
include(${CMAKE_CURRENT_LIST_DIR}/SourceDate.cmake)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/source_date_env.cmake)

include(CPack)
