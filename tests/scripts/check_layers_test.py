#!/usr/bin/env python3
"""scripts/check_layers on probe trees: each probe is one file with one
include, placed in a temporary tree and checked against the project's table
of layers."""
import os
import subprocess
import sys
import tempfile
import unittest

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(SOURCE_DIR, "scripts", "check_layers")
TABLE = os.path.join(SOURCE_DIR, "cmake", "KvLayers.cmake")

# (probe file, its include, the layers the fault names)
FORBIDDEN = [
    ("machine/core/probe.cpp", "src/runtime/session/run_game.h", ("machine", "session")),
    ("machine/ppu/probe.cpp", "src/runtime/host/host_window.h", ("machine", "host")),
    ("machine/audio/probe.cpp", "launcher/core/launcher_theme.h", ("machine", "launcher_core")),
    ("machine/core/probe.h", "src/runtime/core/runtime_control.h", ("machine", "runtime_core")),
    ("src/armv4t/cpu/probe.cpp", "machine/core/gba_bus.h", ("cpu", "machine")),
    ("src/armv4t/finder/probe.cpp", "src/runtime/host/host_window.h", ("cpu", "host")),
    ("src/runtime/core/probe.cpp", "src/runtime/session/run_game.h", ("runtime_core", "session")),
    ("src/runtime/overlay/probe.cpp", "src/runtime/host/host_audio.h", ("overlay", "host")),
    ("src/runtime/session/probe.cpp", "launcher/ui/footer.h", ("session", "launcher_ui")),
    ("src/runtime/host/probe.cpp", "launcher/core/launcher_files.h", ("host", "launcher_core")),
    ("launcher/core/probe.cpp", "launcher/ui/footer.h", ("launcher_core", "launcher_ui")),
    ("launcher/seam/probe.cpp", "launcher/ui/launcher_backend.h", ("launcher_seam", "launcher_ui")),
    ("launcher/binds/probe.cpp", "game/program_entry.h", ("launcher_binds", "game")),
    # A path relative to the file reaches the same header.
    ("machine/core/probe.cpp", "../../launcher/ui/footer.h", ("machine", "launcher_ui")),
]

# (probe file, its include): a layer below, its own layer, a header named by
# the layer's table entry, a header beside the file, a header from outside.
ALLOWED = [
    ("src/runtime/session/probe.cpp", "machine/core/gba_bus.h"),
    ("src/runtime/session/probe.cpp", "src/runtime/session/run_game.h"),
    ("machine/core/probe.cpp", "src/armv4t/cpu/bus.h"),
    ("src/armv4t/cpu/probe.cpp", "src/platform/types.h"),
    ("src/runtime/host/probe.cpp", "launcher/core/launcher_theme.h"),
    ("launcher/ui/probe.cpp", "launcher/seam/preboot_paths.h"),
    ("game/layer/probe.cpp", "launcher/ui/footer.h"),
    ("launcher/ui/probe.cpp", "probe_beside.h"),
    ("launcher/ui/probe.cpp", "imgui.h"),
]


def run_check(files, own_table=False):
    """Writes `files` (path -> text) into a new tree and checks it against the
    project's table, or with `own_table` against the tree's own
    cmake/KvLayers.cmake."""
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as f:
                f.write(text)
        command = [sys.executable, SCRIPT, "--root", root] + ([] if own_table else ["--table", TABLE])
        done = subprocess.run(command, capture_output=True, text=True, check=False)
    return done.returncode, done.stdout + done.stderr


# A small table of its own: two layers, the lower one naming one header of
# the upper one.
SMALL_TABLE = """
kv_layer(platform FOLDERS src/platform)
kv_layer(low FOLDERS src/low  # the ground
  ALSO src/high/named.h)
kv_layer(high FOLDERS src/high USES low)
"""


