// Windows x64: the first four arguments in RCX, RDX, R8 and R9 (and XMM0-XMM3 for reals), the
// rest on the stack above 32 bytes of home space; a value larger than 8 bytes travels as the
// address of the caller's copy. The callee keeps RBX, RBP, RDI, RSI, R12-R15 and XMM6-XMM15.
#include <cstring>
#include <string>

#include "check.h"
#include "native_call.h"

// CallKeepingRegisters(function, slots, count): calls `function` with `count` (at most 12)
// 8-byte argument slots, every callee-saved register set to a pattern of its own, and returns
// a bit for each register that came back changed, RBX highest, XMM15 lowest.
asm(R"(
    .text
    .globl CallKeepingRegisters
    .def CallKeepingRegisters; .scl 2; .type 32; .endef
    .seh_proc CallKeepingRegisters
CallKeepingRegisters:
    pushq %rbx
    .seh_pushreg %rbx
    pushq %rbp
    .seh_pushreg %rbp
    pushq %rdi
    .seh_pushreg %rdi
    pushq %rsi
    .seh_pushreg %rsi
    pushq %r12
    .seh_pushreg %r12
    pushq %r13
    .seh_pushreg %r13
    pushq %r14
    .seh_pushreg %r14
    pushq %r15
    .seh_pushreg %r15
    subq $264, %rsp
    .seh_stackalloc 264
    movdqa %xmm6, 96(%rsp)
    .seh_savexmm %xmm6, 96
    movdqa %xmm7, 112(%rsp)
    .seh_savexmm %xmm7, 112
    movdqa %xmm8, 128(%rsp)
    .seh_savexmm %xmm8, 128
    movdqa %xmm9, 144(%rsp)
    .seh_savexmm %xmm9, 144
    movdqa %xmm10, 160(%rsp)
    .seh_savexmm %xmm10, 160
    movdqa %xmm11, 176(%rsp)
    .seh_savexmm %xmm11, 176
    movdqa %xmm12, 192(%rsp)
    .seh_savexmm %xmm12, 192
    movdqa %xmm13, 208(%rsp)
    .seh_savexmm %xmm13, 208
    movdqa %xmm14, 224(%rsp)
    .seh_savexmm %xmm14, 224
    movdqa %xmm15, 240(%rsp)
    .seh_savexmm %xmm15, 240
    .seh_endprologue
    movq %rcx, %r11
    movq %rdx, %r10
    movl $4, %eax
1:  cmpq %r8, %rax
    jae 2f
    movq (%r10,%rax,8), %r9
    movq %r9, (%rsp,%rax,8)
    incq %rax
    jmp 1b
2:  leaq calleeSavedPatterns(%rip), %rax
    movq 0(%rax), %rbx
    movq 8(%rax), %rbp
    movq 16(%rax), %rdi
    movq 24(%rax), %rsi
    movq 32(%rax), %r12
    movq 40(%rax), %r13
    movq 48(%rax), %r14
    movq 56(%rax), %r15
    movdqu 64(%rax), %xmm6
    movdqu 80(%rax), %xmm7
    movdqu 96(%rax), %xmm8
    movdqu 112(%rax), %xmm9
    movdqu 128(%rax), %xmm10
    movdqu 144(%rax), %xmm11
    movdqu 160(%rax), %xmm12
    movdqu 176(%rax), %xmm13
    movdqu 192(%rax), %xmm14
    movdqu 208(%rax), %xmm15
    movq 0(%r10), %rcx
    movq 8(%r10), %rdx
    movq 16(%r10), %r8
    movq 24(%r10), %r9
    movq %rcx, %xmm0
    movq %rdx, %xmm1
    movq %r8, %xmm2
    movq %r9, %xmm3
    call *%r11
    leaq calleeSavedPatterns(%rip), %r10
    xorl %eax, %eax
    shll $1, %eax
    cmpq 0(%r10), %rbx
    setne %dl
    movzbl %dl, %edx
    orl %edx, %eax
    shll $1, %eax
    cmpq 8(%r10), %rbp
    setne %dl
    movzbl %dl, %edx
    orl %edx, %eax
    shll $1, %eax
    cmpq 16(%r10), %rdi
    setne %dl
    movzbl %dl, %edx
    orl %edx, %eax
    shll $1, %eax
    cmpq 24(%r10), %rsi
    setne %dl
    movzbl %dl, %edx
    orl %edx, %eax
    shll $1, %eax
    cmpq 32(%r10), %r12
    setne %dl
    movzbl %dl, %edx
    orl %edx, %eax
    shll $1, %eax
    cmpq 40(%r10), %r13
    setne %dl
    movzbl %dl, %edx
    orl %edx, %eax
    shll $1, %eax
    cmpq 48(%r10), %r14
    setne %dl
    movzbl %dl, %edx
    orl %edx, %eax
    shll $1, %eax
    cmpq 56(%r10), %r15
    setne %dl
    movzbl %dl, %edx
    orl %edx, %eax
    shll $1, %eax
    movdqu 64(%r10), %xmm0
    pcmpeqb %xmm6, %xmm0
    pmovmskb %xmm0, %edx
    cmpl $0xffff, %edx
    setne %dl
    movzbl %dl, %edx
    orl %edx, %eax
    shll $1, %eax
    movdqu 80(%r10), %xmm0
    pcmpeqb %xmm7, %xmm0
    pmovmskb %xmm0, %edx
    cmpl $0xffff, %edx
    setne %dl
    movzbl %dl, %edx
    orl %edx, %eax
    shll $1, %eax
    movdqu 96(%r10), %xmm0
    pcmpeqb %xmm8, %xmm0
    pmovmskb %xmm0, %edx
    cmpl $0xffff, %edx
    setne %dl
    movzbl %dl, %edx
    orl %edx, %eax
    shll $1, %eax
    movdqu 112(%r10), %xmm0
    pcmpeqb %xmm9, %xmm0
    pmovmskb %xmm0, %edx
    cmpl $0xffff, %edx
    setne %dl
    movzbl %dl, %edx
    orl %edx, %eax
    shll $1, %eax
    movdqu 128(%r10), %xmm0
    pcmpeqb %xmm10, %xmm0
    pmovmskb %xmm0, %edx
    cmpl $0xffff, %edx
    setne %dl
    movzbl %dl, %edx
    orl %edx, %eax
    shll $1, %eax
    movdqu 144(%r10), %xmm0
    pcmpeqb %xmm11, %xmm0
    pmovmskb %xmm0, %edx
    cmpl $0xffff, %edx
    setne %dl
    movzbl %dl, %edx
    orl %edx, %eax
    shll $1, %eax
    movdqu 160(%r10), %xmm0
    pcmpeqb %xmm12, %xmm0
    pmovmskb %xmm0, %edx
    cmpl $0xffff, %edx
    setne %dl
    movzbl %dl, %edx
    orl %edx, %eax
    shll $1, %eax
    movdqu 176(%r10), %xmm0
    pcmpeqb %xmm13, %xmm0
    pmovmskb %xmm0, %edx
    cmpl $0xffff, %edx
    setne %dl
    movzbl %dl, %edx
    orl %edx, %eax
    shll $1, %eax
    movdqu 192(%r10), %xmm0
    pcmpeqb %xmm14, %xmm0
    pmovmskb %xmm0, %edx
    cmpl $0xffff, %edx
    setne %dl
    movzbl %dl, %edx
    orl %edx, %eax
    shll $1, %eax
    movdqu 208(%r10), %xmm0
    pcmpeqb %xmm15, %xmm0
    pmovmskb %xmm0, %edx
    cmpl $0xffff, %edx
    setne %dl
    movzbl %dl, %edx
    orl %edx, %eax
    movdqa 96(%rsp), %xmm6
    movdqa 112(%rsp), %xmm7
    movdqa 128(%rsp), %xmm8
    movdqa 144(%rsp), %xmm9
    movdqa 160(%rsp), %xmm10
    movdqa 176(%rsp), %xmm11
    movdqa 192(%rsp), %xmm12
    movdqa 208(%rsp), %xmm13
    movdqa 224(%rsp), %xmm14
    movdqa 240(%rsp), %xmm15
    addq $264, %rsp
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rsi
    popq %rdi
    popq %rbp
    popq %rbx
    ret
    .seh_endproc

    .section .rdata,"dr"
    .p2align 4
calleeSavedPatterns:
    .quad 0xdda1494c73cf256d
    .quad 0xdb5b5fab8f4d3e27
    .quad 0xc7fde805ec99108d
    .quad 0x73ab48767734d7c1
    .quad 0xdae445508201e2bd
    .quad 0x309d6b79965eda32
    .quad 0xcdcc69292f45e678
    .quad 0x79cb9e86830c71c2
    .quad 0x9d2c67eda13ffe79
    .quad 0x2fa91425cb008853
    .quad 0x7253edc618187993
    .quad 0x244caf9c4dabb481
    .quad 0x89e7d15f17362f25
    .quad 0xe3eff9c0cf44dd3f
    .quad 0xa26b7f62b1852f27
    .quad 0x986e86cb0ab8ab67
    .quad 0x656abd72fb710734
    .quad 0x73f778aaf6fa5db8
    .quad 0xbd299753a7677796
    .quad 0xa66b0d389d95847e
    .quad 0x9f8558a628518867
    .quad 0xd4ea65d003d71684
    .quad 0x102b938b8743feb6
    .quad 0x09208a650f3ebdd3
    .quad 0xe12b2b8f30b17d0b
    .quad 0x998092253deffa38
    .quad 0xc7321cc007b37e14
    .quad 0x5387f61376c468ae
)");

