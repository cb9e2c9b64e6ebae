# Compiler settings shared by every target of our own code.

# kelp_target_options(<target>): our warnings, as errors when KELP_WERROR is on (the
# developers' and CI's builds; a user's build must not break on a new compiler's warning).
function(kelp_target_options target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(KELP_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

if(KELP_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

if(CMAKE_CROSSCOMPILING AND WIN32)
  # The Windows programs need no MinGW DLLs at run time.
  add_link_options(-static)
endif()
