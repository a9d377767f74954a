# vexra_add_translated_program(<name> ELF <path-or-guest-target> [UNITS <n>] [RUNNER])
#
# Translates an R5900 ELF at build time with vexra-translate and compiles the
# generated C++:
#   <name>_guest  OBJECT library with the translated functions and their
#                 registrar; link it into a program or a test together with
#                 the runtime libraries (vexra_translated_runtime_libraries:
#                 the core brings the EE kernel behind it).
#   <name>        with RUNNER: the vexra program (app/main.cpp) over this
#                 translation, on the EE kernel: `<name> <prog.elf>` boots
#                 the ELF as a bare ELF, `<name> disc.iso` a disc.
# ELF is a file path or a target made by vexra_add_guest_program (its
# GUEST_ELF property names the file). UNITS fixes the number of generated
# translation units (default 4; the build must know the file names before the
# translator runs), which compile in parallel.
#
# Generated code flags, and why:
#   -O2                    the translation relies on the host compiler to keep
#                          guest registers in host registers
#   -ffp-contract=off      FPU and VU0 multiply-adds round twice, never fused
#   -fwrapv                guest integer arithmetic wraps (the code also uses
#                          unsigned types; the flag keeps any signed step defined)
#   -fno-strict-aliasing   not needed: lanes are punned with memcpy
#   -fno-tree-slp-vectorize  guest registers are separate scalars; packing them
#                          into vectors costs shuffles on every loop pass
#   -falign-loops=16       every loop head on a 16-byte boundary (the default
#                          skips the padding past 10 bytes): the byte loops of
#                          translated string code ran 12-20 % faster under four
#                          different function alignments, other loops the same
#   -fno-tree-pre, -fno-thread-jumps: every guest register a function writes
#                          stays live to each of its exits, so translated loops
#                          already hold more values than the host has registers;
#                          partial-redundancy elimination adds temporaries live
#                          across blocks and jump threading copies paths, and
#                          both made GCC spill more: off, the translated shell
#                          sort runs 14 % fewer instructions, the other bench
#                          kernels within 1 %
#   -Wno-unused-label, -Wno-unused-variable, -Wno-unused-but-set-variable:
#                          every guest instruction gets a label and every cached
#                          register a local whether or not a path uses them
#   -Wno-unused-parameter: functions that never call the runtime ignore it
# The runtime a translated program links besides its EE kernel: velk_host and
# velk_core, plus each unit whose stand-in file the core no longer carries (the
# core keeps a default_<unit>.cpp until the unit brings the real code), in one
# rescanned group since they call each other; the boot unit's part of it
# (vexra_boot, app/) joins the group, since the core holds it and it reads the
# storage unit's disc reader. The kernel is chosen by the
# caller: the program links velk_kernel whole (see RUNNER below); the
# translator's tests link their minimal kernel instead.
function(vexra_translated_runtime_libraries out)
  set(units velk_host velk_core)
  foreach(unit kernel gs stubs present vu storage iop media input)
    if(TARGET velk_${unit} AND NOT EXISTS "${PROJECT_SOURCE_DIR}/velkRuntime/core/default_${unit}.cpp")
      list(APPEND units velk_${unit})
    endif()
  endforeach()
  if(EXISTS "${PROJECT_SOURCE_DIR}/app/boot_services.cpp")
    list(APPEND units vexra_boot)
  endif()
  list(JOIN units "," joined)
  set(${out} "$<LINK_GROUP:RESCAN,${joined}>" PARENT_SCOPE)
endfunction()

function(vexra_add_translated_program name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "RUNNER" "ELF;UNITS" "")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "vexra_add_translated_program(${name}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_ELF)
    message(FATAL_ERROR "vexra_add_translated_program(${name}): no ELF given")
  endif()
  if(NOT arg_UNITS)
    set(arg_UNITS 4)
  endif()

  set(elf_depends "")
  if(TARGET ${arg_ELF})
    get_target_property(elf ${arg_ELF} GUEST_ELF)
    set(elf_depends ${arg_ELF} ${elf})
  else()
    get_filename_component(elf "${arg_ELF}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    set(elf_depends ${elf})
  endif()

  set(out "${CMAKE_CURRENT_BINARY_DIR}/${name}_translated")
  set(sources "")
  math(EXPR last "${arg_UNITS} - 1")
  foreach(i RANGE ${last})
    string(LENGTH "${i}" digits)
    if(digits EQUAL 1)
      set(n "00${i}")
    elseif(digits EQUAL 2)
      set(n "0${i}")
    else()
      set(n "${i}")
    endif()
    list(APPEND sources "${out}/guest_unit_${n}.cpp")
  endforeach()
  list(APPEND sources "${out}/guest_registrar.cpp")

  add_custom_command(
    OUTPUT ${sources}
    COMMAND vexra-translate "${elf}" -o "${out}" --units ${arg_UNITS} --quiet
    DEPENDS vexra-translate ${elf_depends}
    COMMENT "Translating ${name} (${elf})"
    VERBATIM)

  add_library(${name}_guest OBJECT ${sources})
  target_link_libraries(${name}_guest PUBLIC velk_core)
  target_compile_options(${name}_guest PRIVATE
    -O2 -ffp-contract=off -fwrapv -fno-tree-slp-vectorize -fno-tree-pre -fno-thread-jumps -falign-loops=16
    -Wno-unused-label -Wno-unused-variable -Wno-unused-but-set-variable -Wno-unused-parameter)
  set_target_properties(${name}_guest PROPERTIES TRANSLATED_ELF "${elf}")

  if(arg_RUNNER)
    add_executable(${name})
    vexra_translated_runtime_libraries(runtime_libraries)
    target_link_libraries(${name} PRIVATE ${name}_guest vexra_main vexra_app
      ${runtime_libraries})
    if(TARGET vexra_game)
      target_link_libraries(${name} PRIVATE vexra_game)
    endif()
    # Exported symbols let the crash report name the functions it finds.
    set_target_properties(${name} PROPERTIES TRANSLATED_ELF "${elf}" ENABLE_EXPORTS ON)
  endif()
endfunction()
