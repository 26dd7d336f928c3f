#pragma once

#include <string>

namespace bv3nhost
{
// The editor test starts the host check again with this flag and a format name: the
// child loads the plug-in, opens its editor as a host does, runs audio through it,
// saves its state and prints what happened, one "key: value" line each.
constexpr const char* editorChildFlag = "--open-editor";

int runEditorChild (const std::string& format);

// With this flag the child loads the VST3 with its bridge pointed at a controller of its
// own, asks for a picture of each kind and prints "<kind>: <error>" or "<kind>: ok".
constexpr const char* pictureChildFlag = "--ask-pictures";

int runPictureChild();
} // namespace bv3nhost
