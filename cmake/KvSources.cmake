# Source discovery: a unit joins the build by being placed in its folder.

# Preprocessor definitions and libraries every core object library sees.
set(KV_CORE_DEFINITIONS "")
set(KV_CORE_LIBRARIES "")

# kv_glob_sources(<out-var> <folder>): every C and C++ unit below <folder>.
function(kv_glob_sources out folder)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS
       ${PROJECT_SOURCE_DIR}/${folder}/*.cpp
       ${PROJECT_SOURCE_DIR}/${folder}/*.c)
  list(SORT found)
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# kv_layer(<name> FOLDERS <folder>... [USES <layer>...] [ALSO <header>...]):
# the object library kv_layer_<name> of every unit below the folders, using
# the libraries of the layers it names (their include folders and
# definitions) and platform's. The table of layers is cmake/KvLayers.cmake.
function(kv_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "FOLDERS;USES;ALSO")
  set(srcs)
  foreach(folder IN LISTS arg_FOLDERS)
    kv_glob_sources(found ${folder})
    list(APPEND srcs ${found})
  endforeach()
  list(FILTER srcs EXCLUDE REGEX "/game/main\\.cpp$")
  set(lib kv_layer_${name})
  add_library(${lib} OBJECT ${srcs})
  target_include_directories(${lib} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${lib} PUBLIC ${KV_CORE_DEFINITIONS})
  target_link_libraries(${lib} PUBLIC ${KV_CORE_LIBRARIES})
  if(NOT name STREQUAL "platform")
    list(APPEND arg_USES platform)
  endif()
  foreach(used IN LISTS arg_USES)
    if(NOT TARGET kv_layer_${used})
      message(FATAL_ERROR "Layer ${name} uses ${used}, which is not declared below it")
    endif()
    target_link_libraries(${lib} PUBLIC kv_layer_${used})
  endforeach()
  if(KV_CORE_UNITY_BATCH GREATER 1)
    kv_unity_groups(${lib} ${KV_CORE_UNITY_BATCH} ${srcs})
  endif()
  set_property(GLOBAL APPEND PROPERTY KV_CORE_LAYER_LIBRARIES ${lib})
  set_property(GLOBAL APPEND PROPERTY KV_CORE_LAYER_SOURCES ${srcs})
endfunction()

# kv_check_layered(<folder>...): stops the configuration at a unit below the
# folders that no layer holds (it would be built into nothing).
function(kv_check_layered)
  get_property(layered GLOBAL PROPERTY KV_CORE_LAYER_SOURCES)
  foreach(folder IN LISTS ARGN)
    kv_glob_sources(found ${folder})
    list(FILTER found EXCLUDE REGEX "/game/main\\.cpp$")
    foreach(src IN LISTS found)
      if(NOT src IN_LIST layered)
        message(FATAL_ERROR "${src} belongs to no layer: cmake/KvLayers.cmake names the folders of each")
      endif()
    endforeach()
  endforeach()
endfunction()

# The window's libraries: Debian's SDL2 and Dear ImGui (its SDL2 platform
# back-end is in libimgui.a). The SDL_Renderer back-end is not in the library;
# the package installs it among its examples, and the build compiles it from
# there into the core.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
list(APPEND KV_CORE_LIBRARIES PkgConfig::SDL2 PkgConfig::IMGUI)
# Mod package archives (".gbamod", ZIP files) are read with Debian's libzip.
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
list(APPEND KV_CORE_LIBRARIES PkgConfig::LIBZIP)
# Colour emoji in the launcher's texts: shaped by HarfBuzz, drawn by FreeType.
pkg_check_modules(EMOJI_TEXT REQUIRED IMPORTED_TARGET freetype2 harfbuzz)
list(APPEND KV_CORE_LIBRARIES PkgConfig::EMOJI_TEXT)
set(KV_IMGUI_BACKENDS_DIR /usr/share/doc/libimgui-dev/examples/backends)
set(KV_IMGUI_SDLRENDERER_SOURCE ${KV_IMGUI_BACKENDS_DIR}/imgui_impl_sdlrenderer.cpp)
if(NOT EXISTS ${KV_IMGUI_SDLRENDERER_SOURCE})
  message(FATAL_ERROR "Dear ImGui's SDL_Renderer back-end is missing: "
          "${KV_IMGUI_SDLRENDERER_SOURCE} comes with the package libimgui-dev (run ./setup)")
endif()

# The fonts of the in-game menu and the launcher's colour emoji font, copied
# beside the program into assets/fonts under the names the window and the
# launcher look for.
set(KV_FONTS
  "/usr/share/fonts/truetype/lato/Lato-Regular.ttf=LatoLatin-Regular.ttf=fonts-lato"
  "/usr/share/fonts/truetype/lato/Lato-Bold.ttf=LatoLatin-Bold.ttf=fonts-lato"
  "/usr/share/fonts/truetype/noto/NotoSansSymbols2-Regular.ttf=NotoSansSymbols2-Regular.ttf=fonts-noto-core"
  "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf=NotoColorEmoji.ttf=fonts-noto-color-emoji")

# kv_unity_groups(<target> <batch> <sources...>): compiles the sources of each
# folder together, <batch> to a unit, in the order given; a source marked
# SKIP_UNITY_BUILD_INCLUSION stays alone.
function(kv_unity_groups target batch)
  foreach(src IN LISTS ARGN)
    get_source_file_property(skip ${src} SKIP_UNITY_BUILD_INCLUSION)
    if(skip)
      continue()
    endif()
    get_filename_component(dir ${src} DIRECTORY)
    file(RELATIVE_PATH dir ${PROJECT_SOURCE_DIR} ${dir})
    string(MAKE_C_IDENTIFIER "${dir}" key)
    if(NOT DEFINED n_${key})
      set(n_${key} 0)
    endif()
    math(EXPR group "${n_${key}} / ${batch}")
    math(EXPR n_${key} "${n_${key}} + 1")
    set_source_files_properties(${src} PROPERTIES UNITY_GROUP ${key}_${group})
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()
