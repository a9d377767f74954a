/* The SA register: what MFSA reads after MTSAB and MTSAH, what MTSA takes
 * back, and the shift QFSRV makes after them. 64-bit results at 0xF00000 + 8 * case. The QFSRV
 * operands are the 32 bytes 0x00..0x1F (rt the low 16, rs the high 16). */
        .set    noreorder
        .set    noat
        .text
        .globl  main
        .type   main, @function
#define MFSA_CASE(case) mfsa $t1; sd $t1, (8 * (case))($s0)
#define QFSRV_CASE(case) qfsrv $t4, $t3, $t2; sd $t4, (8 * (case))($s0)
main:
        lui     $s0, 0x00F0
        la      $s1, bytes
        lq      $t2, 0($s1)
        lq      $t3, 16($s1)
        /* 0-3: MTSAB 15, 16, 17; 4 with the immediate 1 */
        addiu   $t0, $zero, 15
        mtsab   $t0, 0
        MFSA_CASE(0)
        addiu   $t0, $zero, 16
        mtsab   $t0, 0
        MFSA_CASE(1)
        addiu   $t0, $zero, 17
        mtsab   $t0, 0
        MFSA_CASE(2)
        addiu   $t0, $zero, 4
        mtsab   $t0, 1
        MFSA_CASE(3)
        /* 4: QFSRV after MTSAB 4 ^ 1: five bytes */
        QFSRV_CASE(4)
        /* 5-7: MTSAH 7, 9; 5 with the immediate 1 */
        addiu   $t0, $zero, 7
        mtsah   $t0, 0
        MFSA_CASE(5)
        addiu   $t0, $zero, 9
        mtsah   $t0, 0
        MFSA_CASE(6)
        addiu   $t0, $zero, 5
        mtsah   $t0, 1
        MFSA_CASE(7)
        /* 8: QFSRV after MTSAH 5 ^ 1: four halfwords */
        QFSRV_CASE(8)
        /* 9: QFSRV after MTSAH 7: fourteen bytes */
        addiu   $t0, $zero, 7
        mtsah   $t0, 0
        QFSRV_CASE(9)
        /* 10, 11: MFSA after MTSAB 5 saved, SA changed, MTSA restores it */
        addiu   $t0, $zero, 5
        mtsab   $t0, 0
        mfsa    $t5
        mtsab   $zero, 0
        mtsa    $t5
        MFSA_CASE(10)
        QFSRV_CASE(11)
        /* 12: MTSA 3 shifts by three bytes */
        addiu   $t0, $zero, 3
        mtsa    $t0
        QFSRV_CASE(12)
        jr      $ra
        addiu   $v0, $zero, 19
        .size   main, . - main

        .data
        .balign 16
bytes:
        .byte   0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07
        .byte   0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F
        .byte   0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17
        .byte   0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F
