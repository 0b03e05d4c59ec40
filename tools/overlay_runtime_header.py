#!/usr/bin/env python3
"""Writes overlay_runtime_arm.h, the header every run-time compiled overlay unit
includes, from the translated-code vocabulary and the overlay table.

An overlay library never links against the program, so every name of the
vocabulary must reach the runtime through the table `g_ovl` points at. The
header is built from three sources:
  - the wait table and the vocabulary's types, constants, inline helpers and
    tail macros, copied as they are;
  - the GbaOverlayCallbacks declaration with its layout checks, copied from
    overlay_callbacks.h;
  - one macro per runtime name: a variable becomes the member it points at,
    dereferenced; a function becomes its member.
Every variable and function the vocabulary declares must map onto a member,
or be one of the few names that only native RAM templates use (overlays are
built with RAM templates off): anything else stops the build, so a name added
to the vocabulary cannot silently be missing from overlays.

The header exports `overlay_header_version`: a hash of the header's own text.
The loader refuses a library whose value differs from the one the program was
built with (written to --version-out), so a library built against another
table layout, or other inline helpers, is never bound.
"""
import argparse
import re
import sys

# Vocabulary names that overlays never use: the native RAM template machinery.
NOT_FOR_OVERLAYS = {
    "g_force_interp",
    "runtime_register_native_ram_templates",
    "runtime_select_native_program",
    "runtime_has_static_entry",
    "runtime_native_ram_instruction_matches",
    "runtime_native_ram_instruction_matches_masked",
    "runtime_native_arm_immediate",
    "runtime_store_into_prefetch",
}


def fail(message):
    sys.stderr.write("overlay_runtime_header: " + message + "\n")
    sys.exit(1)


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def between(text, start, end, what):
    a = text.find(start)
    if a < 0:
        fail(f"{what}: marker {start!r} not found")
    a += len(start)
    b = text.find(end, a)
    if b < 0:
        fail(f"{what}: marker {end!r} not found")
    return text[a:b]


def strip_comments(text):
    return re.sub(r"/\*.*?\*/", " ", text, flags=re.S)


def vocab_declarations(extern_block):
    """(variables, functions) declared between the extern "C" markers."""
    variables, functions = [], []
    code = re.sub(r"^\s*#.*$", "", strip_comments(extern_block), flags=re.M)
    for stmt in code.split(";"):
        stmt = " ".join(stmt.split())
        if not stmt:
            continue
        if stmt.startswith("extern "):
            m = re.search(r"\(\s*\*\s*(\w+)\s*\)", stmt) or re.search(r"(\w+)\s*(\[[^\]]*\])?$", stmt)
            variables.append(m.group(1))
        else:
            m = re.search(r"(\w+)\s*\(", stmt)
            if not m:
                fail(f"cannot read the vocabulary declaration {stmt!r}")
            functions.append(m.group(1))
    return variables, functions


def table_members(table_text):
    """(variable -> member, function members) of GbaOverlayCallbacks."""
    body = between(table_text, "typedef struct GbaOverlayCallbacks {", "} GbaOverlayCallbacks;", "table")
    data, funcs = {}, []
    for line in body.splitlines():
        var = re.search(r"/\*\s*(g_\w+)\s*\*/", line)
        code = strip_comments(line).strip()
        if not code:
            continue
        if var:
            m = re.search(r"\*+\s*(\w+)\s*[);]", code)
            data[var.group(1)] = m.group(1)
            continue
        m = re.search(r"\(\s*\*\s*(\w+)\s*\)\s*\(", code)
        if m:
            funcs.append(m.group(1))
    return data, funcs


