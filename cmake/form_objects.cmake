# Checks the objects of the scan's forms (form_*): each is compiled with instructions that a
# processor may lack, so it may define no code with external linkage, which the linker could take
# in place of another file's copy, and, when START_UP is ON, no code that runs as the program
# starts.
# OBJECTS: the objects of the library, separated by |.
string(REPLACE "|" ";" objects "${OBJECTS}")
foreach(object IN LISTS objects)
  get_filename_component(name "${object}" NAME)
  if(NOT name MATCHES "^form_")
    continue()
  endif()
  execute_process(COMMAND "${NM}" --defined-only --extern-only "${object}"
    OUTPUT_VARIABLE external RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${NM} could not read ${object}")
  endif()
  # 32-bit x86 code finds its own address by the compiler's thunks, which every object may define:
  # a load and a return, of the base instructions.
  string(REGEX REPLACE "[^\n]* __x86\\.get_pc_thunk\\.[a-z]+\n" "" external "${external}")
  string(REGEX MATCHALL "[^\n]*( [TtWwi] )[^\n]*" code "${external}")
  if(code)
    list(JOIN code "\n  " shown)
    message(FATAL_ERROR "${name} defines code that other files may share; give it internal "
      "linkage (an unnamed namespace), or move it to a file compiled without the form's "
      "instructions:\n  ${shown}")
  endif()
  if(START_UP)
    execute_process(COMMAND "${NM}" --defined-only "${object}" OUTPUT_VARIABLE all)
    string(REGEX MATCHALL "[^\n]*_GLOBAL__sub_I[^\n]*" starts "${all}")
    if(starts)
      message(FATAL_ERROR "${name} runs code as the program starts, before any form is chosen: "
        "make its objects constant (constinit, constexpr)")
    endif()
  endif()
endforeach()
