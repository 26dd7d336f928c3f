#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// Text the system hands the process: environment variables, the working directory and
// the user's folders. The framework builds its strings from these bytes unchecked, so
// they are read here and become text only when they are well-formed UTF-8; a value that
// is not counts as unset, and the default applies.

// The variable's value; none when it is unset or not well-formed UTF-8.
std::optional<juce::String> environmentText (const char* name);

// The working directory; an empty File when it cannot be read as text.
juce::File workingFolder();

// The home directory the password database gives the current user, empty when none or
// not well-formed.
juce::String passwordDatabaseHomeText();

// The user's home folder: HOME, else the password database's home; only absolute,
// well-formed paths count. On macOS the system's own answer.
juce::File systemHomeFolder();

// The folders the framework calls the user's documents and application data, found
// the way it finds them (XDG_DOCUMENTS_DIR and XDG_CONFIG_HOME of
// ~/.config/user-dirs.dirs, else ~/Documents and ~/.config), from checked text.
juce::File userDocumentsFolder();
juce::File userConfigFolder();

// TMPDIR when it is an absolute, well-formed path, else /tmp.
juce::File temporaryFolder();
