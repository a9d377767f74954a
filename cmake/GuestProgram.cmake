# vexra_add_guest_program(<name> SOURCES <files...> [STRIPPED] [OPTIONS <flags...>])
#
# Builds the R5900 program ${CMAKE_CURRENT_BINARY_DIR}/<name>.elf from C (.c)
# and assembler (.S, .s) sources with the guest kit, through tools/guest-cc so
# that the compiler flags are defined in one place. OPTIONS are passed to
# guest-cc (for example -O0, -g, -DNAME=1, -I dir); STRIPPED drops the symbol
# table. Creates the target <name> (part of ALL) and sets its property
# GUEST_ELF to the ELF's path:
#   get_target_property(elf demo GUEST_ELF)     or   $<TARGET_PROPERTY:demo,GUEST_ELF>
#
# VEXRA_GUEST_KIT_AVAILABLE tells whether the cross compiler was found; when
# it is not, the function only warns and creates no target, so the rest of the
# project still configures (scripts/install-deps.sh installs the compiler).

set(VEXRA_GUEST_CC "${CMAKE_CURRENT_LIST_DIR}/../tools/guest-cc")
get_filename_component(VEXRA_GUEST_CC "${VEXRA_GUEST_CC}" ABSOLUTE)
get_filename_component(VEXRA_GUEST_KIT_DIR "${CMAKE_CURRENT_LIST_DIR}/../guest/kit" ABSOLUTE)

find_program(VEXRA_GUEST_GCC mips64el-linux-gnuabi64-gcc)
if(VEXRA_GUEST_GCC)
  set(VEXRA_GUEST_KIT_AVAILABLE ON)
else()
  set(VEXRA_GUEST_KIT_AVAILABLE OFF)
  message(WARNING "mips64el-linux-gnuabi64-gcc not found: guest programs are not built. "
                  "Run scripts/install-deps.sh to install the cross compiler.")
endif()

# <out> = the given sources as absolute paths, a relative one taken from the
# folder of the CMakeLists.txt that calls (IopModule.cmake uses it too).
function(vexra_absolute_sources out)
  set(paths "")
  foreach(source IN LISTS ARGN)
    get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND paths "${path}")
  endforeach()
  set(${out} "${paths}" PARENT_SCOPE)
endfunction()

function(vexra_add_guest_program name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "STRIPPED" "" "SOURCES;OPTIONS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "vexra_add_guest_program(${name}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_SOURCES)
    message(FATAL_ERROR "vexra_add_guest_program(${name}): no SOURCES given")
  endif()
  if(NOT VEXRA_GUEST_KIT_AVAILABLE)
    return()
  endif()

  vexra_absolute_sources(sources ${arg_SOURCES})

  # Every kit file: a changed header, stub or linker script rebuilds programs.
  file(GLOB_RECURSE kit_files CONFIGURE_DEPENDS "${VEXRA_GUEST_KIT_DIR}/*")

  set(elf "${CMAKE_CURRENT_BINARY_DIR}/${name}.elf")
  set(strip_flag "")
  if(arg_STRIPPED)
    set(strip_flag -s)
  endif()

  add_custom_command(
    OUTPUT "${elf}"
    COMMAND "${VEXRA_GUEST_CC}" ${arg_OPTIONS} ${strip_flag} ${sources} -o "${elf}"
    DEPENDS ${sources} ${kit_files} "${VEXRA_GUEST_CC}"
    WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
    COMMENT "Building guest program ${name}.elf"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS "${elf}")
  set_target_properties(${name} PROPERTIES GUEST_ELF "${elf}")
  # Every kit program of the tree, for checks over all of them (the
  # decoder's comparison with objdump).
  set_property(GLOBAL APPEND PROPERTY VEXRA_GUEST_PROGRAMS ${name})
endfunction()
