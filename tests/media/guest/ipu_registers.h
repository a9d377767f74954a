/* The IPU's registers and its two DMA channels, as the kit programs that
 * drive the unit reach them. */
#pragma once

#include <stdint.h>

#define REG32(address) (*(volatile uint32_t *)(address))
#define IPU_CMD 0x10002000u
#define IPU_CTRL 0x10002010u
#define D3_CHCR 0x1000B000u /* from the IPU */
#define D3_MADR 0x1000B010u
#define D3_QWC 0x1000B020u
#define D4_CHCR 0x1000B400u /* to the IPU */
#define D4_MADR 0x1000B410u
#define D4_QWC 0x1000B420u
#define CHCR_FROM_MEMORY 0x001u
#define CHCR_START 0x100u
