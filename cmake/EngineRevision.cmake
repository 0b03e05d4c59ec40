# The engine's source revision: the first 12 hex digits of the commit checked
# out in the source tree, or twelve zeros when the tree is no git checkout of
# its own (an unpacked archive) or git is missing. Fixed at configure time.
#
# kv_engine_revision(<out-var> <source-dir>). Run as a script,
#   cmake -DKV_REVISION_SOURCE_DIR=<dir> -P EngineRevision.cmake
# prints the revision of <dir>.
function(kv_engine_revision out source_dir)
  set(revision "000000000000")
  find_program(KV_GIT_EXECUTABLE git)
  if(KV_GIT_EXECUTABLE)
    execute_process(COMMAND ${KV_GIT_EXECUTABLE} rev-parse --show-toplevel HEAD
                    WORKING_DIRECTORY ${source_dir}
                    RESULT_VARIABLE result OUTPUT_VARIABLE lines ERROR_QUIET
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(result EQUAL 0)
      string(REPLACE "\n" ";" lines "${lines}")
      list(LENGTH lines count)
      if(count EQUAL 2)
        list(GET lines 0 top)
        list(GET lines 1 commit)
        file(REAL_PATH "${top}" top)
        file(REAL_PATH "${source_dir}" source)
        # Only the tree's own repository counts, not one that happens to hold
        # the folder it was unpacked into.
        if(top STREQUAL source AND commit MATCHES "^[0-9a-f]+$")
          string(SUBSTRING "${commit}" 0 12 revision)
        endif()
      endif()
    endif()
  endif()
  set(${out} ${revision} PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  kv_engine_revision(revision "${KV_REVISION_SOURCE_DIR}")
  message("${revision}")
endif()
