/* Library calls with the PS2 library's register and stack layout, built by
 * hand (see graphics_calls.h). */
        .set    noreorder
        .set    noat
        .text

        .globl  kit_gif_open_tag
        .ent    kit_gif_open_tag
kit_gif_open_tag:
        addiu   $sp, $sp, -16
        sd      $ra, 8($sp)
        move    $1, $a1
        jal     sceGifPkOpenGifTag
        lq      $a1, 0($1)
        ld      $ra, 8($sp)
        jr      $ra
        addiu   $sp, $sp, 16
        .end    kit_gif_open_tag

        .globl  kit_vif1_open_tag
        .ent    kit_vif1_open_tag
kit_vif1_open_tag:
        addiu   $sp, $sp, -16
        sd      $ra, 8($sp)
        move    $1, $a1
        jal     sceVif1PkOpenGifTag
        lq      $a1, 0($1)
        ld      $ra, 8($sp)
        jr      $ra
        addiu   $sp, $sp, 16
        .end    kit_vif1_open_tag

/* (dbuff, psm, width, height, ztest in $8, zpsm in $9) */
        .globl  kit_set_def_dbuff
        .ent    kit_set_def_dbuff
kit_set_def_dbuff:
        addiu   $sp, $sp, -48
        sd      $ra, 40($sp)
        sw      $8, 16($sp)
        sw      $9, 20($sp)
        jal     sceGsSetDefDBuff
        nop
        ld      $ra, 40($sp)
        jr      $ra
        addiu   $sp, $sp, 48
        .end    kit_set_def_dbuff

/* (packet, x, y, boxWidth, boxHeight in $8, colour $9, alignment $10, slot
 * $11, text at the caller's sp+0) */
        .globl  kit_font_generate
        .ent    kit_font_generate
kit_font_generate:
        lw      $1, 0($sp)
        addiu   $sp, $sp, -48
        sd      $ra, 40($sp)
        sw      $1, 0($sp)
        li      $1, 1
        sw      $1, 24($sp)
        lui     $1, 0x3f80
        mtc1    $1, $f12
        jal     vornFontGenerateString
        mtc1    $1, $f13
        ld      $ra, 40($sp)
        jr      $ra
        addiu   $sp, $sp, 48
        .end    kit_font_generate

        .globl  kit_atan_float_zero
        .ent    kit_atan_float_zero
kit_atan_float_zero:
        addiu   $sp, $sp, -16
        sd      $ra, 8($sp)
        lui     $a0, 0x3f80
        jal     atan
        mtc1    $zero, $f12
        ld      $ra, 8($sp)
        jr      $ra
        addiu   $sp, $sp, 16
        .end    kit_atan_float_zero

/* (x in $f12) */
        .globl  kit_atan_integer_form
        .ent    kit_atan_integer_form
kit_atan_integer_form:
        addiu   $sp, $sp, -16
        sd      $ra, 8($sp)
        mov.s   $f2, $f12
        lui     $1, 0x40e0
        mtc1    $1, $f12
        jal     atan
        mfc1    $a0, $f2
        ld      $ra, 8($sp)
        jr      $ra
        addiu   $sp, $sp, 16
        .end    kit_atan_integer_form

/* (out, in) */
        .globl  kit_scale_float_zero
        .ent    kit_scale_float_zero
kit_scale_float_zero:
        addiu   $sp, $sp, -16
        sd      $ra, 8($sp)
        lui     $a2, 0x4000
        jal     sceVu0ScaleVector
        mtc1    $zero, $f12
        ld      $ra, 8($sp)
        jr      $ra
        addiu   $sp, $sp, 16
        .end    kit_scale_float_zero

/* (out, in, scale in $f12) */
        .globl  kit_scale_integer_form
        .ent    kit_scale_integer_form
kit_scale_integer_form:
        addiu   $sp, $sp, -16
        sd      $ra, 8($sp)
        mov.s   $f2, $f12
        lui     $1, 0x40e0
        mtc1    $1, $f12
        jal     sceVu0ScaleVector
        mfc1    $a2, $f2
        ld      $ra, 8($sp)
        jr      $ra
        addiu   $sp, $sp, 16
        .end    kit_scale_integer_form
