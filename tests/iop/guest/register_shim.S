/* int sif_register_rpc(server, sid, function, buffer, cfunction, cbuffer, queue)
 * This compiler passes the fifth to seventh arguments in $8-$10; the PS2
 * library reads them from the caller's stack at sp+16, sp+20 and sp+24. */
        .set    noreorder
        .text
        .globl  sif_register_rpc
        .ent    sif_register_rpc
sif_register_rpc:
        addiu   $sp, $sp, -48
        sw      $31, 40($sp)
        sw      $8, 16($sp)
        sw      $9, 20($sp)
        sw      $10, 24($sp)
        jal     SifRegisterRpc
        nop
        lw      $31, 40($sp)
        jr      $31
        addiu   $sp, $sp, 48
        .end    sif_register_rpc

/* int sif_call_rpc_stacked(client, rpc, mode, send, ssize, receive, rsize, end, param)
 * SifCallRpc with its fifth to ninth arguments both in $8-$11 and the word
 * at sp, and in the stack words at sp+16..sp+32: one layout, whichever the
 * library reads, so an implausible size is not traded for other words. */
        .globl  sif_call_rpc_stacked
        .ent    sif_call_rpc_stacked
sif_call_rpc_stacked:
        lw      $12, 0($sp)
        addiu   $sp, $sp, -48
        sw      $31, 40($sp)
        sw      $12, 0($sp)
        sw      $8, 16($sp)
        sw      $9, 20($sp)
        sw      $10, 24($sp)
        sw      $11, 28($sp)
        jal     SifCallRpc
        sw      $12, 32($sp)
        lw      $31, 40($sp)
        jr      $31
        addiu   $sp, $sp, 48
        .end    sif_call_rpc_stacked
