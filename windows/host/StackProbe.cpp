#include "StackProbe.h"

#if defined(__i386__)
// EDI keeps the stack pointer of the moment of the call: the callee must
// preserve it, as it must EBX, ESI and EBP.
__asm__(".text\n"
        ".globl _TintaraProbeCall\n"
        "_TintaraProbeCall:\n"
        "    pushl %ebp\n"
        "    movl %esp, %ebp\n"
        "    pushl %ebx\n"
        "    pushl %esi\n"
        "    pushl %edi\n"
        "    movl 8(%ebp), %eax\n"  // fn
        "    movl 12(%ebp), %esi\n" // args
        "    movl 16(%ebp), %ebx\n" // count
        "    subl 20(%ebp), %esp\n" // shift
        "1:  testl %ebx, %ebx\n"
        "    jz 2f\n"
        "    decl %ebx\n"
        "    pushl (%esi,%ebx,4)\n"
        "    jmp 1b\n"
        "2:  movl %esp, %edi\n"
        "    call *%eax\n"
        "    movl %esp, %ecx\n"
        "    subl %edi, %ecx\n"
        "    movl 24(%ebp), %edx\n" // removed
        "    movl %ecx, (%edx)\n"
        "    leal -12(%ebp), %esp\n"
        "    popl %edi\n"
        "    popl %esi\n"
        "    popl %ebx\n"
        "    popl %ebp\n"
        "    ret\n");
#elif defined(__x86_64__)
// RBP is the frame pointer the unwind data names, so exceptions raised in
// the callee (the trace's debug-print exception among them) can pass this
// frame; RBX keeps args across the realignment.
__asm__(".text\n"
        ".globl TintaraShiftedCall\n"
        ".def TintaraShiftedCall; .scl 2; .type 32; .endef\n"
        ".seh_proc TintaraShiftedCall\n"
        "TintaraShiftedCall:\n"
        "    pushq %rbp\n"
        "    .seh_pushreg %rbp\n"
        "    pushq %rbx\n"
        "    .seh_pushreg %rbx\n"
        "    movq %rsp, %rbp\n"
        "    .seh_setframe %rbp, 0\n"
        "    .seh_endprologue\n"
        "    andq $-64, %rsp\n"
        "    subq %r8, %rsp\n"  // shift
        "    subq $32, %rsp\n"  // home space of the four register arguments
        "    movq %rcx, %rax\n" // fn
        "    movq %rdx, %rbx\n" // args
        "    movq (%rbx), %rcx\n"
        "    movq 8(%rbx), %rdx\n"
        "    movq 16(%rbx), %r8\n"
        "    movq 24(%rbx), %r9\n"
        "    call *%rax\n"
        "    leaq 0(%rbp), %rsp\n"
        "    popq %rbx\n"
        "    popq %rbp\n"
        "    ret\n"
        ".seh_endproc\n");
#endif
