/*
 * Backs the 65816 interpreter with a flat 16 MiB array and turns the text form into stores and
 * comparisons. Every bus callback finds its fixture through cpu.context. Byte callbacks always go
 * to memory, while the word callbacks return false unless word_callbacks is set; when it is set,
 * they move both bytes at once. Every access is appended to the log while logging is set.
 * cpu816_apply and cpu816_check share the tokenizer and kFields, which maps each name to its
 * offset and width inside Interp816Cpu, so both functions write and read the same fields.
 */
#include "support/cpu816_harness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace {

uint8_t flat_read8(void *ctx, uint32_t a) {
  Cpu816Fixture *f = (Cpu816Fixture *)ctx;
  // Masking to 24 bits keeps any address inside the array. The log records the address as passed.
  uint8_t v = f->mem[a & 0xFFFFFF];
  if (f->logging) f->log.push_back({'r', a, v});
  return v;
}

void flat_write8(void *ctx, uint32_t a, uint8_t v) {
  Cpu816Fixture *f = (Cpu816Fixture *)ctx;
  f->mem[a & 0xFFFFFF] = v;
  if (f->logging) f->log.push_back({'w', a, v});
}

bool flat_read16(void *ctx, uint32_t lo, uint32_t hi, uint16_t *out) {
  Cpu816Fixture *f = (Cpu816Fixture *)ctx;
  // With word_callbacks off, it returns false without touching memory, *out or the log.
  if (!f->word_callbacks) return false;
  *out = (uint16_t)(f->mem[lo & 0xFFFFFF] | f->mem[hi & 0xFFFFFF] << 8);
  if (f->logging) f->log.push_back({'R', lo, *out});
  return true;
}

bool flat_write16(void *ctx, uint32_t lo, uint32_t hi, uint16_t v, uint8_t rmw) {
  Cpu816Fixture *f = (Cpu816Fixture *)ctx;
  if (!f->word_callbacks) return false;
  f->mem[lo & 0xFFFFFF] = (uint8_t)v;
  f->mem[hi & 0xFFFFFF] = (uint8_t)(v >> 8);
  // A non-zero rmw logs the write as 'M' instead of 'W'.
  if (f->logging) f->log.push_back({rmw ? 'M' : 'W', lo, v});
  return true;
}

// One named state field. kind sets the width: kind 0 is read and written as 16 bits, every other
// kind as one byte.
struct Field {
  const char *name;
  int kind;  // 0 u16 register, 1 u8 register, 2 flag byte
  size_t offset;
};

// Lookup is linear and case-sensitive, so "c" finds the carry flag while "a" finds nothing.
const Field kFields[] = {
    {"A", 0, offsetof(Interp816Cpu, A)},   {"X", 0, offsetof(Interp816Cpu, X)},
    {"Y", 0, offsetof(Interp816Cpu, Y)},   {"SP", 0, offsetof(Interp816Cpu, SP)},
    {"PC", 0, offsetof(Interp816Cpu, PC)}, {"D", 0, offsetof(Interp816Cpu, D)},
    {"PB", 1, offsetof(Interp816Cpu, PB)}, {"DB", 1, offsetof(Interp816Cpu, DB)},
    {"c", 2, offsetof(Interp816Cpu, c)},   {"z", 2, offsetof(Interp816Cpu, z)},
    {"v", 2, offsetof(Interp816Cpu, v)},   {"n", 2, offsetof(Interp816Cpu, n)},
    {"i", 2, offsetof(Interp816Cpu, i)},   {"d", 2, offsetof(Interp816Cpu, d)},
    {"x", 2, offsetof(Interp816Cpu, x)},   {"m", 2, offsetof(Interp816Cpu, m)},
    {"e", 2, offsetof(Interp816Cpu, e)},
    {"irq", 2, offsetof(Interp816Cpu, irq_wanted)},
    {"nmi", 2, offsetof(Interp816Cpu, nmi_wanted)},
    {"wai", 2, offsetof(Interp816Cpu, waiting)},
    {"stp", 2, offsetof(Interp816Cpu, stopped)},
    {"quirks", 2, offsetof(Interp816Cpu, main_cpu_quirks)},
};

const Field *find_field(const std::string &name) {
  for (const Field &fd : kFields)
    if (name == fd.name) return &fd;
  return nullptr;
}

std::vector<uint8_t> hex_bytes(const std::string &s) {
  std::vector<uint8_t> out;
  // Reads two hex digits per byte and drops an odd trailing digit, so "3412F" gives {0x34, 0x12}.
  // A pair with no hex digit reads as 0.
  for (size_t k = 0; k + 1 < s.size(); k += 2)
    out.push_back((uint8_t)std::strtoul(s.substr(k, 2).c_str(), nullptr, 16));
  return out;
}

// Splits "key=value" tokens; memory keys keep their brackets.
std::vector<std::pair<std::string, std::string>> tokens(const std::string &text) {
  std::vector<std::pair<std::string, std::string>> out;
  std::istringstream in(text);
  std::string tok;
  while (in >> tok) {
    // Tokens split at the first '=', so "[7E0010]=3412" gives key "[7E0010]" and value "3412". A
    // token with no '=' fails the test and is skipped.
    size_t eq = tok.find('=');
    if (eq == std::string::npos) {
      ADD_FAILURE() << "malformed token '" << tok << "'";
      continue;
    }
    out.push_back({tok.substr(0, eq), tok.substr(eq + 1)});
  }
  return out;
}

}  // namespace

