/* A counting plugin for qemu's user-mode emulators (qemu-i386,
 * qemu-x86_64): the guest instructions a program executes, in total and
 * by the function they belong to, so that a 32-bit build that this
 * machine cannot run natively can be set beside the 64-bit one.
 *
 *   qemu-i386 -plugin ./libqemu_insn_count.so,out=FILE[,top=N] PROGRAM ...
 *
 * writes to FILE (standard error without it):
 *   instructions N
 *   memory_operand_instructions N   (those with a memory operand other
 *                                    than lea: loads, stores, spills)
 *   symbol N M NAME                 (top N functions: instructions, of
 *                                    them with a memory operand, name)
 *
 * Counts are kept per virtual processor (one per guest thread), so a
 * program with threads is counted exactly.
 *
 * No header of qemu's plugin interface comes with the distribution's
 * packages, so the few entry points used here are declared below as the
 * installed qemu (7.2, plugin interface version 1) exports them; the
 * install routine checks the interface version and the target that qemu
 * hands over, and refuses to count on anything else. */
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* ---------------------------------------------------------- the interface */

typedef uint64_t qemu_plugin_id_t;

typedef struct qemu_info_t {
  const char *target_name;
  struct {
    int min;
    int cur;
  } version;
  bool system_emulation;
  union {
    struct {
      int smp_vcpus;
      int max_vcpus;
    } system;
  };
} qemu_info_t;

struct qemu_plugin_tb;
struct qemu_plugin_insn;

enum qemu_plugin_cb_flags { QEMU_PLUGIN_CB_NO_REGS, QEMU_PLUGIN_CB_R_REGS, QEMU_PLUGIN_CB_RW_REGS };

typedef void (*qemu_plugin_vcpu_tb_trans_cb_t)(qemu_plugin_id_t id, struct qemu_plugin_tb *tb);
typedef void (*qemu_plugin_vcpu_udata_cb_t)(unsigned int vcpu_index, void *userdata);
typedef void (*qemu_plugin_udata_cb_t)(qemu_plugin_id_t id, void *userdata);

void qemu_plugin_register_vcpu_tb_trans_cb(qemu_plugin_id_t id, qemu_plugin_vcpu_tb_trans_cb_t cb);
void qemu_plugin_register_vcpu_tb_exec_cb(struct qemu_plugin_tb *tb, qemu_plugin_vcpu_udata_cb_t cb,
                                          enum qemu_plugin_cb_flags flags, void *userdata);
void qemu_plugin_register_atexit_cb(qemu_plugin_id_t id, qemu_plugin_udata_cb_t cb, void *userdata);
size_t qemu_plugin_tb_n_insns(const struct qemu_plugin_tb *tb);
struct qemu_plugin_insn *qemu_plugin_tb_get_insn(const struct qemu_plugin_tb *tb, size_t idx);
char *qemu_plugin_insn_disas(const struct qemu_plugin_insn *insn);
const char *qemu_plugin_insn_symbol(const struct qemu_plugin_insn *insn);
void qemu_plugin_outs(const char *string);

__attribute__((visibility("default"))) int qemu_plugin_version = 1;
__attribute__((visibility("default"))) int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t *info, int argc,
                                                               char **argv);

/* ---------------------------------------------------------- counting */

enum { kMaxCpus = 256 };

/* One function: its name (as qemu found it in the program's symbols) and
 * what its blocks executed. */
struct Function {
  char *name;
  uint64_t insns, memory;
  struct Function *next;
};

/* One translated block: its counts per execution and its function. */
struct Block {
  uint32_t insns, memory;
  struct Function *function;
};

static struct Function *gFunctions;
static uint64_t gInsns[kMaxCpus], gMemory[kMaxCpus];
static char *gOut;
static int gTop = 40;

/* qemu runs translation under its own lock, so the list needs none; the
 * execution callback adds to the function's counts with atomics, since
 * two guest threads may run one function at once. */
static struct Function *FunctionNamed(const char *name) {
  if (!name) name = "?";
  for (struct Function *f = gFunctions; f; f = f->next)
    if (strcmp(f->name, name) == 0) return f;
  struct Function *f = calloc(1, sizeof *f);
  f->name = strdup(name);
  f->next = gFunctions;
  gFunctions = f;
  return f;
}

/* An instruction with a memory operand: its text holds a parenthesis
 * (AT&T syntax), lea and nop excepted, or it pushes, pops, calls or
 * returns through the stack. */