class LayerCheckTest(unittest.TestCase):
    def test_forbidden_includes_fail_naming_file_include_and_rule(self):
        for path, include, (own, theirs) in FORBIDDEN:
            with self.subTest(path=path, include=include):
                code, out = run_check({path: f'#include <cstdint>\n#include "{include}"\n'})
                self.assertEqual(code, 1, out)
                self.assertIn(f'{path}:2: includes "{include}"', out)
                self.assertIn(f"layer {own} may not use layer {theirs}", out)

    def test_allowed_includes_pass(self):
        for path, include in ALLOWED:
            with self.subTest(path=path, include=include):
                beside = os.path.join(os.path.dirname(path), "probe_beside.h")
                code, out = run_check({path: f'#include "{include}"\n', beside: "#pragma once\n"})
                self.assertEqual(code, 0, out)
                self.assertEqual(out, "")

    def test_a_declared_header_admits_only_itself(self):
        # host may include the launcher's theme, not its neighbour.
        code, out = run_check({"src/runtime/host/probe.cpp": '#include "launcher/core/launcher_theme.h"\n'
                                                             '#include "launcher/core/launcher_files.h"\n'})
        self.assertEqual(code, 1, out)
        self.assertNotIn("probe.cpp:1:", out)
        self.assertIn('probe.cpp:2: includes "launcher/core/launcher_files.h"', out)

    def test_units_outside_every_layer_and_includes_of_them_fail(self):
        code, out = run_check({"src/runtime/stray.cpp": "\n",
                               "src/runtime/session/probe.cpp": '#include "src/runtime/stray.h"\n'})
        self.assertEqual(code, 1, out)
        self.assertIn("src/runtime/stray.cpp: belongs to no layer", out)
        self.assertIn('src/runtime/session/probe.cpp:1: includes "src/runtime/stray.h", which belongs to no layer', out)

    def test_every_fault_of_a_file_is_listed(self):
        code, out = run_check({"machine/core/probe.cpp": '#include "launcher/ui/footer.h"\n'
                                                         '#include "src/platform/types.h"\n'
                                                         '  #  include "src/runtime/session/run_game.h"\n'})
        self.assertEqual(code, 1, out)
        self.assertEqual([line.split(":")[1] for line in out.splitlines() if "may not use" in line], ["1", "3"], out)
        self.assertIn("check_layers: 2 faults against the table of layers", out)

    def test_a_line_written_to_stderr_outside_the_log_function_fails(self):
        writes = [
            'std::fprintf(stderr, "[probe] %d\\n", 1);',
            'fprintf( stderr, "x\\n");',
            'std::fflush(stderr);',
            'std::fputs("a line\\n",\n           stderr);',
            'std::fputc(\'\\n\', stderr);',
            'std::fwrite(text.data(), 1, text.size(), stderr);',
            'std::cerr << "x";',
            'perror("open");',
        ]
        for write in writes:
            with self.subTest(write=write):
                code, out = run_check({"machine/core/probe.cpp": f"#include <cstdio>\nvoid f() {{\n    {write}\n}}\n"})
                self.assertEqual(code, 1, out)
                self.assertIn("machine/core/probe.cpp:3: writes to stderr itself", out)

    def test_the_log_function_comments_texts_and_other_streams_may_name_stderr(self):
        code, out = run_check({
            "src/platform/log.cpp": 'void f() { std::fwrite(line, 1, n, stderr); std::fflush(stderr); }\n',
            "machine/core/probe.cpp": ('// std::fprintf(stderr, "old")\n/* std::fflush(stderr); */\n'
                                       'const char* help = "fprintf(stderr, x)";\n'
                                       'void f() { std::fflush(stdout); std::fprintf(out, "x"); }\n'),
        })
        self.assertEqual((code, out), (0, ""))

    def test_a_named_header_no_file_includes_any_more_fails_in_the_tables_own_tree(self):
        table = {"cmake/KvLayers.cmake": SMALL_TABLE}
        code, out = run_check({**table, "src/low/a.cpp": '#include "src/high/named.h"\n'}, own_table=True)
        self.assertEqual((code, out), (0, ""))
        code, out = run_check({**table, "src/low/a.cpp": '#include "src/low/b.h"\n'}, own_table=True)
        self.assertEqual(code, 1, out)
        self.assertIn("layer low names src/high/named.h, which none of its files includes", out)

    def test_a_table_that_uses_a_layer_not_declared_below_is_refused(self):
        for table in ("kv_layer(platform FOLDERS src/platform)\nkv_layer(low FOLDERS src/low USES high)\n"
                      "kv_layer(high FOLDERS src/high)\n",
                      "kv_layer(low FOLDERS src/low)\n",
                      "kv_layer(platform FOLDERS src/platform)\nkv_layer(platform FOLDERS src/other)\n"):
            with self.subTest(table=table):
                code, out = run_check({"cmake/KvLayers.cmake": table, "src/low/a.cpp": "\n"}, own_table=True)
                self.assertEqual(code, 2, out)
                self.assertIn("check_layers: ", out)


if __name__ == "__main__":
    unittest.main(verbosity=2)
