/* What the vocabulary check unit reports, in C and in C++: the record
   layout each compiler sees, and the entry points of its two compilations. */
#ifndef KORVANE_TESTS_VOCAB_CHECK_H
#define KORVANE_TESTS_VOCAB_CHECK_H

#include "src/runtime/core/runtime_arm_vocab.h"

/* The layout of the shared records as this compiler lays them out. */
typedef struct VocabLayout {
    u32 cpu_size, cpu_cpsr, cpu_bank_r13, cpu_spsr, cpu_fiq_r8_12;
    u32 entry_size, entry_thumb, entry_resumable, entry_fn;
    u32 template_size, template_ram_fn, template_mask;
    u32 ram_entry_size, ram_entry_offset;
    u32 program_size, program_entries;
    u32 waits_size, waits_s32, waits_prefetch_enabled;
    u32 constants;  /* a fold of every constant, to compare between the languages */
    u32 functions;  /* how many runtime functions the table below names */
} VocabLayout;

#ifdef __cplusplus
extern "C" {
#endif
u32 vocab_check_c(VocabLayout* out, int run_tails);
u32 vocab_check_cxx(VocabLayout* out, int run_tails);
#ifdef __cplusplus
}
#endif

#endif /* KORVANE_TESTS_VOCAB_CHECK_H */
