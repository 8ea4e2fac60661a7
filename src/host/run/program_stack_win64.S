// The program's stack switch on 64-bit Windows.
//
//   void* seisenda_stack_switch(void** from, void* to, void* data)
//
// Keeps what the Windows x64 calling convention has a callee keep (rbx, rbp, rdi, rsi,
// r12-r15, xmm6-xmm15, MXCSR's and the x87 unit's control words) and the thread's stack
// fields (its exception list, stack base, stack limit and deallocation stack: Windows and
// Wine take a frame outside base and limit for a broken stack while unwinding) on the stack
// being left, stores that stack's pointer at *from, and takes the same from the stack at
// `to`. Returns `data` of the switch that comes back.
//
//   void* seisenda_stack_make(void* top, void* limit, void (*entry)(void* data))
//
// A stack to switch to: at its first switch, entry(data) begins on it, with the thread's
// stack fields set to [limit, top). entry must never return.

    .text
    .globl  seisenda_stack_switch
    .def    seisenda_stack_switch; .scl 2; .type 32; .endef
    .p2align 4
seisenda_stack_switch:
    pushq   %r15
    pushq   %r14
    pushq   %r13
    pushq   %r12
    pushq   %rsi
    pushq   %rdi
    pushq   %rbp
    pushq   %rbx
    subq    $8, %rsp
    stmxcsr (%rsp)
    fnstcw  4(%rsp)
    pushq   %gs:0x1478              // the deallocation stack
    pushq   %gs:0x10                // the stack limit
    pushq   %gs:0x08                // the stack base
    pushq   %gs:0x00                // the exception list
    subq    $160, %rsp
    movaps  %xmm6, 0x00(%rsp)
    movaps  %xmm7, 0x10(%rsp)
    movaps  %xmm8, 0x20(%rsp)
    movaps  %xmm9, 0x30(%rsp)
    movaps  %xmm10, 0x40(%rsp)
    movaps  %xmm11, 0x50(%rsp)
    movaps  %xmm12, 0x60(%rsp)
    movaps  %xmm13, 0x70(%rsp)
    movaps  %xmm14, 0x80(%rsp)
    movaps  %xmm15, 0x90(%rsp)

    movq    %rsp, (%rcx)
    movq    %rdx, %rsp

    movaps  0x00(%rsp), %xmm6
    movaps  0x10(%rsp), %xmm7
    movaps  0x20(%rsp), %xmm8
    movaps  0x30(%rsp), %xmm9
    movaps  0x40(%rsp), %xmm10
    movaps  0x50(%rsp), %xmm11
    movaps  0x60(%rsp), %xmm12
    movaps  0x70(%rsp), %xmm13
    movaps  0x80(%rsp), %xmm14
    movaps  0x90(%rsp), %xmm15
    addq    $160, %rsp
    popq    %gs:0x00
    popq    %gs:0x08
    popq    %gs:0x10
    popq    %gs:0x1478
    ldmxcsr (%rsp)
    fldcw   4(%rsp)
    addq    $8, %rsp
    popq    %rbx
    popq    %rbp
    popq    %rdi
    popq    %rsi
    popq    %r12
    popq    %r13
    popq    %r14
    popq    %r15
    movq    %r8, %rax
    ret

// Where a made stack's first switch returns to: the entry in r12, data in rax.
    .p2align 4
seisenda_stack_begin:
    movq    %rax, %rcx
    subq    $32, %rsp               // the callee's home for its register arguments
    callq   *%r12
    ud2

    .globl  seisenda_stack_make
    .def    seisenda_stack_make; .scl 2; .type 32; .endef
    .p2align 4
seisenda_stack_make:
    // The frame a switch takes, below a return to seisenda_stack_begin whose stack pointer is
    // 16-byte aligned after the return, as at any function's first instruction less 8.
    movq    %rcx, %rax
    andq    $-16, %rax
    subq    $8, %rax                // the return's slot: after it, rsp is aligned to 16
    leaq    seisenda_stack_begin(%rip), %r9
    movq    %r9, (%rax)
    subq    $64, %rax               // rbx rbp rdi rsi r12 r13 r14 r15
    movq    %r8, 32(%rax)           // r12: the entry
    xorl    %r9d, %r9d
    movq    %r9, 0(%rax)
    movq    %r9, 8(%rax)
    movq    %r9, 16(%rax)
    movq    %r9, 24(%rax)
    movq    %r9, 40(%rax)
    movq    %r9, 48(%rax)
    movq    %r9, 56(%rax)
    subq    $8, %rax                // MXCSR and the x87 control word, as the caller has them
    stmxcsr (%rax)
    fnstcw  4(%rax)
    subq    $32, %rax               // the thread's stack fields for the new stack
    movq    $-1, 0(%rax)            // the exception list: empty (Wine calls the handlers
                                    // of the frames listed there that lie below a frame
                                    // it unwinds, by address, so the host's must not be)
    movq    %rcx, 8(%rax)           // the stack base: its top
    movq    %rdx, 16(%rax)          // the stack limit
    movq    %rdx, 24(%rax)          // the deallocation stack
    subq    $160, %rax              // xmm6-xmm15: zero
    pxor    %xmm0, %xmm0
    movaps  %xmm0, 0x00(%rax)
    movaps  %xmm0, 0x10(%rax)
    movaps  %xmm0, 0x20(%rax)
    movaps  %xmm0, 0x30(%rax)
    movaps  %xmm0, 0x40(%rax)
    movaps  %xmm0, 0x50(%rax)
    movaps  %xmm0, 0x60(%rax)
    movaps  %xmm0, 0x70(%rax)
    movaps  %xmm0, 0x80(%rax)
    movaps  %xmm0, 0x90(%rax)
    ret
