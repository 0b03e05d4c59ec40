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
