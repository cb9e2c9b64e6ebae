# Compiler settings shared by every target of our own code.

# kelp_target_options(<target>): warnings as errors and the sanitizer flags.
function(kelp_target_options target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

if(KELP_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

if(CMAKE_CROSSCOMPILING AND WIN32)
  # The Windows programs need no MinGW DLLs at run time.
  add_link_options(-static)
endif()
