/* Import and export tables of an IOP module, written as assembler data (for
 * .S files of the kit and of modules).
 *
 * An import table names a library and its version; each entry is a stub the
 * module calls like a function: "jr ra" followed by "addiu zero, zero,
 * index". The IOP routes a call through a stub to the library's function of
 * that index.
 *
 *   IRX_IMPORT_TABLE(thbase, 0x0101)
 *   IRX_IMPORT(CreateThread, 4)
 *   IRX_IMPORT_END
 *
 * An export table lists a library's functions by index; a module registers
 * it with RegisterLibraryEntries(&<name>_export_table) in its entry. Indices
 * 0-3 are the library's own (start, reset, stop, reserved): give them a
 * function that returns 0. No entry may be 0.
 *
 *   IRX_EXPORT_TABLE(mylib, 0x0102)
 *   IRX_EXPORT(mylib_start) ... IRX_EXPORT(mylib_add)
 *   IRX_EXPORT_END
 *
 * Versions are 0xMMmm: a module that imports major MM gets the highest minor
 * any module exports under that major. */
#ifndef VEXRA_IOP_KIT_IRX_TABLES_H
#define VEXRA_IOP_KIT_IRX_TABLES_H

#define IRX_IMPORT_TABLE(library, version) IRX_IMPORT_TABLE_AS(library, library, version)

/* A table under a label of its own (<label>_import_table), for a module that
 * imports one library under two versions. */
#define IRX_IMPORT_TABLE_AS(label, library, version)                          \
  .section .text, "ax", @progbits; .set noreorder; .balign 4;                 \
  .globl label##_import_table; label##_import_table:                          \
  .word 0x41E00000; .word 0; .half version; .half 0;                          \
  990: .ascii #library; .org 990b + 8

#define IRX_IMPORT(name, index)                                               \
  .globl name; .type name, @function;                                         \
  name: jr $ra; addiu $zero, $zero, index; .size name, 8

#define IRX_IMPORT_END .word 0; .word 0; .set reorder

#define IRX_EXPORT_TABLE(library, version)                                    \
  .section .data, "aw", @progbits; .balign 4;                                 \
  .globl library##_export_table; library##_export_table:                      \
  .word 0x41C00000; .word 0; .half version; .half 0;                          \
  991: .ascii #library; .org 991b + 8

#define IRX_EXPORT(name) .word name

#define IRX_EXPORT_END .word 0

#endif
