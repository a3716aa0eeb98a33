# fw_test_peers: starting real peer programs (nginx, Xvfb, command-line
# tools) from tests and benchmarks. No test framework in it, so the release
# build's benchmarks link it too.
if(NOT TARGET fw_test_peers)
  add_library(fw_test_peers STATIC ${CMAKE_CURRENT_LIST_DIR}/Peers.cpp)
  target_include_directories(fw_test_peers PUBLIC ${PROJECT_SOURCE_DIR}/tests)
endif()
