# Warnings for the project's own code. The framework is compiled apart in
# quillet_juce and keeps its own settings.
add_library(quillet_warnings INTERFACE)
target_compile_options(quillet_warnings INTERFACE -Wall -Wextra)
