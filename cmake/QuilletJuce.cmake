# The framework, compiled once.
#
# JUCE's module targets are INTERFACE libraries that carry the module
# sources: every target that links one compiles the framework again. Here
# they are linked PRIVATE into a single static library, whose include
# folders and definitions are handed on through INTERFACE generator
# expressions, so the app, the libraries and every test see one build.

add_library(quillet_juce STATIC)

target_link_libraries(quillet_juce
    PRIVATE
        juce::juce_core
        juce::juce_cryptography
        juce::juce_data_structures
        juce::juce_events
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_gui_extra
        juce::juce_opengl
        juce::juce_audio_basics
        juce::juce_recommended_config_flags
    PUBLIC
        juce::pkgconfig_juce_graphics_LINUX_DEPS
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS
        juce::pkgconfig_JUCE_CURL_LINUX_DEPS
        juce::juce_atomic_wrapper
        GL z rt dl Threads::Threads)

target_compile_definitions(quillet_juce
    PUBLIC
        JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
        JUCE_STANDALONE_APPLICATION=1
        JUCE_USE_CURL=1
        JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
        JUCE_WEB_BROWSER=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_USE_DARK_SPLASH_SCREEN=1
        JUCE_REPORT_APP_USAGE=0
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)

target_include_directories(quillet_juce
    INTERFACE
        $<TARGET_PROPERTY:quillet_juce,INCLUDE_DIRECTORIES>)

target_compile_definitions(quillet_juce
    INTERFACE
        $<TARGET_PROPERTY:quillet_juce,COMPILE_DEFINITIONS>)

# The framework's own sources are not the project's: keep their warnings out.
target_compile_options(quillet_juce PRIVATE -w)
