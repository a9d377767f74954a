/* Link layout of an IOP module (IRX) built with tools/iop-cc.
 *
 * The image is linked at address 0 and keeps its relocations (ld -q): the
 * IOP's loader places it anywhere in its module arena and adds the load
 * address to every field a relocation names. iop-cc then marks the file as
 * an IRX (e_type 0xFF80) and makes every relocation symbol-less.
 *
 * The segment of type 0x70000080 is the module information the loader
 * reads (the .iopmod bytes): word +4 is the entry point, word +8 the gp
 * value. One loadable segment holds code, data and bss. */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(_start)

PHDRS
{
  iopmod 0x70000080;
  image PT_LOAD FLAGS(7);
}

SECTIONS
{
  . = 0;
  .text : {
    KEEP(*(.text.start))
    *(.text .text.* .gnu.linkonce.t.*)
  } :image
  .rodata : ALIGN(16) { *(.rodata .rodata.* .gnu.linkonce.r.*) } :image
  .data : ALIGN(16) { *(.data .data.* .gnu.linkonce.d.*) *(.sdata .sdata.*) } :image
  _gp = ALIGN(16) + 0x7FF0;
  .bss : ALIGN(16) { _fbss = .; *(.sbss .sbss.* .bss .bss.* COMMON) . = ALIGN(16); _end = .; } :image

  /* Not part of the image: iop-cc points the module-information segment at
   * these bytes. */
  .iopmod 0 (INFO) : {
    LONG(0xFFFFFFFF)   /* module information record: none */
    LONG(_start)       /* entry */
    LONG(_gp)          /* gp */
    LONG(SIZEOF(.text))
    LONG(SIZEOF(.data))
    LONG(SIZEOF(.bss))
  }

  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.comment) *(.note*) *(.pdr) *(.gnu.attributes) *(.mdebug*) }
}
