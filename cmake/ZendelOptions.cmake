# Warnings and sanitizers live on interface targets that every target links,
# so that no global flag leaks into the dependencies' headers.
add_library(zendel_warnings INTERFACE)
add_library(zendel::warnings ALIAS zendel_warnings)
target_compile_options(zendel_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor)
if(ZENDEL_WARNINGS_AS_ERRORS)
  target_compile_options(zendel_warnings INTERFACE -Werror)
endif()

add_library(zendel_sanitizers INTERFACE)
add_library(zendel::sanitizers ALIAS zendel_sanitizers)
if(ZENDEL_FUZZ)
  if(NOT ZENDEL_SANITIZE)
    set(ZENDEL_SANITIZE "address;undefined")
  endif()
  target_compile_options(zendel_sanitizers INTERFACE -fsanitize=fuzzer-no-link)
endif()
if(ZENDEL_SANITIZE)
  list(JOIN ZENDEL_SANITIZE "," _zendel_sanitize_list)
  target_compile_options(zendel_sanitizers INTERFACE -fsanitize=${_zendel_sanitize_list} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(zendel_sanitizers INTERFACE -fsanitize=${_zendel_sanitize_list})
endif()

# One call gives a target of ours the project's warnings and sanitizers.
function(zendel_target_defaults target)
  target_link_libraries(${target} PRIVATE zendel::warnings zendel::sanitizers)
endfunction()
