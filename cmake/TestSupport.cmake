# Shared test support (image builders, rigs, harness helpers, the fuzz
# entries): one set of libraries for the test programs and the libFuzzer
# programs alike, so its sources compile once per build. The helpers stand on
# the floors of the libraries they reach, so that a floor's test program links
# nothing above that floor; a helper not named below stands on the top floor
# (test_support).
if(NOT TARGET test_support)
  find_package(GTest REQUIRED)
  set(_support_dir ${PROJECT_SOURCE_DIR}/tests/support)
  set(_support_base cpu816_harness dsp1_asm fresh_process json_lite memory_stream mod_fixtures msu1_files
      patch_builders png_bounds_fuzz_entry png_shot png_writer program_run rom_identity_fuzz_entry rom_image
      saved_env temp_dir zip_craft)
  set(_support_coprocessors coprocessor_fuzz_entry dsp1_fuzz_entry gsu_rig msu1_fuzz_entry sa1_fuzz_entry
      sa1_rig sdd1_encoder superfx_fuzz_entry)
  set(_support_console dsp_rig machine_fixture older_block)
  set(_support_runtime bridge_rig game_harness guest_cpu_rig snapshot_fuzz_entry snapshot_machine)
  set(_support_mods archive_fuzz_entry mod_fuzz_entry patch_fuzz_entry)
  set(_support_video glsl_preset_fuzz_entry hd_scene host_mesh_fuzz_entry mesh_fixture)
  file(GLOB _support CONFIGURE_DEPENDS ${_support_dir}/*.cpp)
  # The display servers the tests start (Xvfb, weston), each handed over once
  # a client has connected to it: a program of its own, so that the shell
  # tests and the ctest commands use it as the C++ tests do (own_display).
  list(REMOVE_ITEM _support ${_support_dir}/display_server.cpp)
  # Preloaded into the program alone (tests/CMakeLists.txt): its rename,
  # fsync and fclose stand in for the C library's, which no test program
  # of its own should get.
  list(REMOVE_ITEM _support ${_support_dir}/kill_at_rename.cpp)
  find_package(X11 REQUIRED)
  pkg_check_modules(WAYLAND_CLIENT REQUIRED IMPORTED_TARGET wayland-client)
  add_executable(halvex_test_display ${_support_dir}/display_server.cpp)
  target_link_libraries(halvex_test_display PRIVATE X11::X11 PkgConfig::WAYLAND_CLIENT)
  # A window manager of the tests' own, run as a program on their displays
  # (x11_window's X11WindowManager), as openbox and twm are.
  list(REMOVE_ITEM _support ${_support_dir}/window_manager_stand_in.cpp)
  add_executable(halvex_test_wm ${_support_dir}/window_manager_stand_in.cpp)
  target_link_libraries(halvex_test_wm PRIVATE X11::X11)
  foreach(_floor base coprocessors console runtime mods video)
    list(TRANSFORM _support_${_floor} REPLACE "(.+)" "${_support_dir}/\\1.cpp" OUTPUT_VARIABLE _sources)
    list(REMOVE_ITEM _support ${_sources})
    add_library(test_support_${_floor} STATIC ${_sources})
    target_include_directories(test_support_${_floor} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
    target_compile_definitions(test_support_${_floor} PUBLIC
      HALVEX_TEST_ROM_DIR="${PROJECT_BINARY_DIR}/tests/roms"
      HALVEX_TEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}/tests")
  endforeach()
  target_link_libraries(test_support_base PUBLIC base platform GTest::gtest)
  target_link_libraries(test_support_coprocessors PUBLIC test_support_base coprocessors)
  target_link_libraries(test_support_console PUBLIC test_support_coprocessors console)
  target_link_libraries(test_support_runtime PUBLIC test_support_console runtime)
  target_link_libraries(test_support_mods PUBLIC test_support_runtime mods)
  target_link_libraries(test_support_video PUBLIC test_support_runtime video)
  add_library(test_support STATIC ${_support})
  target_link_libraries(test_support PUBLIC test_support_mods test_support_video game)
  target_compile_definitions(test_support PRIVATE HALVEX_TEST_DISPLAY_EXE="$<TARGET_FILE:halvex_test_display>"
    HALVEX_TEST_WM_EXE="$<TARGET_FILE:halvex_test_wm>")
  add_dependencies(test_support halvex_test_display halvex_test_wm)
endif()
