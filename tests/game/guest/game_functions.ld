/* The game's functions at the game's own addresses: the section of
 * game_functions.S starts at 0x259b00, in the kit's one loaded segment. */
SECTIONS { .gamecode 0x259b00 : { KEEP(*(.gamecode)) } :image } INSERT AFTER .bss;
