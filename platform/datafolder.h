#pragma once
// The working folder of the tool when it is started from the desktop menu: its own folder under the
// user's data folder, so that ports/, Confige.cfg and the parameter files live in one known place.
// Started from a shell the tool keeps the current folder.

#include <string>

// $XDG_DATA_HOME/quorvel (an absolute XDG_DATA_HOME only), else $HOME/.local/share/quorvel; empty
// when neither is known.
std::string UserDataFolder();

// Creates the folder when missing (mode 0700) and makes it the working folder; false on failure.
bool EnterUserDataFolder();

// A folder to write data files in: created when missing (its parent must exist). Empty when it is
// then a folder one may write in, else why not (UTF-8).
std::string WhyNoWritableFolder(const std::string& strPath);
