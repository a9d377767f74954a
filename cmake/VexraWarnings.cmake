# Warnings for the project's own targets. Third-party headers come in as SYSTEM
# includes (pkg-config imported targets), so these flags only judge our code.
function(vexra_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(VEXRA_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
