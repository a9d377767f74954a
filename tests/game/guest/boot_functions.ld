/* The game's boot file's layout where the layer recognises it: the entry at
 * 0x101be8 (boot_functions.S's .bootentry; the kit's start-up code, library
 * and this small program end below it) and the game's functions at their own
 * addresses (.gamecode, from 0x29e000), in the kit's one loaded segment. */
SECTIONS { .bootentry 0x101be8 : { KEEP(*(.bootentry)) } :image } INSERT AFTER .bss;
SECTIONS { .gamecode 0x29e000 : { KEEP(*(.gamecode)) } :image } INSERT AFTER .bootentry;