def fnv1a32(text):
    h = 0x811C9DC5
    for b in text.encode("utf-8"):
        h = ((h ^ b) * 0x01000193) & 0xFFFFFFFF
    return h or 1


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--vocab", required=True)
    ap.add_argument("--wait-table", required=True)
    ap.add_argument("--callbacks", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--version-out", required=True)
    args = ap.parse_args()

    vocab = read(args.vocab)
    wait_table = read(args.wait_table)
    callbacks = read(args.callbacks)

    wait_body = re.sub(r"^\s*(#pragma once|#include <stdint\.h>)\s*$", "", wait_table, flags=re.M).strip()
    types = between(vocab, "#define KV_VOCAB_EXTERN_C_END\n#endif\n", "\nKV_VOCAB_EXTERN_C_BEGIN\n", "vocabulary")
    extern_block = between(vocab, "\nKV_VOCAB_EXTERN_C_BEGIN\n", "\nKV_VOCAB_EXTERN_C_END\n", "vocabulary")
    helpers = between(vocab, "\nKV_VOCAB_EXTERN_C_END\n", "#if defined(__cplusplus) && !defined(GBA_COSIM)",
                      "vocabulary")
    table = between(callbacks, "/* overlay header: begin */\n", "/* overlay header: end */", "table").strip()

    data, funcs = table_members(table)
    if "should_yield" not in funcs:
        fail("the table has no should_yield member")
    variables, functions = vocab_declarations(extern_block)
    unmapped = [n for n in variables if n not in data and n not in NOT_FOR_OVERLAYS]
    unmapped += [n for n in functions
                 if n not in funcs and n != "runtime_should_yield" and n not in NOT_FOR_OVERLAYS]
    if unmapped:
        fail("vocabulary names with no table member: " + ", ".join(unmapped))

    macros = ["/* Runtime variables: the table points at them. */"]
    for var, member in data.items():
        macros.append(f"#define {var} (*g_ovl->{member})")
    macros.append("")
    macros.append("/* Runtime functions: the table holds them, with their own parameter lists. */")
    macros.append("#define runtime_should_yield() (g_ovl->should_yield() != 0)")
    # The in-line frame of translated instructions is the runtime's own; an
    # overlay makes the calls (the yield check latches a BIOS fetch itself).
    macros.append("#define runtime_yield_check() runtime_should_yield()")
    macros.append("#define runtime_yield_check_bios(fetch) runtime_should_yield()")
    macros.append("#define runtime_tick_fast(cycles) runtime_tick(cycles)")
    # Straight runs are never taken: an overlay keeps every instruction's frame.
    macros.append("#define runtime_straight_run(bound) 0")
    macros.append("#define runtime_straight_run_tick(cycles) runtime_tick(cycles)")
    for member in funcs:
        if member != "should_yield":
            macros.append(f"#define {member} (g_ovl->{member})")

    body = "\n".join([
        "#ifdef __cplusplus",
        "#include <cstddef>",
        "#include <cstdint>",
        "#else",
        "#include <stdbool.h>",
        "#include <stddef.h>",
        "#include <stdint.h>",
        "#endif",
        "",
        "typedef uint8_t u8;",
        "typedef uint16_t u16;",
        "typedef uint32_t u32;",
        "typedef uint64_t u64;",
        "typedef int8_t i8;",
        "typedef int16_t i16;",
        "typedef int32_t i32;",
        "typedef int64_t i64;",
        "",
        wait_body,
        "",
        types.strip(),
        "",
        table,
        "",
        "/* The unit defines it; overlay_init stores the runtime's table in it. */",
        "extern const GbaOverlayCallbacks* g_ovl;",
        "",
        "\n".join(macros),
        "",
        helpers.strip(),
        "",
    ])
    version = fnv1a32(body)

    header = "\n".join([
        "/* overlay_runtime_arm.h: the runtime as a run-time compiled overlay unit sees it.",
        " * Written by the build (tools/overlay_runtime_header.py) from the translated-code",
        " * vocabulary and the overlay table; do not edit. Compiles as C and as C++. */",
        "#ifndef KORVANE_OVERLAY_RUNTIME_ARM_H",
        "#define KORVANE_OVERLAY_RUNTIME_ARM_H",
        "",
        body,
        "/* The version of this header; the loader refuses a library built against another. */",
        "#ifdef __cplusplus",
        "extern \"C\"",
        "#endif",
        "__attribute__((visibility(\"default\"))) uint32_t overlay_header_version(void) "
        f"{{ return 0x{version:08X}u; }}",
        "",
        "#endif /* KORVANE_OVERLAY_RUNTIME_ARM_H */",
        "",
    ])
    version_header = "\n".join([
        "// The version of the overlay header this program was built with; written by the build.",
        "#pragma once",
        "",
        f"#define GBA_OVERLAY_HEADER_VERSION 0x{version:08X}u",
        "",
    ])
    for path, text in ((args.out, header), (args.version_out, version_header)):
        try:
            with open(path, encoding="utf-8") as f:
                if f.read() == text:
                    continue
        except OSError:
            pass
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


if __name__ == "__main__":
    main()
