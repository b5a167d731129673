# Shared test support (image builders, harness helpers, the fuzz entries):
# one library for the test programs and the libFuzzer programs alike, so its
# sources compile once per build.
if(NOT TARGET test_support)
  find_package(GTest REQUIRED)
  file(GLOB _support CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/support/*.cpp)
  add_library(test_support STATIC ${_support})
  target_include_directories(test_support PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(test_support PUBLIC game runtime console host video GTest::gtest)
  target_compile_definitions(test_support PUBLIC
    HALVEX_TEST_ROM_DIR="${PROJECT_BINARY_DIR}/tests/roms"
    HALVEX_TEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}/tests")
endif()
