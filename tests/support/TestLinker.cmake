# FERRO_TEST_LINK_OPTIONS: the linker the test programs link with. Under the
# sanitizers a test program carries millions of relocations, and GNU ld
# spends about twice the CPU time of mold or lld on them; on a two-core
# machine the test links are a noticeable part of a cold build. mold when it
# links here, lld otherwise, else the compiler's default linker. The test
# programs, and the tools of a test build: the shipped libraries keep the
# default (the game library needs gold for its tool entry's name).
# -DFERRO_TEST_LINKER=mold|lld|default chooses by hand.
include(CheckLinkerFlag)
set(FERRO_TEST_LINK_OPTIONS "")
if(NOT FERRO_TEST_LINKER)
  foreach(candidate mold lld)
    check_linker_flag(CXX -fuse-ld=${candidate} FERRO_TEST_LINKER_${candidate}_WORKS)
    if(FERRO_TEST_LINKER_${candidate}_WORKS)
      set(FERRO_TEST_LINKER ${candidate})
      break()
    endif()
  endforeach()
endif()
if(NOT FERRO_TEST_LINKER)
  set(FERRO_TEST_LINKER default)
endif()
if(NOT FERRO_TEST_LINKER MATCHES "^(mold|lld|default)$")
  message(FATAL_ERROR "FERRO_TEST_LINKER must be mold, lld or default, not '${FERRO_TEST_LINKER}'")
endif()
if(NOT FERRO_TEST_LINKER STREQUAL "default")
  check_linker_flag(CXX -fuse-ld=${FERRO_TEST_LINKER} FERRO_TEST_LINKER_${FERRO_TEST_LINKER}_WORKS)
  if(NOT FERRO_TEST_LINKER_${FERRO_TEST_LINKER}_WORKS)
    message(FATAL_ERROR "FERRO_TEST_LINKER=${FERRO_TEST_LINKER}: the compiler cannot link with it")
  endif()
  set(FERRO_TEST_LINK_OPTIONS -fuse-ld=${FERRO_TEST_LINKER})
endif()
message(STATUS "Test programs link with: ${FERRO_TEST_LINKER}")
