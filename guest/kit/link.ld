/* Link layout of a kit program: the image a PS2 boot loader expects.
 *
 * Everything the program needs at run time lies in ONE loadable segment that
 * starts at 0x00100000, the first address above the EE kernel's 1 MB. Sections
 * that only describe the image stay in the file without being loaded:
 *   .reginfo         register-usage record; its fifth word (ri_gp_value) holds
 *                    the gp value the linker chose, which loaders may read.
 *   .MIPS.abiflags   discarded: left alone it gets its own segment far from
 *                    the image (a PS2 loader refuses that).
 * Small data (.sdata/.sbss) is unused because programs build with -G0, but the
 * sections are kept in place so objects built with another -G still link. */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(_start)

/* Main-thread stack asked from the kernel by crt0 (SetupThread): -1 lets the
 * kernel place it at the top of RAM. Heap size for SetupHeap: -1 = all free RAM.
 * A program may override these with -Wl,--defsym. */
PROVIDE(_stack = -1);
PROVIDE(_stack_size = 0x10000);
PROVIDE(_heap_size = -1);

PHDRS
{
  image PT_LOAD FLAGS(7);   /* read, write, execute */
}

SECTIONS
{
  . = 0x00100000;
  _ftext = .;
  .text : {
    KEEP(*(.text.start))          /* crt0's _start comes first: entry = 0x100000 */
    *(.text .text.* .gnu.linkonce.t.*)
  } :image
  _etext = .;

  .rodata : ALIGN(16) { *(.rodata .rodata.* .gnu.linkonce.r.*) } :image

  .data : ALIGN(16) {
    _fdata = .;
    *(.data .data.* .gnu.linkonce.d.*)
  } :image

  /* gp sits 0x7FF0 past the start of small data, so a signed 16-bit offset
   * reaches 64 KB of it. */
  . = ALIGN(16);
  _gp = . + 0x7FF0;
  .sdata : { *(.sdata .sdata.* .gnu.linkonce.s.*) } :image
  _edata = .;

  . = ALIGN(16);
  _bss_start = .;
  .sbss : { *(.sbss .sbss.* .gnu.linkonce.sb.*) *(.scommon) } :image
  .bss : {
    *(.bss .bss.* .gnu.linkonce.b.*)
    *(COMMON)
    . = ALIGN(16);
  } :image
  _bss_end = .;
  _end = .;
  PROVIDE(end = .);

  /* Not loaded: kept for the gp value the linker writes into it. */
  .reginfo 0 (INFO) : { KEEP(*(.reginfo)) } :NONE

  .comment 0 : { *(.comment) }
  .gnu.attributes 0 : { KEEP(*(.gnu.attributes)) }
  .pdr 0 : { *(.pdr) }
  .mdebug.eabi64 0 : { KEEP(*(.mdebug.eabi64)) }
  .gcc_compiled_long32 0 : { KEEP(*(.gcc_compiled_long32)) }

  /* Debug sections (present with -g), never loaded. */
  .debug_info     0 : { *(.debug_info .gnu.linkonce.wi.*) }
  .debug_abbrev   0 : { *(.debug_abbrev) }
  .debug_line     0 : { *(.debug_line .debug_line.*) }
  .debug_line_str 0 : { *(.debug_line_str) }
  .debug_str      0 : { *(.debug_str) }
  .debug_aranges  0 : { *(.debug_aranges) }
  .debug_frame    0 : { *(.debug_frame) }
  .debug_loc      0 : { *(.debug_loc) }
  .debug_loclists 0 : { *(.debug_loclists) }
  .debug_ranges   0 : { *(.debug_ranges) }
  .debug_rnglists 0 : { *(.debug_rnglists) }

  /DISCARD/ : {
    *(.MIPS.abiflags)
    *(.MIPS.options)
    *(.note .note.*)
    *(.eh_frame .eh_frame_hdr)
    *(.interp .dynamic .dynsym .dynstr .hash .gnu.hash)
    *(.rel.dyn .rela.dyn)
  }
}
