# Strict warnings for the project's own targets only; third-party code keeps its own flags.
option(VELMORA_WERROR "Treat warnings in the project's own targets as errors (on in CI)" OFF)
function(velmora_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror=return-type)
  if(VELMORA_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
