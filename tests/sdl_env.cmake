# Read by CTest after the discovered tests: the player's SDL test programs run
# headless, on the dummy video and audio drivers and the software renderer.
foreach(program ui_test)
  if(${program}_TESTS)
    set_tests_properties(${${program}_TESTS} PROPERTIES ENVIRONMENT
                         "SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy;SDL_RENDER_DRIVER=software")
  endif()
endforeach()
