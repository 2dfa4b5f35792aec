# Read by CPack when it packages, from a CPack project config file: CPack,
# and dpkg-deb under it, stamp every archive member and file with
# SOURCE_DATE_EPOCH, which is the date SourceDate.cmake took from the
# changelog, unless the caller set one.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} "${CPACK_ZETH2PAS_SOURCE_DATE_EPOCH}")
endif()
