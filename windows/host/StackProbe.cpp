#include "StackProbe.h"

#if defined(TINTARA_HAVE_STACK_PROBE)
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
        "    subl 20(%ebp), %esp\n" // misalign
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
#endif
