# The layers of the core, from the ground up: the one table of which folder
# belongs to which layer and which layers it may use. Each layer is an object
# library (kv_layer_<name>) of every unit below its folders; together they
# form the core archive. scripts/check_layers reads this table and checks
# every include of the tree against it (ctest runs it as layer_check).
#
# kv_layer(<name> FOLDERS <folder>... [USES <layer>...] [ALSO <header>...])
#   FOLDERS  the folders the layer holds, each with its subfolders.
#   USES     the layers below it that its files may include; what those may
#            use comes along, and every layer may use platform. A layer
#            named here must be declared above.
#   ALSO     single headers of layers above it that the layer includes;
#            nothing else of those layers. The check fails on an entry that
#            no file of the layer includes any more.
#
# Every unit below src/, machine/, launcher/ and game/ belongs to a layer; a
# unit added to a folder joins its layer's library.

kv_layer(platform FOLDERS src/platform)

# The ARM7TDMI: decoders, interpreter, instruction timing, the code generator
# of translated bodies and the function finder. It knows no machine: the
# machine implements its bus interface. The code generator writes the rule
# of the wait table's header into the straight runs it makes.
kv_layer(cpu FOLDERS src/armv4t/arm_codegen src/armv4t/cpu src/armv4t/finder
  ALSO machine/core/gba_wait_table.h)

# The GBA machine: memory, I/O, timers, DMA, the picture and sound units.
# It knows no runtime, session, window or launcher.
kv_layer(machine FOLDERS machine/core machine/ppu machine/audio USES cpu)

# The runtime of translated code: its flat interface, dispatch, the guest
# clock and the miss path back into the interpreter (src/armv4t/miss). It
# knows no session. A miss asks the overlay service for compiled code through the requests it
# declares (overlay_requests.h), which the overlay layer answers.
kv_layer(runtime_core FOLDERS src/runtime/core src/armv4t/miss USES machine)

# Mods: packages, their settings, plug-ins, hooks and native programs; the
# text cells of their records and the launcher's; the game's launch record
# (run_options.h), which a mod's ROM data follow.
# The files a mod needs and the session's BIOS and ROM are found by the asset
# picker of the launch seam through the calls asset_spec.h declares.
kv_layer(mods FOLDERS src/runtime/mods USES runtime_core)

# Overlays: code compiled at run time into the running game.
kv_layer(overlay FOLDERS src/runtime/overlay USES mods)

# The host: the window, presentation, audio output, input devices. The
# runtime's menus draw with the launcher's theme and texts, the pads read the
# launcher's bindings, and the window's settings are read and written as
# config.ini's sections are.
kv_layer(host FOLDERS src/runtime/host USES overlay
  ALSO launcher/core/launcher_theme.h
       launcher/core/launcher_i18n.h
       launcher/binds/pad_binds.h
       launcher/binds/hotkeys.h
       launcher/core/screen_tokens.h
       launcher/core/config_sections.h)

# Diagnostics: the debug server, traces, replays, crash reports.
kv_layer(diagnostics FOLDERS src/runtime/diagnostics USES host)

# The session runner: one run of the game from its options to its end.
kv_layer(session FOLDERS src/runtime/session USES diagnostics
  # The in-game menu writes its settings through the table of settings.
  ALSO launcher/core/settings_table.h)

# The launcher's model: settings (the profile of config.ini's [Launcher] and
# the table of settings), texts, theme, files, without a window.
kv_layer(launcher_core FOLDERS launcher/core USES session)

# The launcher's input bindings.
kv_layer(launcher_binds FOLDERS launcher/binds USES launcher_core)

# The seam between the launcher and a run: pre-boot, profile options, paths.
kv_layer(launcher_seam FOLDERS launcher/seam USES launcher_binds)

# The launcher's window: its pages and widgets. Nothing below includes it.
kv_layer(launcher_ui FOLDERS launcher/ui USES launcher_seam)

# The game: its entry, its launch record and its layer of game-specific code.
kv_layer(game FOLDERS game USES launcher_ui)
