# One switch for sanitizer builds: -DVEXRA_SANITIZE=address+undefined (or thread).
if(VEXRA_SANITIZE)
  string(REPLACE "+" ";" _vexra_sanitizers "${VEXRA_SANITIZE}")
  string(REPLACE ";" "," _vexra_sanitize_flag "${_vexra_sanitizers}")
  add_compile_options(-fsanitize=${_vexra_sanitize_flag} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${_vexra_sanitize_flag})
endif()