// A failed allocation aborts, so bytes is never null in a constructed fixture.
Cpu816Memory::Cpu816Memory() : bytes((uint8_t *)std::calloc(1u << 24, 1)) {
  if (!bytes) std::abort();
}

Cpu816Memory::~Cpu816Memory() { std::free(bytes); }

Cpu816Fixture::Cpu816Fixture() {
  // The callbacks find the fixture only through context. Cpu816Memory's deleted copy keeps the
  // fixture from being copied and leaving the pointer aimed at the original.
  cpu.context = this;
  cpu.read8 = flat_read8;
  cpu.write8 = flat_write8;
  cpu.read16 = flat_read16;
  cpu.write16 = flat_write16;
  cpu816_native_defaults(*this);
}

void cpu816_native_defaults(Cpu816Fixture &f) {
  Interp816Cpu &c = f.cpu;
  c.A = c.X = c.Y = c.D = 0;
  c.SP = 0x01FF;
  c.PC = 0x8000;
  c.PB = c.DB = 0;
  c.c = c.z = c.v = c.n = c.d = c.e = 0;
  c.i = c.x = c.m = 1;
  // main_cpu_quirks is left as it is, which is zero from cpu{} in a new fixture.
  c.irq_wanted = c.nmi_wanted = c.waiting = c.stopped = 0;
  c.brk_report = 0;
}

void cpu816_poke(Cpu816Fixture &f, uint32_t address, const std::vector<uint8_t> &bytes) {
  // The address wraps at 24 bits, so three bytes poked at $FFFFFE land at $FFFFFE, $FFFFFF and
  // $000000.
  for (size_t k = 0; k < bytes.size(); k++) f.mem[(address + k) & 0xFFFFFF] = bytes[k];
}

void cpu816_apply(Cpu816Fixture &f, const std::string &text) {
  for (auto &[key, value] : tokens(text)) {
    // A bracketed key is a memory address. Requiring more than two characters rules out "[]", and
    // the text between the brackets is read as hex.
    if (key.size() > 2 && key.front() == '[') {
      uint32_t a = (uint32_t)std::strtoul(key.substr(1, key.size() - 2).c_str(), nullptr, 16);
      cpu816_poke(f, a, hex_bytes(value));
      continue;
    }
    const Field *fd = find_field(key);
    if (!fd) {
      ADD_FAILURE() << "unknown field '" << key << "'";
      continue;
    }
    // Every value is hex. Kind 0 stores 16 bits and the others store one byte, so "PB=1FF" stores
    // 0xFF.
    unsigned long v = std::strtoul(value.c_str(), nullptr, 16);
    uint8_t *base = (uint8_t *)&f.cpu + fd->offset;
    if (fd->kind == 0) *(uint16_t *)base = (uint16_t)v;
    else *base = (uint8_t)v;
  }
}

void cpu816_step(Cpu816Fixture &f, int steps) {
  // cycles only grows here, so "cyc" in a check is the sum of every step since the count was last
  // set.
  for (int k = 0; k < steps; k++) f.cycles += interp816_runOpcode(&f.cpu);
}

std::string cpu816_check(const Cpu816Fixture &f, const std::string &expect) {
  std::string out;
  char buf[160];
  for (auto &[key, value] : tokens(expect)) {
    // cyc is decimal, unlike every other value; a mismatch appends " cyc=7(want 6)".
    if (key == "cyc") {
      int want = std::atoi(value.c_str());
      if (f.cycles != want) {
        std::snprintf(buf, sizeof buf, " cyc=%d(want %d)", f.cycles, want);
        out += buf;
      }
      continue;
    }
    if (key.size() > 2 && key.front() == '[') {
      uint32_t a = (uint32_t)std::strtoul(key.substr(1, key.size() - 2).c_str(), nullptr, 16);
      std::vector<uint8_t> want = hex_bytes(value);
      for (size_t k = 0; k < want.size(); k++) {
        // Each differing byte is reported on its own, e.g. " [7E0011]=00(want 34)".
        uint8_t got = f.mem[(a + k) & 0xFFFFFF];
        if (got != want[k]) {
          std::snprintf(buf, sizeof buf, " [%06X]=%02X(want %02X)", (a + (uint32_t)k) & 0xFFFFFF,
                        got, want[k]);
          out += buf;
        }
      }
      continue;
    }
    const Field *fd = find_field(key);
    if (!fd) {
      // An unknown name goes into the result string instead of failing the test as it does in
      // cpu816_apply.
      out += " unknown:" + key;
      continue;
    }
    unsigned long want = std::strtoul(value.c_str(), nullptr, 16);
    const uint8_t *base = (const uint8_t *)&f.cpu + fd->offset;
    // Flags and bank bytes compare as a single byte, so "c=1" matches only a stored 1.
    unsigned long got = fd->kind == 0 ? *(const uint16_t *)base : *base;
    if (got != want) {
      std::snprintf(buf, sizeof buf, " %s=%lX(want %lX)", key.c_str(), got, want);
      out += buf;
    }
  }
  return out;
}
