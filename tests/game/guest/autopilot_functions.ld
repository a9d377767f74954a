/* The game's functions the autopilot runs behind, at the game's own addresses:
 * the section of autopilot_functions.S starts at 0x28c000, in the kit's one
 * loaded segment. */
SECTIONS { .autopilotcode 0x28c000 : { KEEP(*(.autopilotcode)) } :image } INSERT AFTER .bss;
