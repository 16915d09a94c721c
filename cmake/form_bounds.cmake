# classtree_bounds: the bound of each vector form of the build (bench/bound.h), for the
# benchmarks and for the test of how far each reads. One file for each form, compiled with the
# form's instructions, and a list of them all.
if(NOT TARGET classtree_bounds)
  set(bounds_dir ${PROJECT_BINARY_DIR}/form_bounds)
  set(bounds_source)
  set(bounds_declared)
  set(bounds_listed)
  foreach(form IN LISTS CLASSTREE_FORMS)
    configure_file(${PROJECT_SOURCE_DIR}/bench/bound_form.cpp.in ${bounds_dir}/bound_${form}.cpp
      @ONLY)
    if(NOT "${CLASSTREE_FORM_FLAGS_${form}}" STREQUAL "")
      set_source_files_properties(${bounds_dir}/bound_${form}.cpp PROPERTIES
        COMPILE_OPTIONS "${CLASSTREE_FORM_FLAGS_${form}}")
    endif()
    list(APPEND bounds_source ${bounds_dir}/bound_${form}.cpp)
    string(APPEND bounds_declared "extern const formBound ${form}Bound;\n")
    string(APPEND bounds_listed "&${form}Bound, ")
  endforeach()
  file(CONFIGURE OUTPUT ${bounds_dir}/bounds.cpp CONTENT "// The bounds of the build's forms; made by cmake/form_bounds.cmake.

#include \"bound.h\"

${bounds_declared}
extern const formBound* const formBounds[] = {${bounds_listed}};
extern const std::size_t formBoundCount = sizeof formBounds / sizeof formBounds[0];
")
  add_library(classtree_bounds OBJECT ${bounds_source} ${bounds_dir}/bounds.cpp)
  target_include_directories(classtree_bounds PUBLIC ${PROJECT_SOURCE_DIR}/src
    ${PROJECT_SOURCE_DIR}/bench)
endif()
