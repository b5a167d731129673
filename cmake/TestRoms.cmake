# Assembles a 65816 test program under tests/roms into a cartridge image with
# a valid internal header. MAPPING is LOROM or HIROM; the program includes
# "header.inc", which places the header and vectors for that mapping.
function(halvex_test_rom name source mapping)
  string(TOLOWER ${mapping} _map)
  set(_dir ${PROJECT_SOURCE_DIR}/tests/roms)
  set(_obj ${CMAKE_CURRENT_BINARY_DIR}/${name}.o)
  set(_out ${CMAKE_CURRENT_BINARY_DIR}/${name}.sfc)
  add_custom_command(OUTPUT ${_out}
    COMMAND ${CA65} --cpu 65816 -D ${mapping}=1 -I ${_dir} -o ${_obj} ${_dir}/${source}
    COMMAND ${LD65} -C ${_dir}/${_map}.cfg -o ${_out} ${_obj}
    COMMAND rom_fixup ${_out}
    DEPENDS ${_dir}/${source} ${_dir}/${_map}.cfg ${_dir}/header.inc ${_dir}/boot.inc rom_fixup
    COMMENT "Assembling test program ${name}"
    VERBATIM)
  add_custom_target(rom_${name} ALL DEPENDS ${_out})
  set_property(GLOBAL APPEND PROPERTY HALVEX_TEST_ROMS rom_${name})
endfunction()
