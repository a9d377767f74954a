/* Assembler macros for the kit's named functions.
 *
 * KIT_SYSCALL(name, number): a kernel-call wrapper as PS2 programs carry them:
 *   li v1, number ; syscall ; jr ra ; nop
 * The arguments stay where the caller put them (a0-a3, t0-t3) and the
 * kernel's answer comes back in v0. The SYSCALL is not in a delay slot.
 *
 * KIT_STUB(name): the guest body of a library function that the runtime
 * answers on the host by name. It only returns 0, so that the name is a real
 * function with its own address in the symbol table; each stub is 8 bytes
 * and no two names share an address.
 *
 * KIT_RETURN(name, value): the same with another answer in v0. */
#define KIT_FUNCTION_BEGIN(name) \
        .globl name; .type name, @function; .ent name; name:
#define KIT_FUNCTION_END(name) \
        .end name; .size name, . - name

#define KIT_SYSCALL(name, number) \
        KIT_FUNCTION_BEGIN(name) li $v1, number; syscall; jr $ra; nop; KIT_FUNCTION_END(name)

#define KIT_STUB(name) \
        KIT_FUNCTION_BEGIN(name) jr $ra; move $v0, $zero; KIT_FUNCTION_END(name)

#define KIT_RETURN(name, value) \
        KIT_FUNCTION_BEGIN(name) jr $ra; li $v0, value; KIT_FUNCTION_END(name)