static bool HasMemoryOperand(const char *text) {
  while (*text == ' ') ++text;
  if (strncmp(text, "lea", 3) == 0 || strncmp(text, "nop", 3) == 0) return false;
  if (strncmp(text, "push", 4) == 0 || strncmp(text, "pop", 3) == 0 || strncmp(text, "call", 4) == 0 ||
      strncmp(text, "ret", 3) == 0)
    return true;
  return strchr(text, '(') != NULL;
}

static void Executed(unsigned int cpu, void *userdata) {
  const struct Block *b = userdata;
  const unsigned slot = cpu < kMaxCpus ? cpu : kMaxCpus - 1;
  gInsns[slot] += b->insns;
  gMemory[slot] += b->memory;
  __atomic_fetch_add(&b->function->insns, b->insns, __ATOMIC_RELAXED);
  __atomic_fetch_add(&b->function->memory, b->memory, __ATOMIC_RELAXED);
}

static void Translated(qemu_plugin_id_t id, struct qemu_plugin_tb *tb) {
  (void)id;
  const size_t n = qemu_plugin_tb_n_insns(tb);
  struct Block *b = calloc(1, sizeof *b);
  b->insns = (uint32_t)n;
  for (size_t i = 0; i < n; ++i) {
    const struct qemu_plugin_insn *insn = qemu_plugin_tb_get_insn(tb, i);
    char *text = qemu_plugin_insn_disas(insn);
    if (text && HasMemoryOperand(text)) ++b->memory;
    free(text);
    if (i == 0) b->function = FunctionNamed(qemu_plugin_insn_symbol(insn));
  }
  if (!b->function) b->function = FunctionNamed(NULL);
  qemu_plugin_register_vcpu_tb_exec_cb(tb, Executed, QEMU_PLUGIN_CB_NO_REGS, b);
}

static int ByInstructions(const void *a, const void *b) {
  const struct Function *x = *(struct Function *const *)a, *y = *(struct Function *const *)b;
  return x->insns < y->insns ? 1 : x->insns > y->insns ? -1 : 0;
}

static void Report(qemu_plugin_id_t id, void *userdata) {
  (void)id;
  (void)userdata;
  uint64_t insns = 0, memory = 0;
  for (int i = 0; i < kMaxCpus; ++i) insns += gInsns[i], memory += gMemory[i];
  FILE *out = gOut ? fopen(gOut, "w") : stderr;
  if (!out) {
    qemu_plugin_outs("qemu_insn_count: cannot write the output file\n");
    return;
  }
  fprintf(out, "instructions %llu\nmemory_operand_instructions %llu\n", (unsigned long long)insns,
          (unsigned long long)memory);
  size_t count = 0;
  for (struct Function *f = gFunctions; f; f = f->next) ++count;
  struct Function **all = calloc(count ? count : 1, sizeof *all);
  count = 0;
  for (struct Function *f = gFunctions; f; f = f->next) all[count++] = f;
  qsort(all, count, sizeof *all, ByInstructions);
  for (size_t i = 0; i < count && (int)i < gTop; ++i)
    fprintf(out, "symbol %llu %llu %s\n", (unsigned long long)all[i]->insns, (unsigned long long)all[i]->memory,
            all[i]->name);
  free(all);
  if (out != stderr) fclose(out);
}

int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t *info, int argc, char **argv) {
  if (!info || info->version.cur != 1 || info->system_emulation || !info->target_name ||
      (strcmp(info->target_name, "i386") != 0 && strcmp(info->target_name, "x86_64") != 0)) {
    fprintf(stderr, "qemu_insn_count: made for qemu's plugin interface 1 in user mode on x86 targets\n");
    return -1;
  }
  for (int i = 0; i < argc; ++i) {
    if (strncmp(argv[i], "out=", 4) == 0) {
      gOut = strdup(argv[i] + 4);
    } else if (strncmp(argv[i], "top=", 4) == 0) {
      gTop = atoi(argv[i] + 4);
    } else {
      fprintf(stderr, "qemu_insn_count: unknown argument %s (out=FILE, top=N)\n", argv[i]);
      return -1;
    }
  }
  qemu_plugin_register_vcpu_tb_trans_cb(id, Translated);
  qemu_plugin_register_atexit_cb(id, Report, NULL);
  return 0;
}
