# vexra_add_iop_module(<name> SOURCES <files...> [OPTIONS <flags...>])
#
# Builds the IOP module ${CMAKE_CURRENT_BINARY_DIR}/<name>.irx from C (.c) and
# assembler (.S, .s) sources with the IOP kit, through tools/iop-cc. Creates
# the target <name> (part of ALL) and sets its property IRX_FILE to the
# module's path:
#   $<TARGET_PROPERTY:mathsrv,IRX_FILE>
# Needs the cross compiler (VEXRA_GUEST_KIT_AVAILABLE, GuestProgram.cmake);
# without it nothing is created.

set(VEXRA_IOP_CC "${CMAKE_CURRENT_LIST_DIR}/../tools/iop-cc")
get_filename_component(VEXRA_IOP_CC "${VEXRA_IOP_CC}" ABSOLUTE)
get_filename_component(VEXRA_IOP_KIT_DIR "${CMAKE_CURRENT_LIST_DIR}/../guest/iop-kit" ABSOLUTE)

function(vexra_add_iop_module name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;OPTIONS")
  if(arg_UNPARSED_ARGUMENTS OR NOT arg_SOURCES)
    message(FATAL_ERROR "vexra_add_iop_module(${name}): give SOURCES (and optionally OPTIONS)")
  endif()
  if(NOT VEXRA_GUEST_KIT_AVAILABLE)
    return()
  endif()
  vexra_absolute_sources(sources ${arg_SOURCES})
  file(GLOB_RECURSE kit_files CONFIGURE_DEPENDS "${VEXRA_IOP_KIT_DIR}/*")
  set(irx "${CMAKE_CURRENT_BINARY_DIR}/${name}.irx")
  # The headers the sources include are in the depfile iop-cc writes.
  add_custom_command(
    OUTPUT "${irx}"
    COMMAND "${VEXRA_IOP_CC}" ${arg_OPTIONS} ${sources} -o "${irx}" -MF "${irx}.d"
    DEPENDS ${sources} ${kit_files} "${VEXRA_IOP_CC}"
    DEPFILE "${irx}.d"
    WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
    COMMENT "Building IOP module ${name}.irx"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS "${irx}")
  set_target_properties(${name} PROPERTIES IRX_FILE "${irx}")
endfunction()
