# The date every package's files carry: the sign-off date of the latest
# entry of cmake/debian/changelog.in, as seconds since the epoch, in
# CPACK_ZETH2PAS_SOURCE_DATE_EPOCH. Not the time of packaging, so that one
# commit packaged twice, in any folders, gives the same bytes. Setting it in
# CPack's environment is left to source_date_env.cmake.
file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in changelog_stamp REGEX "^ -- " LIMIT_COUNT 1)
string(REGEX REPLACE "^ -- .*  " "" changelog_stamp "${changelog_stamp}")
execute_process(COMMAND date -u -d "${changelog_stamp}" +%s
  OUTPUT_VARIABLE CPACK_ZETH2PAS_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE date_status)
if(NOT date_status EQUAL 0 OR NOT CPACK_ZETH2PAS_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "cmake/debian/changelog.in: no date that `date -d` reads in its sign-off line "
    "(\"${changelog_stamp}\")")
endif()