extern "C" std::uint32_t CallKeepingRegisters(FARPROC function, const std::uint64_t* slots,
                                              std::uint64_t count);

namespace wintest {
namespace {

constexpr const char* kCalleeSaved[] = {"RBX",   "RBP",   "RDI",   "RSI",   "R12",   "R13",
                                        "R14",   "R15",   "XMM6",  "XMM7",  "XMM8",  "XMM9",
                                        "XMM10", "XMM11", "XMM12", "XMM13", "XMM14", "XMM15"};
constexpr std::size_t kMaxSlots = 12;

}  // namespace

NativeCall::NativeCall(const ExportInfo& info, const Arguments& arguments) : info_(info) {
  CHECK_EQ(arguments.values().size(), std::size_t{info.argumentCount});
  copies_.reserve(arguments.values().size());
  for (const auto& value : arguments.values()) {
    std::vector<std::uint64_t> words((value.size() + 7) / 8);
    std::memcpy(words.data(), value.data(), value.size());
    if (value.size() <= 8) {
      words_.push_back(words[0]);
    } else {
      copies_.push_back(std::move(words));
      words_.push_back(reinterpret_cast<std::uintptr_t>(copies_.back().data()));
    }
  }
  if (!CHECK(words_.size() <= kMaxSlots)) words_.resize(kMaxSlots);
}

void NativeCall::Run(FARPROC function, std::uint32_t) {
  const std::uint32_t changed = CallKeepingRegisters(function, words_.data(), words_.size());
  const std::size_t count = std::size(kCalleeSaved);
  for (std::size_t i = 0; i < count; ++i) {
    if ((changed >> (count - 1 - i)) & 1) {
      Fail(__FILE__, __LINE__, std::string(info_.name) + " changed " + kCalleeSaved[i]);
    }
  }
}

}  // namespace wintest
