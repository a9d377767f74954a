/* The game's bit reader and the file read its refill calls, at the game's own
 * addresses, in the kit's one loaded segment. */
SECTIONS {
  .gamefile 0x1a3700 : { KEEP(*(.gamefile)) } :image
  .gamebits 0x279f00 : { KEEP(*(.gamebits)) } :image
} INSERT AFTER .bss;
