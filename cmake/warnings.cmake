# Warning set for the project's own code; -Werror in CI.
function(vc7e_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wconversion -Wsign-conversion
                         $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor -Wold-style-cast>)
  if(VC7E_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# Tests and tools: the same minus the conversion warnings, which mostly flag test literals.
function(vc7e_test_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(VC7E_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
