/* The game's race functions at the game's own addresses: the section of
 * race_functions.S starts at 0x1e6a00, in the kit's one loaded segment. */
SECTIONS { .racecode 0x1e6a00 : { KEEP(*(.racecode)) } :image } INSERT AFTER .bss;
